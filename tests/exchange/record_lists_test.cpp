// The two record lists of the connections file through their descriptors: their text forms and
// reading them back, copies between lists (modifiers kept on both sides), removal and creation
// of records in place.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange/adapter/SyncExchangerConnections.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Field.h"
#include "tests/exchange/loader_cases.h"

namespace LoadersTest {
namespace {

// The count is passed along, so the copy does not stop at a zero byte inside the text.
std::string str(const String& text) { return std::string(text.get(), static_cast<size_t>(text.getCount())); }

const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }
const Descriptor* definitionsType() { return DescriptorHelper<List<ConnectionDefinition>>::getDescriptor(); }
// The list operations of the records' list descriptor.
const ListBasedDescriptor* recordsList() { return static_cast<const ListBasedDescriptor*>(recordsType()); }
// The cast is unchecked: it holds as long as the descriptor made for a List is a
// ListBasedDescriptor, which is where removeIndex and newInstance are declared.
const ListBasedDescriptor* definitionsList() { return static_cast<const ListBasedDescriptor*>(definitionsType()); }

// An object that holds a list of records, as a decoder fills one through its field.
struct RecordsHolder {
  Records records;
  static const Descriptor* getClassDescriptor() {
    // The lambda gives the new descriptor its one field. The tests find it again with
    // getField("records"), so the name here and there must stay the same.
    return ClassDescriptor<RecordsHolder>::get("LoadersTest::RecordsHolder", nullptr, [](Descriptor& d) {
      d.addField("records", VORN_FIELD_PLACE(RecordsHolder, records));
    });
  }
};

// Goes through the generic get of the list's descriptor with a String as the partner, which asks
// for the text form. The status is handed back unjudged, because some tests expect a failure.
Status get(const Descriptor* type, const void* list, String& text) {
  return type->get(Instance(list, type), Instance(&text, stringType()));
}
Status set(const Descriptor* type, void* list, const String& text) {
  return type->set(Instance(list, type), Instance(&text, stringType()));
}

// The item texts of a list's text, as the base library's parameter splitter gives them.
std::vector<std::string> itemTexts(const String& text) {
  // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. A
  // text without its brackets is reported and then split all the same.
  EXPECT_TRUE(text.beginsWith('[') && text.endsWith(']')) << str(text);
  List<String> tokens;
  (void)text.getSubString(1, text.getCount() - 2).parseParameters(tokens);
  std::vector<std::string> out;
  for (Integer k = 0; k < tokens.getCount(); ++k) out.push_back(str(tokens[k]));
  return out;
}

// Text of one record or definition through valueToString. The text starts empty, so the returned
// number of appended characters must equal its whole length.
template <class Record>
std::string recordText(const Record& record) {
  String text;
  const int appended = valueToString(record, text);
  EXPECT_EQ(appended, text.getCount());
  return str(text);
}

// Compares a list's text with the texts of its records made one at a time, for no record, one and
// two, so that the empty list and the separator between two items are both met.
TEST(RecordLists, EachRecordsTextIsItsJsonAndAListsTextSplitsBackIntoThem) {
  for (int count : {0, 1, 2}) {
    SCOPED_TRACE(count);
    const Owned records = makeRecords(count, 0);
    const Records& list = *static_cast<const Records*>(records.instance.instance);
    // Filled beforehand to show that get replaces the text: an appending get would give "left
    // over[]" for the empty list instead of "[]".
    String text("left over");
    ASSERT_EQ(get(recordsType(), &list, text), STATUS_SUCCESS);
    if (count == 0) {
      EXPECT_EQ(str(text), "[]");
    }
    std::vector<std::string> expected;
    for (Integer k = 0; k < list.getCount(); ++k) {
      expected.push_back(recordText(list[k]));
      // The same record written by two routes, valueToString and the class descriptor, must give
      // the same characters, and the next line has a JSON parser accept them.
      EXPECT_EQ(expected.back(), jsonOf(Instance(&list[k], SyncExchangerConnections::getClassDescriptor())));
      EXPECT_TRUE(nlohmann::json::accept(expected.back())) << expected.back();
    }
    EXPECT_EQ(itemTexts(text), expected) << str(text);
    // The definitions of a record, the same way.
    if (count > 0) {
      const List<ConnectionDefinition>& inputs = list[0].inputs;
      String definitions;
      ASSERT_EQ(get(definitionsType(), &inputs, definitions), STATUS_SUCCESS);
      // Comparing whole vectors also fixes the number of definitions: a record with one or three
      // inputs would fail here, not just one with a wrong text.
      EXPECT_EQ(itemTexts(definitions), (std::vector<std::string>{recordText(inputs[0]), recordText(inputs[1])}));
    }
  }
}

TEST(RecordLists, AListsTextReadsBackAsEqualRecordsWithTheirModifiers) {
  const Owned records = makeRecords(2, 1);
  String text;
  ASSERT_EQ(get(recordsType(), records.instance.instance, text), STATUS_SUCCESS);
  // Holds one default record at first, so a set that appended would end with three records instead
  // of two.
  Records read(1, SyncExchangerConnections());  // replaced
  ASSERT_EQ(set(recordsType(), &read, text), STATUS_SUCCESS);
  ASSERT_EQ(read.getCount(), 2);
  EXPECT_EQ(jsonOf(Instance(&read, recordsType())), jsonOf(records.instance));
  // Asserted before the next line dereferences it. The descriptor's address then tells the
  // modifier's class, so a modifier read back as another class fails even if its values agree.
  ASSERT_TRUE(read[1].outputs[1].modifier);
  EXPECT_EQ(read[1].outputs[1].modifier->getDescriptor(), Vorn::Modifiers::Saturation::getClassDescriptor());

  ASSERT_EQ(set(recordsType(), &read, String("[]")), STATUS_SUCCESS);
  EXPECT_EQ(read.getCount(), 0);
}

TEST(RecordLists, ATextWithoutItsBracketsChangesNothing) {
  const Owned records = makeRecords(1, 0);
  const Records& list = *static_cast<const Records*>(records.instance.instance);
  Owned target = makeRecords(2, 1);
  Records& kept = *static_cast<Records*>(target.instance.instance);
  // Snapshot of the target. It is compared again after each refused text, so a set that cleared
  // the list or filled it in part before failing would show.
  const std::string before = jsonOf(target.instance);
  // A record's text is a JSON document, itself in brackets: without them it is no list.
  const std::string json = recordText(list[0]);
  const String alone(json.substr(1, json.size() - 2).c_str());
  // Each text breaks the rule in its own way: no brackets, just the opening one, just the closing
  // one, a character before the list and a space after it. The last shows that blanks are not
  // trimmed.
  for (const String& text : {alone, String("["), String("]"), String("x[]"), String("[] ")}) {
    SCOPED_TRACE(str(text));
    EXPECT_EQ(set(recordsType(), &kept, text), STATUS_FAILURE);
    EXPECT_EQ(jsonOf(target.instance), before);
  }
  ASSERT_EQ(kept.getCount(), 2);
  const std::string definition = recordText(kept[0].inputs[0]);
  // The nested list of definitions keeps the same rule. For "[a]" the size is 3 and substr(1, 1)
  // leaves "a", which is refused, and both inputs stay.
  EXPECT_EQ(set(definitionsType(), &kept[0].inputs, String(definition.substr(1, definition.size() - 2).c_str())),
            STATUS_FAILURE);
  EXPECT_EQ(kept[0].inputs.getCount(), 2);
}

TEST(RecordLists, CopiesBetweenListsKeepTheModifiersOnBothSides) {
  Owned source = makeRecords(2, 0);
  Records& from = *static_cast<Records*>(source.instance.instance);
  // Kept as an address to compare with, so that a copy which shares or takes over the source's
  // modifier can be told from one that makes its own.
  const Vorn::Modifiers::Modifier* const sourceModifier = from[1].inputs[0].modifier.get();
  Records viaGet;
  // Starts with three records while viaGet starts with none, so one copy has to shrink its target
  // to two and the other has to grow it.
  Records viaSet(3, SyncExchangerConnections());
  ASSERT_EQ(recordsType()->get(Instance(&from, recordsType()), Instance(&viaGet, recordsType())), STATUS_SUCCESS);
  ASSERT_EQ(recordsType()->set(Instance(&viaSet, recordsType()), Instance(&from, recordsType())), STATUS_SUCCESS);
  for (const Records* copy : {&viaGet, &viaSet}) {
    ASSERT_EQ(copy->getCount(), 2);
    EXPECT_EQ(jsonOf(Instance(copy, recordsType())), jsonOf(source.instance));
    ASSERT_TRUE((*copy)[1].inputs[0].modifier);
    EXPECT_NE((*copy)[1].inputs[0].modifier.get(), sourceModifier) << "each list its own";
  }
  EXPECT_EQ(from[1].inputs[0].modifier.get(), sourceModifier) << "the source keeps its modifiers";
  EXPECT_TRUE(from[0].outputs[1].modifier);

  // Into itself: nothing changes, not even a modifier's address.
  ASSERT_EQ(recordsType()->get(Instance(&from, recordsType()), Instance(&from, recordsType())), STATUS_SUCCESS);
  EXPECT_EQ(from.getCount(), 2);
  EXPECT_EQ(from[1].inputs[0].modifier.get(), sourceModifier);
  // A partner that is neither a list of records nor a text.
  double number = 1.0;
  EXPECT_EQ(recordsType()->get(Instance(&from, recordsType()), Instance(&number, DescriptorHelper<F64>::getDescriptor())),
            STATUS_FAILURE);
  // A refused partner is left as it was.
  EXPECT_EQ(number, 1.0);
}

TEST(RecordLists, RemovingTheLastRecordMovesNoOther) {
  RecordsHolder holder;
  Owned made = makeRecords(3, 0);
  // The holder gets its own copy of the records. The addresses below are taken after this
  // assignment, since they must belong to the holder's list and not to the one in made.
  holder.records = *static_cast<const Records*>(made.instance.instance);
  const Field* field = RecordsHolder::getClassDescriptor()->getField("records");
  ASSERT_NE(field, nullptr);
  const SyncExchangerConnections* first = &holder.records[0];
  const Vorn::Modifiers::Modifier* modifier = holder.records[1].inputs[0].modifier.get();
  const std::string firstText = recordText(holder.records[0]);
  // With three records the valid indexes are 0 to 2, so 3 is the first one past the end. The count
  // of 2 further down also proves that neither refused call removed anything.
  EXPECT_EQ(recordsList()->removeIndex(field, &holder, 3), STATUS_FAILURE);
  EXPECT_EQ(recordsList()->removeIndex(field, &holder, -1), STATUS_FAILURE);
  ASSERT_EQ(recordsList()->removeIndex(field, &holder, 2), STATUS_SUCCESS);
  ASSERT_EQ(holder.records.getCount(), 2);
  // The same address for the record and, below, for a modifier means that the remaining records
  // were neither copied nor rebuilt when the last one went.
  EXPECT_EQ(&holder.records[0], first);
  EXPECT_EQ(holder.records[1].inputs[0].modifier.get(), modifier);
  EXPECT_EQ(recordText(holder.records[0]), firstText);
}

TEST(RecordLists, ANewInstanceOfAnEmptyListIsOneDefaultRecordInIt) {
  RecordsHolder holder;
  const Field* field = RecordsHolder::getClassDescriptor()->getField("records");
  // The list is reached through the field and the object that holds it. The result points at the
  // element inside the list, which owns it, so the test must not delete it.
  void* made = recordsList()->newInstance(field, &holder);
  ASSERT_EQ(holder.records.getCount(), 1);
  EXPECT_EQ(made, &holder.records[0]);
  EXPECT_EQ(holder.records[0].id.getCount(), 0);
  EXPECT_TRUE(holder.records[0].configFile.isEmpty());
  EXPECT_TRUE(holder.records[0].inputs.isEmpty());
  EXPECT_TRUE(holder.records[0].outputs.isEmpty());

  SyncExchangerConnections record;
  // The same call on a field of a real reflected class: the inputs of a record, where the new
  // element is a definition with no modifier.
  const Field* inputs = SyncExchangerConnections::getClassDescriptor()->getField("inputs");
  void* definition = definitionsList()->newInstance(inputs, &record);
  ASSERT_EQ(record.inputs.getCount(), 1);
  EXPECT_EQ(definition, &record.inputs[0]);
  EXPECT_TRUE(record.inputs[0].dataInProcess.isEmpty());
  EXPECT_FALSE(record.inputs[0].modifier);
}

}  // namespace
}  // namespace LoadersTest
