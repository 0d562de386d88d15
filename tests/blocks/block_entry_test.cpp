// The entry points and wrappers of the blocks: what the entry point installs, how the size
// wrapper creates and binds a block, how the model's calls reach it and how terminate ends it,
// what a failed creation or an error status does, and the hook that binds every block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/SimulinkCode.h"
#include "blocks/simulink/SimulinkHook.h"
#include "blocks/vozizadevi/VozizAdevi.h"
#include "platform/base/Memory.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/probe_blocks.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

using VornTest::BlockSpec;

BlockSpec probe() {
  BlockSpec spec;
  spec.entry = &TestProbe;
  spec.inputs = {{1, SS_DOUBLE}};
  spec.outputs = {{1, SS_DOUBLE}};
  return spec;
}

class BlockEntry : public BlockFixture {
 protected:
  // The journal is static and outlives a test; without the reset, block numbers would not start
  // again at 1 and old entries would upset the comparisons of the whole journal.
  void SetUp() override {
    BlockFixture::SetUp();
    ProbeBlock::reset();
  }
};

// Installs each entry point into a SimStruct filled with a known byte, then checks two things: the
// method table equals the expected seven pointers, and no byte around it has changed.
TEST_F(BlockEntry, TheEntryPointWritesTheSevenWrappersInOrderAndNothingElse) {
  struct Entry {
    const char* name;
    void (*entry)(SimStruct*);
    // Filled by position, so the rows must follow the member order of the table, in which
    // conditions come before start although a model calls start first.
    ssSFcnMethods wrappers;
  };
  const Entry entries[] = {
      {"VozizAdevi", &VozizAdevi,
       {&VozizAdevi_NS::mdlInitializeSizes, &VozizAdevi_NS::mdlInitializeSampleTimes,
        &VozizAdevi_NS::mdlInitializeConditions, &VozizAdevi_NS::mdlStart, &VozizAdevi_NS::mdlOutputs,
        &VozizAdevi_NS::mdlUpdate, &VozizAdevi_NS::mdlTerminate}},
      {"TestProbe", &TestProbe,
       {&TestProbe_NS::mdlInitializeSizes, &TestProbe_NS::mdlInitializeSampleTimes,
        &TestProbe_NS::mdlInitializeConditions, &TestProbe_NS::mdlStart, &TestProbe_NS::mdlOutputs,
        &TestProbe_NS::mdlUpdate, &TestProbe_NS::mdlTerminate}},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    SimStruct S;
    // A non-zero filler, so that a stray write of zeros is noticed as well.
    std::memset(&S, 0x5A, sizeof S);
    e.entry(&S);
    EXPECT_EQ(std::memcmp(&S.modelMethods.sFcn, &e.wrappers, sizeof e.wrappers), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&S);
    // The range skipped below is [from, to). It starts at modelMethods but is sized by sFcn, so it
    // covers the table only while sFcn is the first member of modelMethods.
    const size_t from = offsetof(SimStruct, modelMethods);
    const size_t to = from + sizeof S.modelMethods.sFcn;
    size_t touched = 0;
    for (size_t i = 0; i < sizeof S; ++i) {
      if ((i < from || i >= to) && bytes[i] != 0x5A) ++touched;
    }
    EXPECT_EQ(touched, 0u) << "bytes written outside the method table";
  }
}

TEST_F(BlockEntry, TheSizeWrapperKeepsTheBlockBindsItAndLeavesExactlyTwoOptionBits) {
  TestModel model;
  VornTest::BlockRecord& record = model.add(probe());
  record.registerBlock();
  // Both expected bits, 0x200000 and 0x2, are already set in this value along with many others, so
  // the result 0x200002 shows that the wrapper replaces the options; merging its bits in would
  // leave 0xFFFF0F0F.
  record.S()->sizes.options = 0xFFFF0F0Fu;  // whatever the model wrote there
  record.S()->sizes.numSampleTimes = 3;
  record.initializeSizes();
  EXPECT_EQ(record.S()->sizes.options, 0x200000u | 0x2u);
  EXPECT_EQ(record.S()->sizes.numSampleTimes, 1);
  auto* block = static_cast<Simulink::Function*>(record.S()->work.userData);
  ASSERT_NE(block, nullptr);
  auto* code = dynamic_cast<SimulinkCode*>(block->getSimulink());
  ASSERT_NE(code, nullptr) << "bound through the hook's factory";
  EXPECT_EQ(std::string(code->getPath().get()), "test_model/S-Function");
  EXPECT_EQ(ProbeBlock::journal, (std::vector<std::string>{"1:created", "1:sizes"}));
}

