// The VnJXR block over the simulated network "JXR/JXR": modes and size codes, the node ids of
// configuration blocks, every first-step failure with its message, the relay bytes of each mode
// with the entry's zero fill and "max_relay", the one update per step by the last relay block,
// one open and one close per block, the deferred work every step, and the bounds of narrow
// ports, short entries, bad relay indexes and short node lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "blocks/jxr/VnJXR.h"
#include "blocks/simulink/SimulinkCode.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "infrastructure/processing/Board.h"
#include "tests/blocks/devices_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"

namespace DevicesTest {
namespace {

using BlocksTest::BoundBlock;
using BlocksTest::RecordingSimulink;
using BlocksTest::ScopedEnv;
using BlocksTest::TestModel;
using VornTest::BlockRecord;
// One byte list per relay entry, the shape of both "relays" and "applied" of a board; index 0 is
// relay 1.
typedef List<List<Byte>> Relays;
typedef List<Link<Vorn::Board>> Devices;

// NaN equals no mode and no size code, so it shows which branch the block takes when every
// comparison fails.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A block of mode 0: no ports, the number of ids in the second parameter and the ids themselves in
// the third. The count is given apart from the list so that a case can make the two disagree, such
// as 10 for a list of three.
VornTest::BlockSpec configuration(double count, const std::vector<double>& ids) {
  VornTest::BlockSpec spec;
  spec.entry = &VnJXR;
  spec.name = "VnJXR";
  spec.path = "test_model/VnJXR config";
  spec.parameters = {BlockRecord::real(0.0), BlockRecord::real(count), BlockRecord::list(ids), BlockRecord::real(0.0)};
  return spec;
}

// The width the block gives its ports for a size code.
int widthOf(double sizeCode) {
  // Truncating first makes 1.9 count as 1 and give 8. NaN and -1 match neither code and fall
  // through to width 1.
  const double code = std::trunc(sizeCode);
  return code == 1.0 ? 8 : code == 2.0 ? 16 : 1;
}

// A block that moves bytes of one relay entry. The relay number counts from 1, and both ports,
// where present, get the same width.
VornTest::BlockSpec relayBlock(double mode, double sizeCode, double node, double relay) {
  VornTest::BlockSpec spec;
  spec.entry = &VnJXR;
  spec.name = "VnJXR";
  spec.path = "test_model/VnJXR relay";
  spec.parameters = {BlockRecord::real(mode), BlockRecord::real(sizeCode), BlockRecord::real(node),
                     BlockRecord::real(relay)};
  const int width = widthOf(sizeCode);
  // Mode 1 has only the input and mode 2 only the output. Every other value gets both ports, NaN
  // included, because it differs from 2.0 and from 1.0.
  if (mode != 2.0) spec.inputs = {{width, SS_DOUBLE}};
  if (mode != 1.0) spec.outputs = {{width, SS_DOUBLE}};
  return spec;
}

// The bytes are widened to int so that they compare with plain number lists and a failed check
// prints them as numbers.
std::vector<int> bytesOf(const List<Byte>& entry) {
  std::vector<int> bytes;
  for (Integer i = 0; i < entry.getCount(); ++i) bytes.push_back(entry[i]);
  return bytes;
}

// Reads the driver's and the boards' state through their named fields, so a test can check what a
// block left there and also change it between two block outputs.
class JxrBlock : public DevicesFixture {
 protected:
  void TearDown() override {
    DevicesFixture::TearDown();
    VnJXR_sfun::blocks = 0;  // never decremented by the blocks: each test counts from 0
  }
  Service* driver() const { return service("JXR/JXR"); }
  // The EBC board with that node id; null when the driver has none.
  Vorn::Board* ebc(int id) const {
    Devices* const devices = field<Devices>(driver(), "devices");
    for (Integer i = 0; devices != nullptr && i < devices->getCount(); ++i) {
      Vorn::Board* const board = (*devices)[i].edit();
      if (board != nullptr && *field<I32>(board, "id") == id) return board;
    }
    return nullptr;
  }
  // The board is dereferenced without a check, so this may be called only once the driver has been
  // opened and holds a board of that id. Relay 1 is element 0.
  List<Byte>& entry(int id, int relay) { return (*field<Relays>(ebc(id), "relays"))[relay - 1]; }
  // Copies the driver's id list into a vector for comparison. A missing field gives an empty
  // vector, the same as an empty list.
  std::vector<unsigned> ids() const {
    const List<U32>* const list = field<List<U32>>(driver(), "ids");
    std::vector<unsigned> values;
    for (Integer i = 0; list != nullptr && i < list->getCount(); ++i) values.push_back((*list)[i]);
    return values;
  }
};

// ---- modes and size codes ----

TEST_F(JxrBlock, TheModeIsComparedExactlyAndTheSizeCodeTruncated) {
  struct Case {
    double mode;
    double sizeCode;
    // The calls expected after all four parameters are read. Rows of mode 0 leave it empty, since
    // their expectation is built in the loop.
    Strings calls;
  };
  const Case cases[] = {
      {0.0, 1.0, {}},
      {-0.0, 2.0, {}},
      {1.0, 1.0, {"setInputPortCount(1)", "setOutputPortCount(0)", "setInputPortWidth(0, 8)", "setInheritedSampleTime()"}},
      {1.0, 1.9, {"setInputPortCount(1)", "setOutputPortCount(0)", "setInputPortWidth(0, 8)", "setInheritedSampleTime()"}},
      {2.0, 2.0, {"setInputPortCount(0)", "setOutputPortCount(1)", "setOutputPortWidth(0, 16)", "setInheritedSampleTime()"}},
      {2.0, 3.0, {"setInputPortCount(0)", "setOutputPortCount(1)", "setOutputPortWidth(0, 1)", "setInheritedSampleTime()"}},
      {3.0, 0.0,
       {"setInputPortCount(1)", "setOutputPortCount(1)", "setInputPortWidth(0, 1)", "setOutputPortWidth(0, 1)",
        "setInheritedSampleTime()"}},
      {kNaN, 2.5,
       {"setInputPortCount(1)", "setOutputPortCount(1)", "setInputPortWidth(0, 16)", "setOutputPortWidth(0, 16)",
        "setInheritedSampleTime()"}},
      {1.5, -1.0,
       {"setInputPortCount(1)", "setOutputPortCount(1)", "setInputPortWidth(0, 1)", "setOutputPortWidth(0, 1)",
        "setInheritedSampleTime()"}},
      {0.9999999, kNaN,
       {"setInputPortCount(1)", "setOutputPortCount(1)", "setInputPortWidth(0, 1)", "setOutputPortWidth(0, 1)",
        "setInheritedSampleTime()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", size code " + std::to_string(c.sizeCode));
    VornTest::ModelRecord model;
    BlockRecord record(model, relayBlock(c.mode, c.sizeCode, 5, 1));
    SimulinkCode code(record.S());
    RecordingSimulink recording(&code);
    BoundBlock<VnJXR_sfun> jxr;
    // Bound to the recorder, the block has its calls compared as one ordered list, so an extra,
    // missing or moved call fails the row.
    jxr.bind(&recording);
    jxr.initializeSizes();
    jxr.initializeSampleTimes();
    // The mode and the second parameter are read before the block knows its kind; what follows
    // depends on the mode.
    Strings expected = {"setParameterCount(4)", "getParameter(0)", "getParameter(1)"};
    // -0.0 equals 0.0, so the second row takes this branch too. The second parameter is then read
    // again, this time as the count of ids.
    if (c.mode == 0.0) {
      // No ports; the count and the node list, then a continuous sample time.
      expected.insert(expected.end(), {"setInputPortCount(0)", "setOutputPortCount(0)", "getParameter(1)",
                                       "getListParameter(2)", "setContinuousSampleTime()"});
    } else {
      expected.insert(expected.end(), {"getParameter(2)", "getParameter(3)"});
      expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    }
    EXPECT_EQ(recording.calls(), expected);
    // The size is set for mode 0 as well, from the same parameter that serves there as the count:
    // a count of 1 leaves a size of 8.
    EXPECT_EQ(jxr.size, widthOf(c.sizeCode));
  }
}

TEST_F(JxrBlock, ARefusedParameterCountStopsTheBlockWithoutAMessage) {
  RecordingSimulink recording;
  recording.setParameterCountResult(STATUS_FAILURE);
  BoundBlock<VnJXR_sfun> jxr;
  jxr.bind(&recording);
  jxr.initializeSizes();
  // The later phases are called on a block whose size set-up was refused. They must return without
  // touching the simulation, so the one recorded call stays the only one.
  jxr.initializeConditions();
  jxr.output(0);
  jxr.terminate();
  EXPECT_EQ(recording.calls(), (Strings{"setParameterCount(4)"}));
  EXPECT_EQ(VnJXR_sfun::blocks, 0);
}

// ---- configuration blocks ----

TEST_F(JxrBlock, AConfigurationBlockAppendsItsNodeIdsUpToTheFirstZero) {
  struct Case {
    double count;
    std::vector<double> list;
    std::vector<unsigned> ids;
  };
  // The count is truncated (3.9 reads three ids), and zero or a negative count reads none. In the
  // last row 12.9 becomes 12 and -1 wraps to 4294967295, while 4294967297 lies beyond 32 bits and
  // becomes 0, not 1. That 0 is still appended, so the end of the list is recognised by the value
  // as given, not by the converted id.
  const Case cases[] = {
      {4, {5, 7, 0, 9}, {5, 7}},
      {2, {5, 7, 9}, {5, 7}},
      {3.9, {5, 7, 9, 11}, {5, 7, 9}},
      {0, {5, 7}, {}},
      {-3, {5, 7}, {}},
      {10, {5, 7, 9}, {5, 7, 9}},  // the list is read no further than its own length
      {1, {}, {}},
      {3, {12.9, -1, 4294967297.0}, {12, 4294967295u, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count) + ", " + std::to_string(c.list.size()) + " values");
    TestModel model;
    model.add(configuration(c.count, c.list));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    EXPECT_EQ(ids(), c.ids);
    EXPECT_EQ(VnJXR_sfun::blocks, 0) << "a configuration block is not counted";
  }
}

// With no relay block in the model there is no last one to do the update, so each configuration
// block updates in each step. The first step gives open and update per block, the second only the
// two updates.
TEST_F(JxrBlock, ConfigurationBlocksAloneEachOpenUpdateAndClose) {
  TestModel model;
  model.add(configuration(1, {5}));
  model.add(configuration(1, {6}));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_EQ(ids(), (std::vector<unsigned>{5, 6}));
  model.step(2);
  EXPECT_EQ(model.errorStatus(), nullptr);
  EXPECT_EQ(newCalls("JXR/JXR"), (Strings{"open", "update", "open", "update", "update", "update"}));
  model.terminate();
  EXPECT_EQ(newCalls("JXR/JXR"), (Strings{"close", "close"}));
  EXPECT_TRUE(ids().empty()) << "the run's ids went with its last close";
}

// ---- the first step's failures ----

TEST_F(JxrBlock, EachFirstStepFailureGivesItsMessage) {
  struct Case {
    const char* what;
    std::vector<double> ids;  // of one configuration block; none when empty
    std::vector<double> more;  // of a second one
    std::vector<unsigned> unreachable;
    double node;
    double relay;
    // The value of RESET_IO_MISSING for the row; null leaves it unset.
    const char* reset;
    const char* message;  // null: the block runs
  };
  // Indexes 16 and 17 mark the edge: a board has 16 relay entries. The "on" row runs where the
  // "ON" row fails, so the variable is compared with regard to case. A board that did not connect
  // gives the same message as an id that was not configured, because it is missing from the
  // devices either way.
  const Case cases[] = {
      {"two EBC with one id", {5, 6}, {5}, {}, 5, 1, nullptr, "You have two ebc with the same node id on your network"},
      {"no id at all", {}, {}, {}, 5, 1, nullptr, "empty id list"},
      {"no EBC connected", {5}, {}, {5}, 5, 1, nullptr, "Empty ebc list"},
      {"no EBC of the node id", {5, 6}, {}, {}, 7, 1, nullptr, "No ebc with this node id"},
      {"the node id's EBC did not connect", {5, 6}, {}, {6}, 6, 1, nullptr, "No ebc with this node id"},
      {"one EBC did not connect, RESET_IO_MISSING=ON", {5, 6}, {}, {6}, 5, 1, "ON",
       "At least one of the requested ebc failed to connect"},
      {"one EBC did not connect, RESET_IO_MISSING=on", {5, 6}, {}, {6}, 5, 1, "on", nullptr},
      {"one EBC did not connect, RESET_IO_MISSING unset", {5, 6}, {}, {6}, 5, 1, nullptr, nullptr},
      {"relay index 0", {5}, {}, {}, 5, 0, nullptr, "No relay entry with this index"},
      {"relay index -1", {5}, {}, {}, 5, -1, nullptr, "No relay entry with this index"},
      {"relay index past the entries", {5}, {}, {}, 5, 17, nullptr, "No relay entry with this index"},
      {"the last relay index", {5}, {}, {}, 5, 16, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv reset("RESET_IO_MISSING", c.reset);
    // The driver outlives each row's model, so the ids left by the row before are cleared first.
    List<U32>* const unreachable = field<List<U32>>(driver(), "unreachable");
    unreachable->clear();
    for (unsigned id : c.unreachable) unreachable->pushBackItem(id);
    {
      // The inner scope destroys the model before the calls are counted below. No row calls
      // terminate itself, so the closes have to come from the model's end.
      TestModel model;
      // The count matches the list length here. An empty list adds no block at all, which is how a
      // row gets a driver without ids.
      if (!c.ids.empty()) model.add(configuration(static_cast<double>(c.ids.size()), c.ids));
      if (!c.more.empty()) model.add(configuration(static_cast<double>(c.more.size()), c.more));
      BlockRecord& relay = model.add(relayBlock(1, 1, c.node, c.relay));
      ASSERT_TRUE(model.initialize()) << model.errorStatus();
      model.step(2);
      if (c.message == nullptr) {
        EXPECT_EQ(model.errorStatus(), nullptr);
      } else {
        ASSERT_NE(model.errorStatus(), nullptr);
        EXPECT_STREQ(model.errorStatus(), c.message);
      }
      EXPECT_TRUE(relay.guardsIntact());
    }
    // Every block that found the driver closed it once, failed or not.
    const Strings calls = newCalls("JXR/JXR");
    // Only the totals are compared, because the number of blocks, and so of opens, differs from
    // row to row.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), std::count(calls.begin(), calls.end(), "open"));
    EXPECT_EQ(*field<U32>(driver(), "opened"), 0u);
    // The count is static and the blocks do not lower it. Left at 1, it would make the next row's
    // only relay block one of two.
    VnJXR_sfun::blocks = 0;
  }
  field<List<U32>>(driver(), "unreachable")->clear();
}

TEST_F(JxrBlock, WithoutItsDriverABlockStopsTheModelAndIsNotCounted) {
  // The fixture's root is let go before the new one is initialised. The new root's one service is
  // null, so the block's search for its driver finds nothing.
  OwnServiceRoot::gService = nullptr;
  mRoot = nullptr;
  (void)BlockRoot::release();
  mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<OwnServiceRoot>>();
  ASSERT_TRUE(mRoot);
  // Both kinds of block need the driver, so each is tried alone in a model of its own. The relay
  // block must not raise the count when it fails.
  for (double mode : {0.0, 1.0}) {
    TestModel model;
    model.add(mode == 0.0 ? configuration(1, {5}) : relayBlock(mode, 1, 5, 1));
    EXPECT_FALSE(model.initialize());
    EXPECT_STREQ(model.errorStatus(), "initialization FAILURE");
    EXPECT_EQ(VnJXR_sfun::blocks, 0);
  }
}

TEST_F(JxrBlock, AnEmptyLinkInTheDevicesNamesNoEbc) {
  for (bool boardAfterIt : {true, false}) {
    SCOPED_TRACE(boardAfterIt ? "an empty link before the board" : "only an empty link");
    {
      TestModel model;
      BlockRecord& config = model.add(configuration(1, {5}));
      BlockRecord& relay = model.add(relayBlock(2, 1, 5, 1));
      ASSERT_TRUE(model.initialize()) << model.errorStatus();
      // The configuration block's first output opens the driver, which fills the devices. The list
      // can then be altered before the relay block looks for its board in its own first output.
      config.outputs();
      Devices* const devices = field<Devices>(driver(), "devices");
      ASSERT_EQ(devices->getCount(), 1);
      // Emptying the list first leaves just the empty link; otherwise the link goes in front of
      // the board, and the search has to pass over it to find id 5.
      if (!boardAfterIt) *devices = Devices();
      devices->insertItems(devices->getBegin(), Link<Vorn::Board>(), 1);
      relay.outputs();
      if (boardAfterIt) {
        EXPECT_EQ(model.errorStatus(), nullptr);
        // Width 8, and the board's entry was empty, so the zero fill is what appears.
        EXPECT_EQ(relay.outputValues(0), std::vector<double>(8, 0.0));
      } else {
        EXPECT_STREQ(model.errorStatus(), "No ebc with this node id");
      }
    }
    VnJXR_sfun::blocks = 0;
  }
}

// ---- relay bytes ----

TEST_F(JxrBlock, RelayBytesMoveByModeAndBothShowsTheBytesFromBeforeTheInput) {
  TestModel model;
  model.add(configuration(2, {5, 9}));
  BlockRecord& input = model.add(relayBlock(1, 1, 5, 2));
  BlockRecord& status = model.add(relayBlock(2, 1, 5, 2));
  // Mode 3 on a different board, so that its bytes cannot mix with those of the first two blocks.
  BlockRecord& both = model.add(relayBlock(3, 1, 9, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // Values are truncated toward zero and keep their low 8 bits: 256 gives 0, -1 gives 255, -255
  // gives 1. NaN gives 0. So does -2147483649, one below the signed 32-bit range, although its low
  // byte would be 255.
  const double values[8] = {1.7, 256, -1, kNaN, 255.9, -255, 4294967295.0, -2147483649.0};
  for (int i = 0; i < 8; ++i) input.input()[i] = values[i];
  for (int i = 0; i < 8; ++i) both.input()[i] = 10 + i;
  model.step();
  ASSERT_EQ(model.errorStatus(), nullptr);
  const std::vector<int> converted = {1, 0, 255, 0, 255, 1, 255, 0};
  EXPECT_EQ(bytesOf(entry(5, 2)), converted);
  EXPECT_EQ(status.outputValues(0), (std::vector<double>{1, 0, 255, 0, 255, 1, 255, 0}))
      << "the status block comes after the input block in the step";
  EXPECT_EQ(both.outputValues(0), std::vector<double>(8, 0.0)) << "the new entry's zeros, before the input";
  EXPECT_EQ(bytesOf(entry(9, 1)), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17}));
  for (int i = 0; i < 8; ++i) both.input()[i] = 20 + i;
  model.step();
  // The output is written before the input is stored, so it shows the input of the step before.
  EXPECT_EQ(both.outputValues(0), (std::vector<double>{10, 11, 12, 13, 14, 15, 16, 17}));
  EXPECT_EQ(bytesOf(entry(9, 1)), (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27}));
}

TEST_F(JxrBlock, MaxRelayIsOnlyRaisedAndOnlyEmptyEntriesAreZeroFilled) {
  TestModel model;
  BlockRecord& config = model.add(configuration(1, {5}));
  BlockRecord& low = model.add(relayBlock(2, 1, 5, 3));
  BlockRecord& high = model.add(relayBlock(2, 2, 5, 7));
  BlockRecord& kept = model.add(relayBlock(2, 3, 5, 4));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  config.outputs();  // opens: the boards are there from now on
  Vorn::Board* const board = ebc(5);
  ASSERT_NE(board, nullptr);
  *field<U32>(board, "max_relay") = 5;
  entry(5, 4).pushBackItem(Byte(42));
  entry(5, 4).pushBackItem(Byte(43));
  // The field starts at 5: relay 3 leaves it, relay 7 raises it to 7 and relay 4 leaves it again.
  // The order matters, since it shows a lower relay both before and after the raise.
  low.outputs();
  EXPECT_EQ(*field<U32>(board, "max_relay"), 5u);
  high.outputs();
  EXPECT_EQ(*field<U32>(board, "max_relay"), 7u);
  kept.outputs();
  EXPECT_EQ(*field<U32>(board, "max_relay"), 7u);
  EXPECT_EQ(bytesOf(entry(5, 3)), std::vector<int>(8, 0));
  EXPECT_EQ(bytesOf(entry(5, 7)), std::vector<int>(16, 0));
  EXPECT_EQ(bytesOf(entry(5, 4)), (std::vector<int>{42, 43})) << "an entry with bytes keeps them";
  // Size code 3 gives width 1, so only the first of the two bytes is shown.
  EXPECT_EQ(kept.outputValues(0), (std::vector<double>{42}));
  EXPECT_EQ(model.errorStatus(), nullptr);
}

TEST_F(JxrBlock, OnlyTheLastRelayBlockUpdatesAndTheDeviceGetsEveryBlocksBytesOfTheStep) {
  TestModel model;
  BlockRecord& config = model.add(configuration(1, {5}));
  BlockRecord& a = model.add(relayBlock(1, 1, 5, 1));
  BlockRecord& b = model.add(relayBlock(1, 1, 5, 2));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // Counted during initialisation, so every relay block is known before the first output runs and
  // the last one can be told from the others. The configuration block is not among them.
  EXPECT_EQ(VnJXR_sfun::blocks, 2);
  std::vector<int> ran;
  for (int step = 0; step < 3; ++step) {
    for (int i = 0; i < 8; ++i) {
      a.input()[i] = step * 10 + i;
      b.input()[i] = 100 + step * 10 + i;
    }
    // Work queued before each block's output runs in that output.
    int id = step * 3;
    for (BlockRecord* block : {&config, &a, &b}) {
      ASSERT_EQ(delegates().addItem(new NotingDelegate(ran, id)), STATUS_SUCCESS);
      block->outputs();
      EXPECT_EQ(ran.back(), id++);
    }
    // In the first step each block opens the driver and only the last one updates. The
    // configuration block does not update here, unlike in a model without relay blocks.
    EXPECT_EQ(newCalls("JXR/JXR"), step == 0 ? (Strings{"open", "open", "open", "update"}) : (Strings{"update"}));
    // The bytes as they stood at the update. The first block's are the new ones of this step
    // because its output ran before the last block's update.
    const Relays& applied = *field<Relays>(ebc(5), "applied");
    EXPECT_EQ(bytesOf(applied[0]), (std::vector<int>{step * 10, step * 10 + 1, step * 10 + 2, step * 10 + 3,
                                                     step * 10 + 4, step * 10 + 5, step * 10 + 6, step * 10 + 7}));
    // At most 100 + 20 + 7 = 127, so no value here wraps at 256.
    EXPECT_EQ(bytesOf(applied[1])[7], 100 + step * 10 + 7);
  }
  EXPECT_EQ(ran.size(), 9u);
  EXPECT_EQ(*field<U64>(driver(), "updates"), 3u);
  model.terminate();
  EXPECT_EQ(newCalls("JXR/JXR"), (Strings{"close", "close", "close"}));
}

// ---- bounds: narrow ports, short entries, short lists ----

TEST_F(JxrBlock, NarrowPortsAndShortEntriesAreNeverPassed) {
  TestModel model;
  model.add(configuration(1, {5}));
  BlockRecord& one = model.add(relayBlock(1, 3, 5, 1));       // size 1, relay input
  BlockRecord& shortInput = model.add(relayBlock(1, 1, 5, 2));  // size 8 on an entry of 2 bytes
  BlockRecord& wide = model.add(relayBlock(1, 2, 5, 3));       // size 16: 8 bytes move
  BlockRecord& shortShow = model.add(relayBlock(2, 2, 5, 4));   // shows 3 bytes of 16
  BlockRecord& shortBoth = model.add(relayBlock(3, 1, 5, 5));   // both over 1 byte of 8
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // Block 0 is the configuration block; its output opens the driver, so the entries can be given
  // bytes before any relay block runs.
  model.block(0).outputs();
  // An entry that already has bytes is not zero-filled to the block's size. It stays at 2 bytes,
  // and only 2 of the 8 input elements fit.
  entry(5, 2).pushBackItems(Byte(7), 2);
  entry(5, 4).pushBackItems(Byte(9), 3);
  entry(5, 5).pushBackItem(Byte(3));
  for (BlockRecord* block : {&one, &shortInput, &wide, &shortBoth}) {
    const int width = block->inputWidth(0);
    for (int i = 0; i < width; ++i) block->input()[i] = 60 + i;
  }
  // -1 cannot come from a byte, so an element that still holds it was not written.
  for (int i = 0; i < 16; ++i) shortShow.output()[i] = -1;
  shortBoth.output()[0] = -1;
  // For the block with both ports, the old byte 3 goes to the output before 60 replaces it in the
  // entry.
  for (BlockRecord* block : {&one, &shortInput, &wide, &shortShow, &shortBoth}) block->outputs();
  ASSERT_EQ(model.errorStatus(), nullptr);
  EXPECT_EQ(bytesOf(entry(5, 1)), (std::vector<int>{60}));
  EXPECT_EQ(bytesOf(entry(5, 2)), (std::vector<int>{60, 61}));
  EXPECT_EQ(bytesOf(entry(5, 3)), (std::vector<int>{60, 61, 62, 63, 64, 65, 66, 67, 0, 0, 0, 0, 0, 0, 0, 0}))
      << "elements 8 to 15 are not transferred";
  std::vector<double> shown(16, -1.0);
  // Three bytes in the entry give three written elements; the other 13 keep their -1.
  shown[0] = shown[1] = shown[2] = 9;
  EXPECT_EQ(shortShow.outputValues(0), shown);
  EXPECT_EQ(shortBoth.output()[0], 3.0);
  EXPECT_EQ(bytesOf(entry(5, 5)), (std::vector<int>{60}));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(model.block(static_cast<size_t>(i)).guardsIntact()) << i;
}

}  // namespace
}  // namespace DevicesTest
