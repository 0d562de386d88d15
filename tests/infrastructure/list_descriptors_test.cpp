// The descriptors of the infrastructure's lists, one table over the list types: names and
// items, text forms, setting from text and from lists, items by position, enumeration, growth
// that fails; then the queue processor's insertion and the index lists' text.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "infrastructure/controls/ValueControls.h"
#include "platform/base/Memory.h"
#include "tests/infrastructure/collection_samples.h"
#include "tests/support/test_support.h"

namespace {

using namespace VornTest;

// Null stands for a type that the table does not name; the macro below specializes this once per
// table entry, so a test can get the expected registered name from the item type alone.
template <class T>
constexpr const char* kListName = nullptr;
#define VORN_LIST_NAME(T, name) \
  template <>                   \
  constexpr const char* kListName<T> = name;
VORN_INFRASTRUCTURE_LISTS(VORN_LIST_NAME)
#undef VORN_LIST_NAME

// How the items of each list are made from a number and read back (-1 for an empty link), and
// what each item's text is.
template <class T>
struct Items;

// For links, the number i stands for the i-th object of a shared set of three, so tests over quite
// different target types can be written with the same small numbers.
template <class X>
struct Items<Link<X>> {
  // The objects are made on first use and live until the program ends. That keeps number i bound
  // to one address for the whole run, which read() depends on because it compares pointers.
  static const ObjectsOf<X>& targets() {
    static const ObjectsOf<X> made(3);
    return made;
  }
  static Link<X> make(int i) { return Link<X>(targets()[i]); }
  // -2 marks a link that points at some object outside targets(), so a wrong target cannot pass
  // for an empty link or for one of the known items.
  static int read(const Link<X>& link) {
    for (int i = 0; i < targets().count(); ++i) {
      if (link.hook == targets()[i]) return i;
    }
    return link.isEmpty() ? -1 : -2;
  }
  // The number is ignored because a link's text names only its own class, not its target: two
  // links to different runs both read "[Link<Run>]".
  static std::string text(int) { return "[" + str(DescriptorHelper<Link<X>>::getDescriptor()->getClassName()) + "]"; }
  // Three item texts, and what each reads as: links from text are always empty.
  static const char* words() { return "[x [Link<Run>] \"two words\"]"; }
  // The sample text splits into x, the bracketed [Link<Run>] and the quoted "two words". Nested
  // brackets and quotes each hold one item together, hence three entries and not four.
  static std::vector<int> wordsRead() { return {-1, -1, -1}; }
  // What a link in a list has for an owner: none.
  static void expectOwnerless(const Link<X>& link) { EXPECT_EQ(link.getOwner(), nullptr); }
};

template <>
struct Items<I32> {
  // Gives -7, 993 and 1993 for 0, 1 and 2, so the texts include a negative number and differ in
  // length.
  static I32 make(int i) { return i * 1000 - 7; }
  // Undoes make() for the numbers it yields: (1993 + 7) / 1000 = 2. The division truncates, so a
  // number that make() never yields can still map to a valid index.
  static int read(I32 value) { return (value + 7) / 1000; }
  static std::string text(int i) { return std::to_string(make(i)); }
  static const char* words() { return "[-7 1993 993]"; }
  static std::vector<int> wordsRead() { return {0, 2, 1}; }
  static void expectOwnerless(I32) {}
};

// Reduces a list to plain numbers, so that one expected vector serves for each item type and a
// failure prints something readable.
template <class T>
std::vector<int> readAll(const List<T>& list) {
  std::vector<int> values;
  for (const T* item = list.getBegin(); item != list.getEnd(); ++item) values.push_back(Items<T>::read(*item));
  return values;
}

template <class T>
List<T> listOf(std::initializer_list<int> values) {
  List<T> list;
  for (int i : values) list.pushBackItem(Items<T>::make(i));
  return list;
}

// The shelf's field of this list type.
template <class T>
const Field* shelfField() {
  // The field is found by the identity of its type descriptor, not by its name. The result points
  // into the class descriptor's own field map, and is null when no field has this list type.
  const Descriptor* const type = DescriptorHelper<List<T>>::getDescriptor();
  const Descriptor::FieldMap& fields = Shelf::getClassDescriptor()->getFields();
  for (Integer i = 0; i < fields.getCount(); ++i) {
    if (fields.getValueAt(i).type.get() == type) return &fields.getValueAt(i);
  }
  return nullptr;
}

template <class T>
class InfrastructureLists : public ::testing::Test {
 protected:
  typedef List<T> ListType;
  // The cast is not checked at run time; it relies on the helper giving a ListBasedDescriptor for
  // list types. Tests reach it as this->type because the fixture is a template base class.
  const ListBasedDescriptor* type = static_cast<const ListBasedDescriptor*>(DescriptorHelper<ListType>::getDescriptor());
  // Pairs the list's address with the descriptor without copying the list, so what the descriptor
  // writes through the instance shows in the caller's list.
  Instance of(ListType& list) const { return Instance(&list, type); }
  // The text starts out as "stale" so that a get() which appended to its destination, or left it
  // alone, would show in the comparison.
  std::string textOf(ListType& list) const {
    String text("stale");
    EXPECT_EQ(type->get(of(list), textInstance(text)), STATUS_SUCCESS);
    return str(text);
  }
};

// Each entry expands to a comma and its type, so the whole table becomes a list with a leading
// comma. The void in front of it below fills the empty first place, and DropFirst takes it away
// again: <void, A, B> becomes Types<A, B>.
#define VORN_LIST_ITEM(T, name) , T
template <class First, class... Rest>
struct DropFirst {
  typedef ::testing::Types<Rest...> Types;
};
typedef DropFirst<void VORN_INFRASTRUCTURE_LISTS(VORN_LIST_ITEM)>::Types ListItemTypes;
#undef VORN_LIST_ITEM

// Makes gtest label each instantiation with the list's registered name instead of a bare index.
class ListNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return kListName<T>;
  }
};
TYPED_TEST_SUITE(InfrastructureLists, ListItemTypes, ListNames);