// The journal fixes the order across blocks: sizes and sample times block by block, then start and
// conditions block by block; in a step both outputs come before the first update; at the end each
// block is terminated and deleted before the next.
TEST_F(BlockEntry, EveryModelCallReachesItsOwnBlockAndTerminateDeletesIt) {
  TestModel model;
  model.add(probe());
  model.add(probe());
  ASSERT_TRUE(model.initialize());
  void* first = model.block(0).S()->work.userData;
  void* second = model.block(1).S()->work.userData;
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_NE(first, second);
  model.step(2);
  model.terminate();
  EXPECT_EQ(ProbeBlock::journal,
            (std::vector<std::string>{"1:created", "1:sizes", "1:sampleTimes", "2:created", "2:sizes",
                                      "2:sampleTimes", "1:start", "1:conditions", "2:start", "2:conditions",
                                      "1:output(0)", "2:output(0)", "1:update(0)", "2:update(0)", "1:output(0)",
                                      "2:output(0)", "1:update(0)", "2:update(0)", "1:terminate", "1:deleted",
                                      "2:terminate", "2:deleted"}));
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(model.block(i).S()->work.userData, nullptr);
}

// Terminate deletes the block and nulls its slot, so the other wrappers have to test that slot
// before using it. The journal length stands in for "no call", as a call that reached a probe
// would add an entry.
TEST_F(BlockEntry, AnEmptySlotGetsNoCall) {
  TestModel model;
  VornTest::BlockRecord& record = model.add(probe());
  ASSERT_TRUE(model.initialize());
  record.terminate();
  ASSERT_EQ(ProbeBlock::journal.back(), "1:deleted");
  const size_t calls = ProbeBlock::journal.size();
  // Every wrapper on the emptied slot, terminate again included: nothing happens.
  record.initializeSampleTimes();
  record.startBlock();
  record.initializeConditions();
  record.outputs(0);
  record.update(0);
  record.terminate();
  EXPECT_EQ(ProbeBlock::journal.size(), calls);
  EXPECT_EQ(record.S()->work.userData, nullptr);
}

TEST_F(BlockEntry, ABlockThatOverridesLittleGetsTheDefaults) {
  TestModel model;
  BlockSpec spec;
  spec.entry = &TestPlain;
  VornTest::BlockRecord& record = model.add(spec);
  ASSERT_TRUE(model.initialize());
  auto* block = static_cast<Simulink::Function*>(record.S()->work.userData);
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(block->getRtwEnabled());
  model.step(3);
  model.terminate();
  EXPECT_EQ(model.errorStatus(), nullptr);
  EXPECT_EQ(record.S()->work.userData, nullptr);
}

std::atomic<bool> gFailNextProbe{false};
// Arms one allocation failure. The size is tested first, so allocations of other sizes leave the
// flag set; the first one of sizeof(ProbeBlock) bytes clears it by the exchange and fails, and
// later ones succeed again.
bool failProbeAllocation(MemSize bytes) { return bytes == sizeof(ProbeBlock) && gFailNextProbe.exchange(false); }

TEST_F(BlockEntry, ABlockThatCannotBeCreatedIsReportedAndNothingIsKept) {
  TestModel model;
  VornTest::BlockRecord& record = model.add(probe());
  model.add(probe());
  gFailNextProbe = true;
  Memory::setFailureHook(&failProbeAllocation);
  const bool started = model.initialize();
  Memory::setFailureHook(nullptr);
  EXPECT_FALSE(started);
  EXPECT_EQ(model.errorStatus(), SimulinkBlocks::kCannotCreateBlock);
  EXPECT_STREQ(model.errorStatus(), "Cannot create block");
  EXPECT_EQ(record.S()->work.userData, nullptr);
  EXPECT_EQ(record.S()->sizes.options & SimulinkBlocks::kCallTerminateOnExit, 0u);
  EXPECT_TRUE(ProbeBlock::journal.empty()) << "no block, and the model called no further one";
}

// Here creation succeeds but the block has no Simulink object afterwards. The wrapper reports it
// with the same text as a failed creation and must delete the block itself, because the slot stays
// null and a later terminate would find nothing to delete.
TEST_F(BlockEntry, ABlockLeftWithoutItsSimulinkObjectIsReportedAndDeleted) {
  TestModel model;
  BlockSpec spec;
  spec.entry = &TestUnbound;
  VornTest::BlockRecord& record = model.add(spec);
  UnboundBlock::destroyed = 0;
  EXPECT_FALSE(model.initialize());
  EXPECT_EQ(model.errorStatus(), SimulinkBlocks::kCannotCreateBlock);
  EXPECT_EQ(record.S()->work.userData, nullptr);
  EXPECT_EQ(UnboundBlock::destroyed, 1);
}

