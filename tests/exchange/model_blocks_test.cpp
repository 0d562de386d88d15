// The exchange core's view of the model's input and output blocks: the data type table, and the
// two registries with ports of the tests' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/modelblocks/ModelBlockPort.h"
#include "exchange/modelblocks/SimulinkTypes.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Globals.h"

namespace {

using Vorn::ModelBlockList;
using Vorn::ModelBlockPort;
namespace ModelBlocks = Vorn::ModelBlocks;
namespace SimulinkTypes = Vorn::SimulinkTypes;

// The registry tests compare port addresses and never transfer data, so both methods are stubs.
class FakePort : public ModelBlockPort {
 public:
  void* getPortMemory() const override { return nullptr; }
  void addConnection(Vorn::Connection*) override {}
};

// Takes getCount() characters instead of reading up to a terminator, so a wrong count shows up as
// a difference.
std::string text(const String& s) { return std::string(s.get(), static_cast<size_t>(s.getCount())); }

// Walks the list in its own order and sorts nothing, so a comparison with the result also checks
// the order of the keys.
std::vector<std::string> keysOf(const ModelBlockList& list) {
  std::vector<std::string> keys;
  for (ModelBlockList::Accessor entry = list.getBegin(); entry != list.getEnd(); ++entry) keys.push_back(text(entry->index));
  return keys;
}

TEST(SimulinkTypes, EachBuiltInIdHasItsElementTypeNativeDescriptorAndSize) {
  struct Row {
    Integer id;
    const char* name;
    MemSize size;
  };
  // ROW turns each entry of the type table into an id, a name and the compiler's sizeof for the
  // real type. The sizes checked below therefore do not come from the lookup under test.
  const Row rows[] = {
#define ROW(number, Type, name) {number, name, sizeof(Type)},
      VORN_SIMULINK_ELEMENT_TYPES(ROW)
#undef ROW
  };
  ASSERT_EQ(sizeof rows / sizeof rows[0], 9u);
  // Written out by hand and indexed by id, so it pins the numbering independently of the macro: id
  // 0 must be F64, id 3 U8 and id 8 Boolean.
  const std::vector<std::string> names = {"F64", "F32", "I8", "U8", "I16", "U16", "I32", "U32", "Boolean"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.name, names[static_cast<size_t>(row.id)]);
    const SimulinkTypes::ElementType* element = SimulinkTypes::find(row.id);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->id, row.id);
    EXPECT_STREQ(element->descriptorName, row.name);
    const Descriptor* descriptor = element->descriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor, Descriptors::get(row.name)) << "the registry's own descriptor";
    EXPECT_EQ(text(descriptor->getClassName()), row.name);
    EXPECT_EQ(descriptor->getTypeSize(), row.size);
    EXPECT_EQ(static_cast<MemSize>(element->size), row.size);
  }
}

TEST(SimulinkTypes, AnIdLeftToTheModelIsDoubleAndAnyOtherIsUnknown) {
  EXPECT_EQ(SimulinkTypes::find(SimulinkTypes::kLeftToModel), SimulinkTypes::find(0));
  EXPECT_STREQ(SimulinkTypes::find(-1)->descriptorName, "F64");
  // Ids just past the table (9, 10), just below the accepted -1 (-2), and both ends of the signed
  // 32-bit range: a lookup that checked one bound alone would read outside the table.
  for (Integer id : {9, 10, 255, -2, -100, 0x7fffffff, static_cast<Integer>(0x80000000u)}) {
    EXPECT_EQ(SimulinkTypes::find(id), nullptr) << id;
  }
}

TEST(ModelBlockRegistries, AreTheNamedGlobalsMadeOnceAndKeptApart) {
  ModelBlockList* inputs = getVnInputList();
  ModelBlockList* outputs = getVnOutputList();
  ASSERT_NE(inputs, nullptr);
  ASSERT_NE(outputs, nullptr);
  EXPECT_NE(inputs, outputs);
  EXPECT_EQ(getVnInputList(), inputs);
  EXPECT_EQ(Globals::getInstance()->get("VnInputList"), inputs);
  EXPECT_EQ(Globals::getInstance()->get("VnOutputList"), outputs);
  FakePort port;
  ASSERT_TRUE(ModelBlocks::enter(*inputs, String("VnInput:x"), &port));
  EXPECT_EQ(ModelBlocks::find(*inputs, String("VnInput:x")), &port);
  // The same key is unknown to the other list, although its text begins with "VnInput:": the lists
  // are separate and the prefix does not route a lookup.
  EXPECT_EQ(ModelBlocks::find(*outputs, String("VnInput:x")), nullptr);
  // The list is a process-wide global and the port a local, so the entry has to go before the test
  // returns; otherwise the list would keep a dangling pointer.
  EXPECT_TRUE(ModelBlocks::leave(*inputs, String("VnInput:x"), &port));
}

TEST(ModelBlockRegistries, KeepKeysSortedOnceEachTheFirstHolderWinsAndOnlyTheHolderLeaves) {
  // A list of the test's own, so entries in the global registries cannot affect the keys compared
  // below.
  ModelBlockList list;
  FakePort b, a, empty, late;
  EXPECT_TRUE(ModelBlocks::enter(list, String("VnInput:b"), &b));
  EXPECT_TRUE(ModelBlocks::enter(list, String("VnInput:a"), &a));
  // An empty name after the colon still makes a valid key. It sorts first, being a prefix of the
  // others.
  EXPECT_TRUE(ModelBlocks::enter(list, String("VnInput:"), &empty));
  EXPECT_FALSE(ModelBlocks::enter(list, String("VnInput:a"), &late));
  EXPECT_TRUE(ModelBlocks::enter(list, String("VnInput:a"), &a)) << "the holder entering again keeps its key";
  // Five calls leave three keys: the refused port and the repeated entry add nothing, and the
  // order b, a, empty has become sorted.
  EXPECT_EQ(keysOf(list), (std::vector<std::string>{"VnInput:", "VnInput:a", "VnInput:b"}));
  EXPECT_EQ(ModelBlocks::find(list, String("VnInput:a")), &a);
  EXPECT_EQ(ModelBlocks::find(list, String("VnInput:A")), nullptr) << "keys are exact";
  // A trailing blank is part of the key and is not trimmed.
  EXPECT_EQ(ModelBlocks::find(list, String("VnInput:a ")), nullptr);

  // Leaving needs the port as well as the key. A port whose entry was refused, such as late,
  // therefore cannot remove the holder's entry when it leaves.
  EXPECT_FALSE(ModelBlocks::leave(list, String("VnInput:a"), &late));
  EXPECT_EQ(ModelBlocks::find(list, String("VnInput:a")), &a);
  // An unknown key is refused even for a port that holds another key.
  EXPECT_FALSE(ModelBlocks::leave(list, String("VnInput:c"), &a));
  EXPECT_TRUE(ModelBlocks::leave(list, String("VnInput:a"), &a));
  EXPECT_EQ(ModelBlocks::find(list, String("VnInput:a")), nullptr);
  EXPECT_TRUE(ModelBlocks::enter(list, String("VnInput:a"), &late)) << "a free key is taken by the next";
  EXPECT_EQ(keysOf(list), (std::vector<std::string>{"VnInput:", "VnInput:a", "VnInput:b"}));
}

}  // namespace