TYPED_TEST(InfrastructureLists, RegistersUnderItsNameWithItsItemDescriptor) {
  const ListBasedDescriptor* const type = this->type;
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(str(type->getClassName()), kListName<TypeParam>);
  // Compares pointers: look-up by name must give the very object that the helper gives, since
  // shelfField() and the checks on child types compare descriptors by address.
  EXPECT_EQ(Descriptors::get(kListName<TypeParam>), type);
  const Descriptor* const item = DescriptorHelper<TypeParam>::getDescriptor();
  EXPECT_EQ(str(type->getClassName()), "List<" + str(item->getClassName()) + ">");
  EXPECT_EQ(type->child, item);
  ASSERT_EQ(type->getChildTypes().getCount(), 1);
  EXPECT_EQ(type->getChildTypes().findItem("item")->value.get(), item);
  EXPECT_TRUE(type->isArray());
  EXPECT_FALSE(type->isKeyBased() || type->isMapArray() || type->isLink() || type->isGenericDescriptor());
  // The tests that work through a field need the shelf to hold a list of this type; a missing one
  // is reported here.
  EXPECT_NE(shelfField<TypeParam>(), nullptr);
}

TYPED_TEST(InfrastructureLists, TextIsTheItemTextsInBracketsAndReadsBackOneItemPerText) {
  typedef Items<TypeParam> I;
  List<TypeParam> list;
  EXPECT_EQ(this->textOf(list), "[]");
  list = listOf<TypeParam>({0, 1});
  EXPECT_EQ(this->textOf(list), "[" + I::text(0) + " " + I::text(1) + "]");

  // Setting from text replaces the whole list with one item per item text.
  List<TypeParam> replaced = listOf<TypeParam>({0, 1, 2, 0, 1});
  // The list holds five items and the text only three, so items left over from before would show
  // in the result.
  const String words(I::words());
  ASSERT_EQ(this->type->set(this->of(replaced), textInstance(words)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(replaced), I::wordsRead());
  const String none("[]");
  ASSERT_EQ(this->type->set(this->of(replaced), textInstance(none)), STATUS_SUCCESS);
  EXPECT_EQ(replaced.getCount(), 0);

  // A text that is not a list changes nothing.
  List<TypeParam> kept = listOf<TypeParam>({2, 1});
  // The rejected forms are an empty text, half a pair of brackets, items without brackets, and a
  // blank before or after the brackets. The list must keep both its items after each of them.
  for (const char* bad : {"", "[", "]", "0 1", " [0]", "[0] "}) {
    SCOPED_TRACE(bad);
    const String text(bad);
    EXPECT_EQ(this->type->set(this->of(kept), textInstance(text)), STATUS_FAILURE);
    EXPECT_EQ(readAll(kept), (std::vector<int>{2, 1}));
  }
}

TYPED_TEST(InfrastructureLists, CopiesListsOfItsTypeAndRefusesOtherTypes) {
  List<TypeParam> source = listOf<TypeParam>({1, 0, 1});
  List<TypeParam> destination = listOf<TypeParam>({2});
  // The destination's former item 2 must be gone, and the repeated 1 must survive: a list keeps
  // order and duplicates.
  ASSERT_EQ(this->type->set(this->of(destination), this->of(source)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(destination), (std::vector<int>{1, 0, 1}));
  for (const TypeParam* item = destination.getBegin(); item != destination.getEnd(); ++item) {
    Items<TypeParam>::expectOwnerless(*item);
  }
  List<TypeParam> copy;
  ASSERT_EQ(this->type->get(this->of(source), this->of(copy)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(copy), (std::vector<int>{1, 0, 1}));
  // Onto itself: unchanged.
  ASSERT_EQ(this->type->set(this->of(source), this->of(source)), STATUS_SUCCESS);
  ASSERT_EQ(this->type->get(this->of(source), this->of(source)), STATUS_SUCCESS);
  EXPECT_EQ(readAll(source), (std::vector<int>{1, 0, 1}));

  // A list of another type, on either side.
  List<String> texts;
  texts.pushBackItem(String("kept"));
  // The instance carries the descriptor of a different list type, which is what the refusal goes
  // by. Both directions are tried, and the contents on both sides are checked afterwards.
  const Instance other(&texts, DescriptorHelper<List<String>>::getDescriptor());
  EXPECT_EQ(this->type->get(this->of(source), other), STATUS_FAILURE);
  ASSERT_EQ(texts.getCount(), 1);
  EXPECT_EQ(texts[0], "kept");
  EXPECT_EQ(this->type->set(this->of(source), other), STATUS_FAILURE);
  EXPECT_EQ(readAll(source), (std::vector<int>{1, 0, 1}));
}

TYPED_TEST(InfrastructureLists, ItemsByPositionStayInsideTheList) {
  Shelf shelf;
  const Field* const field = shelfField<TypeParam>();
  ASSERT_NE(field, nullptr);
  // The list is the shelf's own member, reached through the field, so calls that take the field
  // and the shelf and calls that take the list's instance act on the same items.
  List<TypeParam>& list = *static_cast<List<TypeParam>*>(field->getInstance(&shelf));
  list = listOf<TypeParam>({0, 1, 2});
  const Instance whole = this->of(list);
  // The two values next to the valid range: with three items, positions 0 to 2 are inside, and 3
  // is the count itself.
  for (Integer outside : {-1, 3}) {
    Instance item;
    EXPECT_FALSE(this->type->getListItemInstance(whole, outside, item));
    EXPECT_FALSE(this->type->getInstanceIndex(field, &shelf, outside, item));
    // A failed look-up must leave the caller's instance as it was constructed, not half filled.
    EXPECT_EQ(item, Instance());
    const TypeParam value = Items<TypeParam>::make(0);
    EXPECT_EQ(this->type->setListItemInstance(whole, outside, Instance(&value, this->type->child)), STATUS_FAILURE);
    EXPECT_EQ(this->type->removeIndex(field, &shelf, outside), STATUS_FAILURE);
  }
  EXPECT_EQ(readAll(list), (std::vector<int>{0, 1, 2}));
  Instance item;
  ASSERT_TRUE(this->type->getListItemInstance(whole, 2, item));
  // Compares addresses: the instance refers to the item in the list's buffer and is not a copy of
  // it.
  EXPECT_EQ(item.instance, list.get(2));
  EXPECT_EQ(item.descriptor, this->type->child);
  ASSERT_TRUE(this->type->getInstanceIndex(field, &shelf, 0, item));
  EXPECT_EQ(item.instance, list.get(0));

  // Removal keeps the order of the rest.
  ASSERT_EQ(this->type->removeIndex(field, &shelf, 0), STATUS_SUCCESS);
  EXPECT_EQ(readAll(list), (std::vector<int>{1, 2}));
  // Position 1 now means the item numbered 2, because the first removal moved the rest down: {0,
  // 1, 2} becomes {1, 2} and then {1}.
  ASSERT_EQ(this->type->removeIndex(field, &shelf, 1), STATUS_SUCCESS);
  EXPECT_EQ(readAll(list), (std::vector<int>{1}));
}

TYPED_TEST(InfrastructureLists, EnumerationYieldsEveryItemInPlaceWithoutAllocating) {
  List<TypeParam> list;
  for (int i = 0; i < 300; ++i) list.pushBackItem(Items<TypeParam>::make(i % 3));
  // Constructed before the allocation count is read, so only starting the enumeration and stepping
  // through it are measured.
  StoredEnumerator<Instance> stored;
  const uint64_t before = allocationCount();
  this->type->getEnumerable(stored, this->of(list));
  int n = 0;
  bool inPlace = true;
  for (Instance item; stored.getNext(item); ++n) {
    // The result is gathered in a flag and checked after the loop, which keeps assertions out of
    // the measured stretch.
    inPlace = inPlace && item.instance == list.get(n) && item.descriptor == this->type->child;
  }
  EXPECT_EQ(allocationCount(), before);
  EXPECT_EQ(n, 300);
  EXPECT_TRUE(inPlace);
  List<TypeParam> empty;
  // The same storage is used for a second enumeration, which must start afresh and end at once for
  // an empty list.
  this->type->getEnumerable(stored, this->of(empty));
  Instance item;
  EXPECT_FALSE(stored.getNext(item));
}

// As the memory failure hook, this refuses a request of any size.
bool failEverything(MemSize) { return true; }

TYPED_TEST(InfrastructureLists, NewInstanceAppendsInPlaceAndGivesNullWhenTheListCannotGrow) {
  Shelf shelf;
  const Field* const field = shelfField<TypeParam>();
  List<TypeParam>& list = *static_cast<List<TypeParam>*>(field->getInstance(&shelf));
  list = listOf<TypeParam>({1});
  void* const added = this->type->newInstance(field, &shelf);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(list.getCount(), 2);
  EXPECT_EQ(added, list.get(1));
  // An I32 has neither isEmpty() nor an owner, so the branch must be discarded at compile time; an
  // ordinary if would not compile for List<I32>.
  if constexpr (!std::is_same_v<TypeParam, I32>) {
    EXPECT_TRUE(list.get(1)->isEmpty());
    EXPECT_EQ(list.get(1)->getOwner(), nullptr);
  }
  while (list.getCount() < list.getCapacity()) list.pushBackItem(Items<TypeParam>::make(2));
  // The loop above has filled the list to its capacity, so the next append needs a larger buffer.
  // Without that it could succeed in the spare room and the failure would not be reached.
  const TypeParam* const buffer = list.getBegin();
  const Integer count = list.getCount();
  Memory::setFailureHook(failEverything);
  // This must stay an EXPECT: a failing ASSERT would return from the test with the hook still set,
  // and allocations in later tests would fail too.
  EXPECT_EQ(this->type->newInstance(field, &shelf), nullptr);
  Memory::setFailureHook(nullptr);
  EXPECT_EQ(list.getCount(), count);
  // The failed growth must leave the old buffer in use with its count and items, so a caller that
  // gets null still has a whole list.
  EXPECT_EQ(list.getBegin(), buffer);
  EXPECT_EQ(Items<TypeParam>::read(*list.get(0)), 1);
}

// ---- the lists of links ----

TEST(LinkListItems, AnItemSetFromTextStaysAsItWasAndFromAnObjectPointsAtIt) {
  const ListBasedDescriptor* const type =
      static_cast<const ListBasedDescriptor*>(DescriptorHelper<List<Link<Parameter>>>::getDescriptor());
  const ObjectsOf<Parameter> parameters(2);
  List<Link<Parameter>> list;
  list.pushBackItem(Link<Parameter>(parameters[0]));
  const Instance whole(&list, type);
  const String name("t1");
  // The call reports success although the link keeps its target: a text does not name an object to
  // point at.
  EXPECT_EQ(type->setListItemInstance(whole, 0, textInstance(name)), STATUS_SUCCESS);
  EXPECT_EQ(list[0].get(), parameters[0]);
  EXPECT_EQ(type->setListItemInstance(whole, 0, Instance(parameters[1])), STATUS_SUCCESS);
  EXPECT_EQ(list[0].get(), parameters[1]);
  // An object's ring holds the links that point at it. Setting the item anew must take its node
  // out of the old target's ring and put it into the new one's exactly once.
  EXPECT_EQ(ringSize(*parameters[0]), 0);
  EXPECT_EQ(timesInRing(*parameters[1], list.get(0)), 1);
}

TEST(LinkListItems, RemovingAnItemLeavesEveryTargetWithOneNodeOfTheListAtItsNewPlace) {
  const ListBasedDescriptor* const type =
      static_cast<const ListBasedDescriptor*>(DescriptorHelper<List<Link<Control>>>::getDescriptor());
  const ObjectsOf<Control> controls(3);
  Shelf shelf;
  for (int i = 0; i < 3; ++i) shelf.controls.pushBackItem(Link<Control>(controls[i]));
  const Field* const field = shelfField<Link<Control>>();
  ASSERT_EQ(type->removeIndex(field, &shelf, 0), STATUS_SUCCESS);
  EXPECT_EQ(ringSize(*controls[0]), 0);
  for (int i = 1; i < 3; ++i) {
    ASSERT_EQ(ringSize(*controls[i]), 1);
    // The ring's nodes are the list items themselves, so an item that moves in the buffer must be
    // linked again at its new address. After the removal, control 1 sits at position 0 and control
    // 2 at position 1.
    EXPECT_EQ(controls[i]->links.getNext(), shelf.controls.get(i - 1));
  }
}

// A queue processor that takes every item and counts what it processed.
class CountingProcessor : public Vorn::QueueProcessor {
 public:
  Status isValidItem(const Vorn::ProcessingItem*) override { return STATUS_SUCCESS; }
  // Records the pointer at each call, so the tests see how often and for which item processing was
  // set off.
  Status processItem(Vorn::ProcessingItem* item) override {
    processed.push_back(item);
    return STATUS_SUCCESS;
  }
  std::vector<Vorn::ProcessingItem*> processed;
};

TEST(QueueProcessorItems, AnItemAddedInTwoStepsIsProcessedOnceWhenItIsComplete) {
  CountingProcessor processor;
  Vorn::ProcessingItem work;
  const Field* const field = Vorn::QueueProcessor::getClassDescriptor()->getField("items");
  ASSERT_NE(field, nullptr);
  const ListBasedDescriptor* const type = static_cast<const ListBasedDescriptor*>(field->type.get());
  ASSERT_EQ(str(type->getClassName()), "List<Link<Vorn::ProcessingItem>>");

  // The first step appends an empty link to the processor's list. The pointer is the link's place
  // in that list, which setInstance() then fills with the target.
  void* const item = type->newInstance(field, &processor);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(processor.processed.empty());  // nothing to process before the item is filled
  static_cast<const ReferencedItemBaseDescriptor*>(type->child)->setInstance(item, &work);
  // The second step is given an item that is already in the list. It returns the same address, the
  // count stays 1, and this call is what sets off the processing.
  EXPECT_EQ(type->addInstance(field, &processor, item), item);
  ASSERT_EQ(processor.processed.size(), 1u);
  EXPECT_EQ(processor.processed[0], &work);
  ASSERT_EQ(processor.items.getCount(), 1);
  EXPECT_EQ(processor.items[0].get(), &work);

  // Appended in one step, or set from text, an item reaches nobody.
  Vorn::ProcessingItem more;
  Link<Vorn::ProcessingItem> link(&more);
  Instance linkInstance(&link, type->child);
  // This call gets only the list's instance, not the processor that holds it, so the list grows to
  // two while the processed count stays at 1.
  EXPECT_TRUE(type->addListItemInstance(Instance(&processor.items, type), linkInstance));
  EXPECT_EQ(processor.items.getCount(), 2);
  EXPECT_EQ(processor.processed.size(), 1u);
}

TEST(IndexLists, ReadBackTheirTextWhateverTheNumbers) {
  const Descriptor* const type = IndexesControl::getClassDescriptor()->getField("indexes")->type.get();
  ASSERT_EQ(str(type->getClassName()), "List<I32>");
  List<I32> list;
  // Covers both ends of the int range, whose text has to be read back without overflow, and a
  // repeated 7, which a list must not merge.
  for (I32 value : {0, -1, 42, INT_MAX, INT_MIN, 7, 7}) list.pushBackItem(value);
  String text;
  ASSERT_EQ(type->get(Instance(&list, type), textInstance(text)), STATUS_SUCCESS);
  EXPECT_EQ(str(text), "[0 -1 42 2147483647 -2147483648 7 7]");
  List<I32> read;
  // The 5 must vanish when the text is read; appending to it would give eight items instead of
  // seven.
  read.pushBackItem(5);
  ASSERT_EQ(type->set(Instance(&read, type), textInstance(text)), STATUS_SUCCESS);
  ASSERT_EQ(read.getCount(), list.getCount());
  for (Integer i = 0; i < list.getCount(); ++i) EXPECT_EQ(read[i], list[i]) << i;
}

}  // namespace
