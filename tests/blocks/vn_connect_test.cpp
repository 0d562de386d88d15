// Signal blocks bound to model memory and the VnConnect block: the class of each data type, the
// names and registry entries, the mode table driven through the reflected field over model
// memory, what the generic descriptor's set and delete do to a bound block, and the VnConnect
// block's sizes, code-generation information, start failures, steps and terminate.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "blocks/simulink/SimulinkCode.h"
#include "blocks/vn_connect/SimulinkSignalBlock.h"
#include "blocks/vn_connect/VnConnect.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/DescriptorHelper.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/Root.h"
#include "infrastructure/SignalBlocks.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
using Strings = std::vector<std::string>;
typedef SimulinkSignalBlock::UpdateCall UpdateCall;
typedef SimulinkSignalBlock::Flow Flow;
typedef SimulinkSignalBlock::Feedthrough Feedthrough;
typedef SimulinkSignalBlock::DataTypes DataTypes;

// A slot's value that no signal block ever stores: shows that a slot was left alone.
void untouched(void*) {}

// The slot is a plain function pointer that is written as an atomic, so it is read through
// atomic_ref as well. The result can be compared or called at once, as in loadSlot(slot)(block).
UpdateCall loadSlot(UpdateCall& slot) { return std::atomic_ref<UpdateCall>(slot).load(std::memory_order_acquire); }

// Gives a name for a stored pointer, so that a failed comparison prints a function and not an
// address. "untouched" means that the slot still holds the test's own marker; "another function"
// covers whatever is not listed, null included.
std::string functionName(UpdateCall call) {
  if (call == &SimulinkSignalBlock::updateInput) return "updateInput";
  if (call == &SimulinkSignalBlock::updateOutput) return "updateOutput";
  if (call == &SimulinkSignalBlock::updateBoth) return "updateBoth";
  if (call == &SimulinkSignalBlock::updateFeedthrough) return "updateFeedthrough";
  if (call == &SimulinkSignalBlock::updateMonitor) return "updateMonitor";
  if (call == &SimulinkSignalBlock::updateVoid) return "updateVoid";
  if (call == &untouched) return "untouched";
  return "another function";
}

Root* processRoot() { return GlobalRoot::get(); }

// Looks the block up by its path in the object tree. This is apart from the registry that ownerOf
// and listed ask: a block can be in the tree after the registry has dropped it, as the last
// terminate test shows.
const Object* objectAt(const std::string& name) {
  return processRoot()->getChildObject(Name((std::string("signalBlocks/") + name).c_str()));
}

// The preset text tells a lookup that wrote nothing from an entry whose owner is the empty string,
// which is what registerVnConnect makes.
String ownerOf(const std::string& name) {
  String owner("(none)");
  processRoot()->getSignalBlocks().getOwner(String(name.c_str()), owner);
  return owner;
}

// Searches by identity and not by name, so a second block made under a used name is told from the
// first. The pointer is compared and not followed, which lets a test ask about a block it has just
// deleted.
bool listed(const SimulinkSignalBlock* block) {
  const SignalBlocks& registry = processRoot()->getSignalBlocks();
  for (Integer i = 0; i < registry.items.getCount(); ++i) {
    if (registry.items[i].get() == block) return true;
  }
  return false;
}

// Writes the reflected field of the block from a value, as a tool's change does.
template <class V>
Status setField(SimulinkSignalBlock* block, const char* field, const V& value) {
  // Going through the field instead of assigning the member runs the field's set callback, and
  // that callback is what changes the function in the slot. The value travels with its own
  // descriptor, so V need not be the field's type: a String can be offered to the I32
  // "feedthrough".
  const Descriptor* descriptor = block->getDescriptor();
  const Field* reflected = descriptor->getField(field);
  // A field name the class does not have gives the same answer as a refused value.
  if (reflected == nullptr) return STATUS_FAILURE;
  return reflected->setInstance(Instance(block, descriptor), Instance(&value, DescriptorHelper<V>::getDescriptor()));
}

// An unchecked cast: T has to be the element type of the data type the block was made with, such
// as F64 for DOUBLE, I16 for INT16 and U8 for both UINT8 and BOOLEAN.
template <class T>
TypedSimulinkSignalBlock<T>* typed(SimulinkSignalBlock* block) {
  return static_cast<TypedSimulinkSignalBlock<T>*>(block);
}

using SignalBlocksTest = BlockFixture;

// ---- classes, names, registry ----