TEST_F(BlockEntry, AnErrorStatusStopsTheModelAtOnce) {
  struct Case {
    const char* phase;
    std::vector<std::string> journal;  // block 1 fails in that phase
  };
  // Up to sampleTimes each block finishes before the next is created, so a failure there leaves
  // block 2 out altogether; from start on both exist and both are terminated. The failing block
  // gets its terminate too.
  const Case cases[] = {
      {"sizes", {"1:created", "1:sizes", "1:terminate", "1:deleted"}},
      {"sampleTimes", {"1:created", "1:sizes", "1:sampleTimes", "1:terminate", "1:deleted"}},
      {"start",
       {"1:created", "1:sizes", "1:sampleTimes", "2:created", "2:sizes", "2:sampleTimes", "1:start", "1:terminate",
        "1:deleted", "2:terminate", "2:deleted"}},
      {"conditions",
       {"1:created", "1:sizes", "1:sampleTimes", "2:created", "2:sizes", "2:sampleTimes", "1:start", "1:conditions",
        "1:terminate", "1:deleted", "2:terminate", "2:deleted"}},
  };
  // Static, because the status slot keeps the pointer and not a copy; EXPECT_EQ on it compares
  // addresses, where EXPECT_STREQ would compare text.
  static const char kFailure[] = "probe: the device did not answer";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    ProbeBlock::reset();
    ProbeBlock::failIn = c.phase;
    ProbeBlock::failText = kFailure;
    {
      TestModel model;
      model.add(probe());
      model.add(probe());
      EXPECT_FALSE(model.initialize());
      EXPECT_EQ(model.errorStatus(), kFailure);  // the very pointer, in the model's slot
      model.step(5);
      EXPECT_EQ(model.time(), 0.0) << "no step after a failed start-up";
    }
    EXPECT_EQ(ProbeBlock::journal, c.journal);
  }
}

TEST_F(BlockEntry, AnErrorDuringAStepEndsTheRunAfterThatStep) {
  static const char kFailure[] = "probe: lost its device";
  ProbeBlock::failIn = "output(0)";
  ProbeBlock::failText = kFailure;
  TestModel model;
  model.add(probe());
  model.add(probe());
  ASSERT_TRUE(model.initialize());
  model.step(3);
  EXPECT_EQ(model.errorStatus(), kFailure);
  EXPECT_EQ(model.time(), TestModel::kStep);
}

TEST_F(BlockEntry, TheHookKeepsItsFirstFactory) {
  // Static, so the lambdas can count without a capture and still convert to plain function
  // pointers. They are zeroed by assignment because a static keeps its value if the test is run
  // again in the same process.
  static int firstCalls;
  static int secondCalls;
  firstCalls = 0;
  secondCalls = 0;
  auto first = [](void*) -> Simulink* {
    ++firstCalls;
    return nullptr;
  };
  auto second = [](void*) -> Simulink* {
    ++secondCalls;
    return nullptr;
  };
  SimulinkHook hook;
  SimStruct S{};
  EXPECT_EQ(hook.getSimulinkInterface(&S), nullptr) << "no factory yet";
  hook.initialize(first);
  hook.initialize(second);
  EXPECT_TRUE(hook.initialized);
  (void)hook.getSimulinkInterface(&S);
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 0);

  // The process's hook: the first block's size call installed the adaptor's factory, which a
  // later factory does not replace.
  TestModel model;
  model.add(probe());
  ASSERT_TRUE(model.initialize());
  EXPECT_EQ(&SimulinkHook::get(), &g_simulinkHook);
  EXPECT_EQ(g_simulinkHook.getSimulinkFunc, &getSimulinkInterface);
  g_simulinkHook.initialize(second);
  EXPECT_EQ(g_simulinkHook.getSimulinkFunc, &getSimulinkInterface);
  // A fresh model shows the effect and not just the stored pointer: its block must still be bound
  // to a SimulinkCode, and the second factory must not have been called.
  TestModel later;
  VornTest::BlockRecord& record = later.add(probe());
  ASSERT_TRUE(later.initialize());
  auto* block = static_cast<Simulink::Function*>(record.S()->work.userData);
  EXPECT_NE(dynamic_cast<SimulinkCode*>(block->getSimulink()), nullptr);
  EXPECT_EQ(secondCalls, 0);
}

TEST_F(BlockEntry, DeletingABlockLeavesItsSimulinkObjectAlive) {
  TestModel model;
  VornTest::BlockRecord& record = model.add(probe());
  ASSERT_TRUE(model.initialize());
  // Fetched while the block is alive, as terminate empties the slot. The object does not belong to
  // the block, so deleting the block must leave this pointer valid.
  Simulink* simulink = static_cast<Simulink::Function*>(record.S()->work.userData)->getSimulink();
  model.terminate();
  ASSERT_EQ(ProbeBlock::journal.back(), "1:deleted");
  // Still usable (the address sanitizer would see a freed one).
  EXPECT_EQ(std::string(simulink->getPath().get()), "test_model/S-Function");
  EXPECT_EQ(simulink->getInputPortCount(), 1);
  EXPECT_EQ(simulink->getOutputPortWidth(0), 1);
}

}  // namespace
}  // namespace BlocksTest