TEST_F(SignalBlocksTest, EachDataTypeGivesItsClassNamedUnderTheRootAndListedWithItsOwner) {
  // One row per data type, with the class it selects and the bytes one element takes.
  struct Case {
    DataTypes::Type type;
    const char* className;
    MemSize elementSize;
  };
  const Case cases[] = {
      {DataTypes::DOUBLE, "TypedSimulinkSignalBlock<F64>", 8}, {DataTypes::SINGLE, "TypedSimulinkSignalBlock<F32>", 4},
      {DataTypes::INT8, "TypedSimulinkSignalBlock<I8>", 1},    {DataTypes::UINT8, "TypedSimulinkSignalBlock<U8>", 1},
      {DataTypes::INT16, "TypedSimulinkSignalBlock<I16>", 2},  {DataTypes::UINT16, "TypedSimulinkSignalBlock<U16>", 2},
      {DataTypes::INT32, "TypedSimulinkSignalBlock<I32>", 4},  {DataTypes::UINT32, "TypedSimulinkSignalBlock<U32>", 4},
      {DataTypes::BOOLEAN, "TypedSimulinkSignalBlock<U8>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    // The type's number keeps the nine names apart, because all nine blocks are registered under
    // the same root.
    const std::string name = "signal" + std::to_string(c.type);
    // The eight bytes all differ, so a copy from a wrong offset would show for each element size,
    // and one U64 has room for the widest type.
    U64 in = 0x1122334455667788ull, out = 0;
    UpdateCall slot = &untouched;
    SimulinkSignalBlock* block = SimulinkSignalBlock::createInstance(processRoot(), name.c_str(), "model/owner", &slot,
                                                                     Flow::INPUT, c.type, 1, &in, &out);
    ASSERT_NE(block, nullptr);
    const Descriptor* descriptor = block->getDescriptor();
    EXPECT_EQ(descriptor->getClassName(), String(c.className));
    EXPECT_EQ(descriptor->getField("input")->getType()->getTypeSize(), c.elementSize);
    EXPECT_EQ(block->dataSize, static_cast<Integer>(c.elementSize));
    EXPECT_EQ(objectAt(name), block);
    EXPECT_EQ(block->getParent(), processRoot());
    EXPECT_EQ(ownerOf(name), String("model/owner"));
    EXPECT_TRUE(listed(block));
    EXPECT_EQ(functionName(loadSlot(slot)), "updateInput");
    // The mirror took exactly one element of the model's memory.
    slot(block);
    EXPECT_EQ(std::memcmp(block->inputData, &in, c.elementSize), 0);
  }
  // Descriptor pointers are compared here, not class names: BOOLEAN and UINT8 share one descriptor
  // object. Flow NONE needs neither a slot nor addresses.
  EXPECT_EQ(SimulinkSignalBlock::createInstance(processRoot(), "b8", "", nullptr, Flow::NONE, DataTypes::BOOLEAN, 1,
                                                nullptr, nullptr)
                ->getDescriptor(),
            TypedSimulinkSignalBlock<U8>::getClassDescriptor())
      << "BOOLEAN has the class of UINT8";
}

TEST_F(SignalBlocksTest, ADataTypeOutsideTheTableMakesAndListsNothingAndLeavesTheSlot) {
  // Taken before the attempts and compared afterwards, so the check holds whatever the registry
  // contains at the start.
  const Integer before = processRoot()->getSignalBlocks().items.getCount();
  // The table covers 0 to 8, so 9 is the first value past it. -1 is what the VnConnect block's
  // data type parameter 0 turns into, and the extremes would show index arithmetic that wraps into
  // the table.
  for (Integer type : {9, -1, -2, 100, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(type);
    F64 in = 1.0, out = 0.0;
    UpdateCall slot = &untouched;
    EXPECT_EQ(SimulinkSignalBlock::createInstance(processRoot(), "bad", "owner", &slot, Flow::BOTH,
                                                  static_cast<DataTypes::Type>(type), 1, &in, &out),
              nullptr);
    EXPECT_EQ(loadSlot(slot), &untouched);
    EXPECT_EQ(out, 0.0);
  }
  EXPECT_FALSE(processRoot()->getSignalBlocks().hasItem("bad"));
  EXPECT_EQ(processRoot()->getSignalBlocks().items.getCount(), before);
  EXPECT_EQ(objectAt("bad"), nullptr);
}

TEST_F(SignalBlocksTest, TheClassDescriptorIsMadeOnceWithItsSuperclassAndThreeFields) {
  const Descriptor* descriptor = TypedSimulinkSignalBlock<F64>::getClassDescriptor();
  ASSERT_NE(descriptor, nullptr);
  // A second call has to give the same pointer, and the next line finds that object under its name
  // among all descriptors.
  EXPECT_EQ(descriptor, TypedSimulinkSignalBlock<F64>::getClassDescriptor());
  EXPECT_EQ(descriptor, Descriptors::get("TypedSimulinkSignalBlock<F64>"));
  EXPECT_EQ(descriptor->getClassName(), String("TypedSimulinkSignalBlock<F64>"));
  ASSERT_NE(descriptor->getSuperclass(), nullptr);
  EXPECT_EQ(descriptor->getSuperclass()->getClassName(), String("SignalBlock"));
  EXPECT_TRUE(descriptor->structureType);
  Strings names;
  for (Integer i = 0; i < descriptor->getFields().getCount(); ++i) {
    names.push_back(descriptor->getFields().getValueAt(i).getName().get());
  }
  // Compared as a whole list, so a further field or another order fails as well as a missing one.
  EXPECT_EQ(names, (Strings{"feedthrough", "input", "output"}));
  EXPECT_EQ(descriptor->getField("feedthrough")->getType()->getClassName(), String("I32"));
  // Without this callback a write of "feedthrough" would store the number and leave the old
  // function in the slot.
  EXPECT_NE(descriptor->getField("feedthrough")->getSetCallback(), nullptr);
  EXPECT_EQ(descriptor->getField("input")->getType()->getClassName(), String("F64"));
  EXPECT_EQ(descriptor->getField("output")->getType()->getClassName(), String("F64"));
  EXPECT_EQ(TypedSimulinkSignalBlock<I8>::getClassDescriptor()->getField("input")->getType()->getClassName(),
            String("I8"));
}

// ---- the mode table ----

// What the update function named writes over one step, from the model's input and the two
// mirrors: (model output, input mirror) after the step.
struct StepResult {
  F64 out;
  F64 inputMirror;
};
// A model of one step, taking the values from before it. With updateBoth, an input of 1.5 and
// mirrors of 11 and 22, the model output becomes 22 and the input mirror 1.5. A name not listed,
// such as "updateVoid", changes nothing.
StepResult expectedStep(const std::string& function, F64 in, F64 out, F64 inputMirror, F64 outputMirror) {
  if (function == "updateInput") return {out, in};
  if (function == "updateOutput") return {outputMirror, inputMirror};
  if (function == "updateBoth") return {outputMirror, in};
  if (function == "updateFeedthrough") return {in, inputMirror};
  if (function == "updateMonitor") return {in, in};
  return {out, inputMirror};
}

TEST_F(SignalBlocksTest, EachFlowAndModeStoresItsFunctionAfterResettingItsMirrors) {
  // Flow and mode are plain integers here so that rows can hold values that no enumerator has.
  struct Case {
    Integer flow;
    Integer mode;
    const char* function;
    bool resetsInput;
    bool resetsOutput;
  };
  // The mode matters for BOTH alone: INPUT and OUTPUT keep their function whatever is written. The
  // mirror that the chosen function does not use is cleared, so INPUT clears "output", OUTPUT
  // clears "input", pass-through clears both and monitor clears "output". Rows that end in
  // updateVoid clear nothing, and flows 4 and -1 are treated like NONE.
  const Case cases[] = {
      {Flow::INPUT, 0, "updateInput", false, true},       {Flow::INPUT, 1, "updateInput", false, true},
      {Flow::INPUT, 2, "updateInput", false, true},       {Flow::INPUT, 7, "updateInput", false, true},
      {Flow::OUTPUT, 0, "updateOutput", true, false},     {Flow::OUTPUT, 2, "updateOutput", true, false},
      {Flow::OUTPUT, -1, "updateOutput", true, false},    {Flow::BOTH, 0, "updateBoth", false, false},
      {Flow::BOTH, 1, "updateFeedthrough", true, true},   {Flow::BOTH, 2, "updateMonitor", false, true},
      {Flow::BOTH, 3, "updateVoid", false, false},        {Flow::BOTH, -1, "updateVoid", false, false},
      {Flow::NONE, 0, "updateVoid", false, false},        {Flow::NONE, 1, "updateVoid", false, false},
      {4, 1, "updateVoid", false, false},                 {-1, 0, "updateVoid", false, false},
  };
  Integer index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("flow " + std::to_string(c.flow) + ", feedthrough " + std::to_string(c.mode));
    F64 in = 0.0, out = -7.0;
    UpdateCall slot = &untouched;
    const std::string name = "mode" + std::to_string(index++);
    // Each direction gets an address when its flow bit is set, bit 1 for the input and bit 2 for
    // the output. Flow 4 therefore gets neither address, and -1, which has all bits set, gets
    // both.
    SimulinkSignalBlock* block =
        SimulinkSignalBlock::createInstance(processRoot(), name.c_str(), "", &slot, static_cast<Flow::Type>(c.flow),
                                            DataTypes::DOUBLE, 1, (c.flow & 1) ? &in : nullptr, (c.flow & 2) ? &out : nullptr);
    ASSERT_NE(block, nullptr);
    auto* mirrors = typed<F64>(block);
    // Set after the creation, which has already stored a function once, so a cleared mirror can
    // come from the write below and from nothing earlier.
    mirrors->input = 11.0;
    mirrors->output = 22.0;
    // Writing the mode a block already has still counts as a write: BOTH starts as ENABLED, yet
    // its row for mode 1 expects 11 and 22 to become 0.
    ASSERT_EQ(setField<I32>(block, "feedthrough", c.mode), STATUS_SUCCESS);
    EXPECT_EQ(block->feedthrough, c.mode) << "the value reads back as set";
    EXPECT_EQ(functionName(loadSlot(slot)), c.function);
    EXPECT_EQ(mirrors->input, c.resetsInput ? 0.0 : 11.0);
    EXPECT_EQ(mirrors->output, c.resetsOutput ? 0.0 : 22.0);
    for (F64 value : {1.5, -2.25}) {
      in = value;
      // Worked out before the call, because the step changes the output and the mirror that the
      // expectation is built from. The second value shows that each step copies afresh.
      const StepResult expected = expectedStep(c.function, in, out, mirrors->input, mirrors->output);
      loadSlot(slot)(block);
      EXPECT_EQ(out, expected.out) << "model output after a step from " << value;
      EXPECT_EQ(mirrors->input, expected.inputMirror) << "input mirror after a step from " << value;
    }
  }
}

TEST_F(SignalBlocksTest, ATwoWayBlockStartsAsAPassThroughAndFollowsEachWriteOfItsMode) {
  F64 in = 3.0, out = 0.0;
  UpdateCall slot = &untouched;
  SimulinkSignalBlock* block =
      SimulinkSignalBlock::createInstance(processRoot(), "both", "", &slot, Flow::BOTH, DataTypes::DOUBLE, 1, &in, &out);
  ASSERT_NE(block, nullptr);
  auto* mirrors = typed<F64>(block);
  // The starting mode of a two-way block: the model runs as if the block were a wire until a tool
  // writes another mode.
  EXPECT_EQ(block->feedthrough, Feedthrough::ENABLED);
  slot(block);
  EXPECT_EQ(out, 3.0);
  EXPECT_EQ(mirrors->input, 0.0);
  EXPECT_EQ(mirrors->output, 0.0);

  // DISABLED clears no mirror. "output" is 0 here because the pass-through mode cleared it
  // earlier, and that 0 is what the model receives until the tool writes a value.
  ASSERT_EQ(setField<I32>(block, "feedthrough", Feedthrough::DISABLED), STATUS_SUCCESS);
  loadSlot(slot)(block);
  EXPECT_EQ(mirrors->input, 3.0) << "the tool sees the model's signal";
  EXPECT_EQ(out, 0.0) << "the model takes \"output\"";
  ASSERT_EQ(setField<F64>(block, "output", 9.5), STATUS_SUCCESS);
  loadSlot(slot)(block);
  EXPECT_EQ(out, 9.5);

  // Entering MONITOR drops the tool's 9.5 from "output". A later return to DISABLED would thus
  // start from 0 and not from a value written long before.
  ASSERT_EQ(setField<I32>(block, "feedthrough", Feedthrough::MONITOR), STATUS_SUCCESS);
  EXPECT_EQ(mirrors->output, 0.0);
  in = 4.0;
  loadSlot(slot)(block);
  EXPECT_EQ(mirrors->input, 4.0);
  EXPECT_EQ(out, 4.0);

  // A mode that selects no function stores updateVoid, so the new input of 5 reaches neither the
  // model output nor the mirror, and both stay at 4.
  ASSERT_EQ(setField<I32>(block, "feedthrough", 3), STATUS_SUCCESS);
  in = 5.0;
  loadSlot(slot)(block);
  EXPECT_EQ(out, 4.0) << "the output keeps its last value";
  EXPECT_EQ(mirrors->input, 4.0) << "no mirror reset";

  // The way back from no function: the write clears the 4 left in the input mirror and the next
  // step passes the waiting 5 through.
  ASSERT_EQ(setField<I32>(block, "feedthrough", Feedthrough::ENABLED), STATUS_SUCCESS);
  EXPECT_EQ(mirrors->input, 0.0);
  loadSlot(slot)(block);
  EXPECT_EQ(out, 5.0);
}

TEST_F(SignalBlocksTest, ANullSlotStillBindsTheBlockAndStoresItsModeButWritesNothing) {
  I16 in = 5, out = 0;
  SimulinkSignalBlock* block =
      SimulinkSignalBlock::createInstance(processRoot(), "noslot", "", nullptr, Flow::BOTH, DataTypes::INT16, 1, &in, &out);
  ASSERT_NE(block, nullptr);
  auto* mirrors = typed<I16>(block);
  // The binding is complete apart from the slot: one element of two bytes, the data pointers at
  // the block's own mirrors and the address pointers at the model's memory.
  EXPECT_EQ(block->ownerCallPointer, nullptr);
  EXPECT_EQ(block->dataArraySize, 1);
  EXPECT_EQ(block->dataSize, 2);
  EXPECT_EQ(block->inputData, &mirrors->input);
  EXPECT_EQ(block->outputData, &mirrors->output);
  EXPECT_EQ(block->inputAddr, &in);
  EXPECT_EQ(block->outputAddr, &out);
  EXPECT_TRUE(listed(block));
  // With a slot, the same write of ENABLED would turn both into 0. Values other than 0 make the
  // missing reset visible.
  mirrors->input = 1;
  mirrors->output = 2;
  ASSERT_EQ(setField<I32>(block, "feedthrough", Feedthrough::ENABLED), STATUS_SUCCESS);
  EXPECT_EQ(block->feedthrough, Feedthrough::ENABLED);
  EXPECT_EQ(mirrors->input, 1) << "no slot: the mirrors are not reset either";
  EXPECT_EQ(mirrors->output, 2);
}

TEST_F(SignalBlocksTest, AModeThatIsNoIntegerChangesNothingAndAnswersFailure) {
  F64 in = 1.0, out = 0.0;
  UpdateCall slot = &untouched;
  SimulinkSignalBlock* block =
      SimulinkSignalBlock::createInstance(processRoot(), "text", "", &slot, Flow::BOTH, DataTypes::DOUBLE, 1, &in, &out);
  ASSERT_NE(block, nullptr);
  // Not 0, so a refused write that still went through the mode change would show as a cleared
  // mirror.
  typed<F64>(block)->input = 6.0;
  EXPECT_EQ(setField<String>(block, "feedthrough", String("monitor")), STATUS_FAILURE);
  EXPECT_EQ(block->feedthrough, Feedthrough::ENABLED);
  EXPECT_EQ(functionName(loadSlot(slot)), "updateFeedthrough");
  EXPECT_EQ(typed<F64>(block)->input, 6.0);
  // A text that is an integer is one.
  EXPECT_EQ(setField<String>(block, "feedthrough", String("2")), STATUS_SUCCESS);
  EXPECT_EQ(functionName(loadSlot(slot)), "updateMonitor");
}

// A mirror holds a single element, so a flow that copies would run past it for any larger count.
// Such counts are refused at creation and not cut down to 1.
TEST_F(SignalBlocksTest, AWideSignalIsRefusedForEveryFlowThatCopiesThroughAMirror) {
  F64 in[4] = {1, 2, 3, 4}, out[4] = {};
  for (Integer flow : {1, 2, 3}) {
    for (Integer count : {2, 4, -1, INT_MAX}) {
      SCOPED_TRACE("flow " + std::to_string(flow) + ", count " + std::to_string(count));
      UpdateCall slot = &untouched;
      // The same name serves all twelve attempts, since a refused block does not take it.
      EXPECT_EQ(SimulinkSignalBlock::createInstance(processRoot(), "wide", "", &slot, static_cast<Flow::Type>(flow),
                                                    DataTypes::DOUBLE, count, in, out),
                nullptr);
      EXPECT_EQ(loadSlot(slot), &untouched);
    }
  }
  EXPECT_FALSE(processRoot()->getSignalBlocks().hasItem("wide"));
  UpdateCall slot = &untouched;
  SimulinkSignalBlock* none = SimulinkSignalBlock::createInstance(processRoot(), "wide none", "", &slot, Flow::NONE,
                                                                  DataTypes::DOUBLE, 4, nullptr, nullptr);
  // With no flow there is no copying, so the count does not matter and null addresses are
  // accepted.
  ASSERT_NE(none, nullptr) << "NONE takes any count";
  EXPECT_EQ(functionName(loadSlot(slot)), "updateVoid");
  // No element: bound, and nothing is ever copied.
  SimulinkSignalBlock* empty =
      SimulinkSignalBlock::createInstance(processRoot(), "empty", "", &slot, Flow::BOTH, DataTypes::DOUBLE, 0, in, out);
  ASSERT_NE(empty, nullptr);
  // These three modes select updateBoth, updateFeedthrough and updateMonitor in turn, so each
  // copying function of a two-way block runs with a count of 0.
  for (Integer mode : {0, 1, 2}) {
    ASSERT_EQ(setField<I32>(empty, "feedthrough", mode), STATUS_SUCCESS);
    loadSlot(slot)(empty);
  }
  // in[0] is 1, so even one element copied by mistake would leave a 1 in the output or in the
  // mirror.
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(typed<F64>(empty)->input, 0.0);
}

TEST_F(SignalBlocksTest, SettingABlockFromAnotherTakesItsValuesAndKeepsItsOwnBinding) {
  F64 inA = 1.0, outA = 0.0, inB = 2.0, outB = 0.0;
  UpdateCall slotA = &untouched, slotB = &untouched;
  SimulinkSignalBlock* a =
      SimulinkSignalBlock::createInstance(processRoot(), "a", "A", &slotA, Flow::BOTH, DataTypes::DOUBLE, 1, &inA, &outA);
  SimulinkSignalBlock* b =
      SimulinkSignalBlock::createInstance(processRoot(), "b", "B", &slotB, Flow::BOTH, DataTypes::DOUBLE, 1, &inB, &outB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // b differs from a in its mode and in both mirrors, so each of the three reflected fields has
  // something to carry over.
  ASSERT_EQ(setField<I32>(b, "feedthrough", Feedthrough::DISABLED), STATUS_SUCCESS);
  typed<F64>(b)->input = 7.0;
  typed<F64>(b)->output = 8.0;
  const Descriptor* descriptor = a->getDescriptor();
  // The generic set writes the reflected fields one by one, and "feedthrough" goes through its
  // callback, which switches a's slot. The mirrors keep 7 and 8 because a two-way block entering
  // DISABLED clears nothing. Slot, addresses and data pointers are not reflected fields and must
  // stay a's: taking b's would make a copy into b's memory.
  ASSERT_EQ(descriptor->set(Instance(a, descriptor), Instance(b, descriptor)), STATUS_SUCCESS);
  EXPECT_EQ(a->feedthrough, Feedthrough::DISABLED);
  EXPECT_EQ(functionName(loadSlot(slotA)), "updateBoth");
  EXPECT_EQ(typed<F64>(a)->input, 7.0);
  EXPECT_EQ(typed<F64>(a)->output, 8.0);
  EXPECT_EQ(a->ownerCallPointer, &slotA);
  EXPECT_EQ(a->inputAddr, &inA);
  EXPECT_EQ(a->inputData, &typed<F64>(a)->input) << "a's copies stay in a's mirrors";
  EXPECT_EQ(objectAt("a"), a) << "a keeps its name";
  EXPECT_EQ(objectAt("b"), b);
  // One step proves the binding: a hands its own "output" of 8 to outA and reads inA into its own
  // mirror, while b's mirror still holds 7.
  loadSlot(slotA)(a);
  EXPECT_EQ(outA, 8.0);
  EXPECT_EQ(typed<F64>(b)->input, 7.0) << "b's mirror is b's alone";
  // The reverse check: a's change of mode must not reach the slot of the block it was set from.
  ASSERT_EQ(setField<I32>(a, "feedthrough", Feedthrough::ENABLED), STATUS_SUCCESS);
  EXPECT_EQ(functionName(loadSlot(slotB)), "updateBoth") << "b's slot is b's alone";
}

TEST_F(SignalBlocksTest, AJsonTextSetIntoABlockChangesItsModeThroughItsSetter) {
  F64 in = 1.0, out = 0.0;
  UpdateCall slot = &untouched;
  SimulinkSignalBlock* block =
      SimulinkSignalBlock::createInstance(processRoot(), "json", "", &slot, Flow::BOTH, DataTypes::DOUBLE, 1, &in, &out);
  ASSERT_NE(block, nullptr);
  const Descriptor* descriptor = block->getDescriptor();
  // The class name is the key of the object that holds the fields. "input" is left out, so the 1.0
  // read at the end comes from the step and not from the text.
  const String text("[{\"version\":1},{\"TypedSimulinkSignalBlock<F64>\":{\"feedthrough\":0,\"output\":3.5}}]");
  ASSERT_EQ(descriptor->set(Instance(block, descriptor), Instance(&text, DescriptorHelper<String>::getDescriptor())),
            STATUS_SUCCESS);
  EXPECT_EQ(block->feedthrough, Feedthrough::DISABLED);
  EXPECT_EQ(functionName(loadSlot(slot)), "updateBoth");
  // 3.5 arrives at the output although the mode was set in the same text, as DISABLED leaves
  // "output" alone.
  loadSlot(slot)(block);
  EXPECT_EQ(out, 3.5);
  EXPECT_EQ(typed<F64>(block)->input, 1.0);
}

TEST_F(SignalBlocksTest, ADeletedBlockLeavesUpdateVoidInItsOwnersSlot) {
  F64 in = 1.0, out = 0.0;
  UpdateCall slot = &untouched;
  SimulinkSignalBlock* block =
      SimulinkSignalBlock::createInstance(processRoot(), "deleted", "", &slot, Flow::BOTH, DataTypes::DOUBLE, 1, &in, &out);
  ASSERT_NE(block, nullptr);
  // The owner goes on calling through its slot after this. The deletion must therefore leave a
  // function there that does not look at its argument, because the argument is now a dead block.
  block->getDescriptor()->deleteInstance(block);
  EXPECT_EQ(functionName(loadSlot(slot)), "updateVoid");
  // From here on the pointer serves as an address to compare and is not followed.
  EXPECT_FALSE(listed(block)) << "the registry's link reads null";
  EXPECT_EQ(objectAt("deleted"), nullptr);
}

// ---- registerVnConnect ----

TEST_F(SignalBlocksTest, RegisterVnConnectBindsGeneratedCodesSlotAndDoesNotRefuseAUsedName) {
  F32 in = 2.5f, out = 0.0f;
  // Declared with the bare function type, as the caller of registerVnConnect keeps it; loadSlot
  // takes it because UpdateCall is the same type.
  void (*slot)(void*) = &untouched;
  void* first = registerVnConnect("generated", &slot, Flow::BOTH, DataTypes::SINGLE, 1, &in, &out);
  ASSERT_NE(first, nullptr);
  auto* block = static_cast<SimulinkSignalBlock*>(first);
  EXPECT_EQ(block->getDescriptor()->getClassName(), String("TypedSimulinkSignalBlock<F32>"));
  EXPECT_EQ(functionName(loadSlot(slot)), "updateFeedthrough");
  // The entry exists, with an empty owner: an unlisted name would have left "(none)".
  EXPECT_EQ(ownerOf("generated"), String(""));
  slot(first);
  EXPECT_EQ(out, 2.5f);

  // A type the table refuses: the slot holds updateVoid all the same (written first).
  slot = &untouched;
  // createInstance by itself leaves the slot as it was for a refused type. Here the caller steps
  // through the slot whatever the result, so it needs a function that can be called.
  EXPECT_EQ(registerVnConnect("generated bad", &slot, Flow::BOTH, 9, 1, &in, &out), nullptr);
  EXPECT_EQ(functionName(loadSlot(slot)), "updateVoid");

  // The same name again: made and bound, not listed; the first entry stays.
  F32 in2 = 4.0f, out2 = 0.0f;
  void (*slot2)(void*) = &untouched;
  // A used name refuses the start of a VnConnect block but not this call. The second block works
  // through its own slot, and lookups by name still find the first.
  void* second = registerVnConnect("generated", &slot2, Flow::OUTPUT, DataTypes::SINGLE, 1, &in2, &out2);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(functionName(loadSlot(slot2)), "updateOutput");
  EXPECT_FALSE(listed(static_cast<SimulinkSignalBlock*>(second)));
  EXPECT_TRUE(listed(block));
  EXPECT_EQ(objectAt("generated"), block);
  // slot2 held updateOutput until now, so the check below shows that the slot is rewritten before
  // the null name is turned down.
  EXPECT_EQ(registerVnConnect(nullptr, &slot2, Flow::BOTH, 0, 1, &in, &out), nullptr);
  EXPECT_EQ(functionName(loadSlot(slot2)), "updateVoid");
}

// A plain TEST and not the fixture, because the case depends on GlobalRoot::get() being null; the
// release comes first for that reason, and the assertion stops the test if a root is still
// published.
TEST(SignalBlocksWithoutRoot, RegisterVnConnectWithoutARootGivesNullAndLeavesUpdateVoid) {
  (void)BlockRoot::release();
  ASSERT_EQ(GlobalRoot::get(), nullptr) << "no root is published between the tests";
  F64 in = 1.0, out = 0.0;
  void (*slot)(void*) = &untouched;
  EXPECT_EQ(registerVnConnect("rootless", &slot, Flow::BOTH, DataTypes::DOUBLE, 1, &in, &out), nullptr);
  // The slot can be called even though there is no root to make a block under.
  EXPECT_EQ(functionName(loadSlot(slot)), "updateVoid");
  EXPECT_EQ(GlobalRoot::get(), nullptr) << "registerVnConnect makes no root";
}

// ---- the VnConnect block ----

BlockSpec vnConnect(const std::string& name, double flow, double dataType, double width = 1,
                    const std::string& path = "") {
  // Builds the wiring and the five parameters in the order the block reads them by index: 0 name,
  // 1 flow, 2 data type, 3 width, 4 sample time. The data type parameter is one above the type's
  // number, so 1 means DOUBLE, 5 INT16 and 9 BOOLEAN, while 0 becomes -1, a type left to the
  // model.
  BlockSpec spec;
  spec.entry = &VnConnect;
  spec.name = "VnConnect";
  spec.path = path.empty() ? "test_model/VnConnect " + name : path;
  spec.parameters = {BlockRecord::text(name), BlockRecord::real(flow), BlockRecord::real(dataType),
                     BlockRecord::real(width), BlockRecord::real(0.001)};
  // Types and widths the block leaves to the model, or that the model does not know, are wired
  // as one double.
  const int declared = static_cast<int>(dataType) - 1;
  // Parameter 5 gives 4 and is wired as that type. Parameters 0 and 10 give -1 and 9, which lie
  // outside 0 to 8, and are wired as a double.
  const int type = declared >= 0 && declared <= 8 ? declared : SS_DOUBLE;
  const int wired = width < 0 ? 1 : static_cast<int>(width);
  // The low two bits of the truncated flow decide on the ports: 3.9 becomes 3 and has both, and 7
  // has the same two since its third bit is not looked at.
  if ((static_cast<int>(flow) & 1) != 0) spec.inputs = {{wired, type}};
  if ((static_cast<int>(flow) & 2) != 0) spec.outputs = {{wired, type}};
  return spec;
}

template <class Block>
Block* blockOf(BlockRecord& record) {
  // Unchecked, so Block must be the class that the record's entry creates. The result is null once
  // the record's terminate has deleted the block.
  return static_cast<Block*>(SimulinkBlocks::blockOf(record.S()));
}

// Follows the block without a check, so the record must still have one. The signal block itself
// may be null: that is how a refused start shows.
SimulinkSignalBlock* signalBlockOf(BlockRecord& record) { return blockOf<VnConnect_sfun>(record)->signalBlock.get(); }

using VnConnectBlock = BlockFixture;

TEST_F(VnConnectBlock, DeclaresThePortsOfItsFlowBitsItsTypesWidthsAndTwoPointerWorkSlots) {
  struct Case {
    double flow;
    double dataType;
    double width;
    Strings calls;
  };
  // 3.9 and 4.7 show the truncation: flow 3 and type 4 - 1 = 3. Data type 0 is declared as -1 and
  // 10 as 9, and a width of -1 is passed on unchanged. Declaring the ports refuses none of these;
  // a type or width that cannot be mirrored fails later, at the start.
  const Case cases[] = {
      {0, 1, 1, {"setInputPortCount(0)", "setOutputPortCount(0)"}},
      {1, 1, 1, {"setInputPortCount(1)", "setInputPortDataType(0, 0)", "setInputPortWidth(0, 1)", "setOutputPortCount(0)"}},
      {2, 9, 1, {"setInputPortCount(0)", "setOutputPortCount(1)", "setOutputPortDataType(0, 8)", "setOutputPortWidth(0, 1)"}},
      {3.9, 4.7, 1, {"setInputPortCount(1)", "setInputPortDataType(0, 3)", "setInputPortWidth(0, 1)",
                     "setOutputPortCount(1)", "setOutputPortDataType(0, 3)", "setOutputPortWidth(0, 1)"}},
      {3, 0, 4, {"setInputPortCount(1)", "setInputPortDataType(0, -1)", "setInputPortWidth(0, 4)",
                 "setOutputPortCount(1)", "setOutputPortDataType(0, -1)", "setOutputPortWidth(0, 4)"}},
      {7, 10, -1, {"setInputPortCount(1)", "setInputPortDataType(0, 9)", "setInputPortWidth(0, -1)",
                   "setOutputPortCount(1)", "setOutputPortDataType(0, 9)", "setOutputPortWidth(0, -1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flow " + std::to_string(c.flow) + ", data type " + std::to_string(c.dataType));
    VornTest::ModelRecord model;
    BlockRecord record(model, vnConnect("sizes", c.flow, c.dataType, c.width));
    SimulinkCode code(record.S());
    RecordingSimulink recording(&code);
    BoundBlock<VnConnect_sfun> block;
    block.bind(&recording);
    block.initializeSizes();
    block.initializeSampleTimes();
    // The calls that come before the ports in each row. The sample time, parameter 4, is read
    // already here and kept in dt, which is why the setSampleTime call at the very end has no
    // getParameter in front of it.
    Strings expected = {"setParameterCount(5)", "setParametersNotTunable()", "getParameter(4)", "getParameter(1)",
                        "getParameter(3)", "getParameter(2)"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    expected.push_back("setNumPWork(2)");
    expected.push_back("setSampleTime(0, 0.001, 0)");
    EXPECT_EQ(recording.calls(), expected);
    EXPECT_EQ(block.dt, 0.001);
    EXPECT_TRUE(block.getRtwEnabled());
  }
  // A refused parameter count ends the declaration there.
  VornTest::ModelRecord model;
  BlockRecord record(model, vnConnect("sizes", 3, 1));
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  // After a refused count not one parameter is read, as the block can no longer rely on the five
  // being there.
  recording.setParameterCountResult(STATUS_FAILURE);
  BoundBlock<VnConnect_sfun> block;
  block.bind(&recording);
  block.initializeSizes();
  EXPECT_EQ(recording.calls(), (Strings{"setParameterCount(5)"}));
}

TEST_F(VnConnectBlock, WritesItsCodeGenerationInformationInOrder) {
  VornTest::ModelRecord model;
  BlockRecord record(model, vnConnect("rtw signal", 3, 1));
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  BoundBlock<VnConnect_sfun> block;
  block.bind(&recording);
  // Called without the size call before it: the block reads name, flow and type from the
  // parameters again. The type goes out in its zero-based form, 0 for parameter 1, which is the
  // numbering registerVnConnect takes.
  block.initializeRTW();
  EXPECT_EQ(recording.calls(),
            (Strings{"setPWork(\"VnConnectPWork\")", "getStringParameter(0)",
                     "setRTWString(\"connectName\", \"rtw signal\")", "getParameter(1)",
                     "setRTWValue(\"connectFlow\", 3)", "getParameter(2)", "setRTWValue(\"connectDatatype\", 0)"}));
}

TEST_F(VnConnectBlock, EachFlowDrivesItsPortsThroughItsSignalBlock) {
  // One block per flow, and one more for the flag type. Parameter 5 selects I16 and parameter 9
  // BOOLEAN, whose class is that of U8.
  TestModel model;
  BlockRecord& in = model.add(vnConnect("in", 1, 1));
  BlockRecord& out = model.add(vnConnect("out", 2, 5));
  BlockRecord& both = model.add(vnConnect("both", 3, 1));
  BlockRecord& none = model.add(vnConnect("none", 0, 1));
  BlockRecord& flags = model.add(vnConnect("flags", 3, 9));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  for (const char* name : {"in", "out", "both", "none", "flags"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ownerOf(name), String((std::string("test_model/VnConnect ") + name).c_str()));
    ASSERT_NE(objectAt(name), nullptr);
  }
  EXPECT_EQ(signalBlockOf(none)->flow, Flow::NONE);
  // A block without ports still gets a signal block, a name and an owner, but its step does
  // nothing.
  EXPECT_EQ(functionName(loadSlot(blockOf<VnConnect_sfun>(none)->updateCall)), "updateVoid");
  EXPECT_EQ(signalBlockOf(out)->getDescriptor()->getClassName(), String("TypedSimulinkSignalBlock<I16>"));
  EXPECT_EQ(signalBlockOf(flags)->getDescriptor()->getClassName(), String("TypedSimulinkSignalBlock<U8>"));

  in.input()[0] = 1.25;
  both.input()[0] = -3.5;
  flags.input<U8>(0)[0] = 1;
  // -300 does not fit into eight bits, so a copy of the wrong element size would not bring it
  // through whole.
  ASSERT_EQ(setField<I16>(signalBlockOf(out), "output", I16{-300}), STATUS_SUCCESS);
  model.step();
  EXPECT_EQ(typed<F64>(signalBlockOf(in))->input, 1.25);
  EXPECT_EQ(out.output<I16>(0)[0], -300);
  EXPECT_EQ(both.output()[0], -3.5) << "a two-way block starts as a pass-through";
  EXPECT_EQ(flags.output<U8>(0)[0], 1);

  ASSERT_EQ(setField<I32>(signalBlockOf(both), "feedthrough", Feedthrough::DISABLED), STATUS_SUCCESS);
  // The same two-way block now works in split mode: the model gets the tool's 42 instead of its
  // input, and the 8 lands in the mirror for the tool to read.
  ASSERT_EQ(setField<F64>(signalBlockOf(both), "output", 42.0), STATUS_SUCCESS);
  both.input()[0] = 8.0;
  model.step();
  EXPECT_EQ(both.output()[0], 42.0);
  EXPECT_EQ(typed<F64>(signalBlockOf(both))->input, 8.0);
  model.terminate();
  EXPECT_FALSE(processRoot()->getSignalBlocks().hasItem("both")) << "terminate empties the registry";
}

TEST_F(VnConnectBlock, ASecondBlockOfAUsedNameIsRefusedWithTheFirstOwnersPathAndCopiesNothing) {
  TestModel model;
  BlockRecord& first = model.add(vnConnect("shared", 3, 1, 1, "test_model/sub/First"));
  BlockRecord& second = model.add(vnConnect("shared", 3, 1, 1, "test_model/Second"));
  // The first block has already started when the second one fails, since the blocks start in the
  // order they were added. The name is thus taken, and the message can give the first owner's
  // path.
  EXPECT_FALSE(model.initialize());
  ASSERT_NE(model.errorStatus(), nullptr);
  EXPECT_STREQ(model.errorStatus(), "Cannot be registered as 'shared'. That name is already used by 'test_model/sub/First'");
  EXPECT_NE(signalBlockOf(first), nullptr);
  // The refused block object still exists and just has no signal block, so its slot can be looked
  // at and its outputs can be called.
  EXPECT_EQ(signalBlockOf(second), nullptr);
  EXPECT_EQ(functionName(loadSlot(blockOf<VnConnect_sfun>(second)->updateCall)), "updateVoid");
  // Were the model stepped all the same, the refused block would copy nothing.
  second.input()[0] = 5.0;
  // Called on the record itself, because the model's step does nothing once the error status is
  // set.
  second.outputs();
  EXPECT_EQ(second.output()[0], 0.0);
  model.terminate();
}

TEST_F(VnConnectBlock, ADataTypeOrAWidthItCannotMirrorFailsTheStartAndCopiesNothing) {
  struct Case {
    double flow;
    double dataType;
    double width;
  };
  // Types first: 0 becomes -1 and 10 becomes 9, and the latter is refused even for flow 0, which
  // has no port. Then the widths: 4 for each flow that copies, and -1, which the model wired as 1
  // but the block still asks for.
  for (const Case& c : {Case{3, 0, 1}, Case{0, 10, 1}, Case{1, 1, 4}, Case{2, 1, 4}, Case{3, 1, 4}, Case{3, 1, -1}}) {
    SCOPED_TRACE("flow " + std::to_string(c.flow) + ", data type " + std::to_string(c.dataType) + ", width " +
                 std::to_string(c.width));
    TestModel model;
    BlockRecord& block = model.add(vnConnect("refused", c.flow, c.dataType, c.width));
    EXPECT_FALSE(model.initialize());
    EXPECT_STREQ(model.errorStatus(), "Cannot initialize VnConnect block");
    EXPECT_EQ(signalBlockOf(block), nullptr);
    // Nothing of the failed start stays listed, so the next row meets its own failure and not a
    // used name.
    EXPECT_FALSE(processRoot()->getSignalBlocks().hasItem("refused"));
    // Stepping the refused block must not write outside its port buffers, which matters most for
    // the rows four elements wide.
    block.outputs();
    EXPECT_TRUE(block.guardsIntact());
    model.terminate();
  }
}

TEST_F(VnConnectBlock, TerminateOfAnyBlockEmptiesTheRegistryAndAUsedNameStartsAgain) {
  TestModel model;
  model.add(vnConnect("one", 1, 1));
  model.add(vnConnect("two", 2, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // Ended through its record and not through the model, so the second block of the model is still
  // running when its entry goes.
  model.block(0).terminate();
  EXPECT_FALSE(processRoot()->getSignalBlocks().hasItem("one"));
  EXPECT_FALSE(processRoot()->getSignalBlocks().hasItem("two")) << "every block's entry";
  EXPECT_EQ(processRoot()->getSignalBlocks().items.getCount(), 0);

  TestModel again;
  BlockRecord& block = again.add(vnConnect("two", 3, 1));
  // Without the emptied registry this start would fail with the message about a used name, as the
  // first model still holds a block called "two".
  ASSERT_TRUE(again.initialize()) << again.errorStatus();
  EXPECT_TRUE(processRoot()->getSignalBlocks().hasItem("two"));
  block.input()[0] = 6.0;
  again.step();
  EXPECT_EQ(block.output()[0], 6.0);
  // Ends the first block a second time. It waits until the second model has been checked, because
  // ending any block would clear that model's entry as well.
  model.terminate();
  again.terminate();
}

TEST_F(VnConnectBlock, EveryModeOfAOneElementSignalCopiesWithinItsPortsAndMirrors) {
  // The counter is a double because the block's parameter is one; the whole numbers 1 to 9 are
  // exact.
  for (double dataType = 1; dataType <= 9; ++dataType) {
    SCOPED_TRACE("data type " + std::to_string(dataType));
    TestModel model;
    const std::string name = "modes " + std::to_string(static_cast<int>(dataType));
    BlockRecord& block = model.add(vnConnect(name, 3, dataType));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    // Fills just the one element, with the size taken from the zero-based type; more would break
    // the guard bytes by the test's own hand.
    std::memset(block.inputBytes(0), 0x5a, static_cast<size_t>(VornTest::elementSize(static_cast<int>(dataType) - 1)));
    // Passes through split, pass-through, monitor and no function, and then back to pass-through,
    // so leaving the mode without a function is covered for each type too.
    for (Integer mode : {0, 1, 2, 3, 1}) {
      ASSERT_EQ(setField<I32>(signalBlockOf(block), "feedthrough", mode), STATUS_SUCCESS);
      model.step(2);
    }
    EXPECT_TRUE(block.guardsIntact());
    model.terminate();
  }
}

TEST_F(VnConnectBlock, AfterTerminateAWriteOfTheModeOnlyStoresIt) {
  // Driven by hand and not through TestModel, since the checks need the moment between the block's
  // own terminate and the record's, which deletes the block.
  VornTest::ModelRecord model;
  BlockRecord record(model, vnConnect("after", 3, 1));
  record.registerBlock();
  record.initializeSizes();
  record.bindStorage();
  record.initializeSampleTimes();
  record.start();
  ASSERT_EQ(record.modelError(), nullptr);
  VnConnect_sfun* block = blockOf<VnConnect_sfun>(record);
  // Fetched while the block exists: after the record's terminate there is no block left to ask for
  // it.
  SimulinkSignalBlock* signal = signalBlockOf(record);
  ASSERT_NE(signal, nullptr);
  ASSERT_EQ(setField<I32>(signal, "feedthrough", Feedthrough::DISABLED), STATUS_SUCCESS);
  // Unbinds the signal block: the slot gets updateVoid, and the pointers to the slot and to the
  // model's memory become null. The signal block outlives the VnConnect block, so a pointer it
  // kept would lead into deleted memory at the next write of the mode.
  block->terminate();
  EXPECT_EQ(functionName(loadSlot(block->updateCall)), "updateVoid");
  EXPECT_EQ(signal->ownerCallPointer, nullptr);
  EXPECT_EQ(signal->inputAddr, nullptr);
  EXPECT_EQ(signal->outputAddr, nullptr);
  record.terminate();  // the wrapper's terminate deletes the block and its slot
  EXPECT_EQ(SimulinkBlocks::blockOf(record.S()), nullptr);
  // A bound two-way block would clear this 3 on entering ENABLED. It stays because the slot
  // pointer is null, the same path as for a block made without a slot.
  typed<F64>(signal)->output = 3.0;
  EXPECT_EQ(setField<I32>(signal, "feedthrough", Feedthrough::ENABLED), STATUS_SUCCESS);
  EXPECT_EQ(signal->feedthrough, Feedthrough::ENABLED);
  EXPECT_EQ(typed<F64>(signal)->output, 3.0) << "nothing but the mode";
  EXPECT_EQ(objectAt("after"), signal) << "the block stays in the tree";
}

TEST_F(VnConnectBlock, TheFactoryMakesABlockWhoseSlotHoldsUpdateVoid) {
  Simulink::Function* made = VnConnect_sfun::createBlock();
  ASSERT_NE(made, nullptr);
  // The factory returns the general block type, so the cast checks at run time that the object is
  // a VnConnect block.
  auto* block = dynamic_cast<VnConnect_sfun*>(made);
  ASSERT_NE(block, nullptr);
  // The slot is filled from the constructor on, so output can be called before a start has made
  // any signal block.
  EXPECT_EQ(block->updateCall, SimulinkSignalBlock::getDefault());
  EXPECT_EQ(block->root, processRoot());
  EXPECT_TRUE(block->signalBlock.isEmpty());
  block->output(0);  // no signal block: updateVoid ignores the null argument
  // Deleted through the pointer type that the factory returns, as its caller knows no other.
  delete made;
}

}  // namespace
}  // namespace BlocksTest
