// The VnPickeringBattSim block over the simulated driver "Pickering-41-752/Driver": its ports
// and the board-open record, the stopping board error codes, the set-points sent only on a
// change (swapped channels included), the read-backs with the count of "channelError", the
// deferred work, and a missing driver, board or field.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blocks/battsim/VnPickeringBattSim.h"
#include "blocks/simulink/SimulinkCode.h"
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Driver.h"
#include "tests/blocks/devices_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"

namespace DevicesTest {
namespace {

using BlocksTest::BoundBlock;
using BlocksTest::RecordingSimulink;
using BlocksTest::TestModel;
using VornTest::BlockRecord;
typedef List<Link<Vorn::Board>> Boards;
typedef std::vector<double> Values;

const char* const kDriver = "Pickering-41-752/Driver";

// The slot is the first parameter and the bus the second, while the driver records openBoard with
// the bus first: battSim(3.9, 1.2) shows up as openBoard(1,3). Each input port is six wide, one
// element per channel.
VornTest::BlockSpec battSim(double slot, double bus) {
  VornTest::BlockSpec spec;
  spec.entry = &VnPickeringBattSim;
  spec.name = "VnPickeringBattSim";
  spec.path = "test_model/VnPickeringBattSim";
  spec.parameters = {BlockRecord::real(slot), BlockRecord::real(bus)};
  spec.inputs = {{6, SS_DOUBLE}, {6, SS_DOUBLE}, {6, SS_DOUBLE}};
  spec.outputs = {{1, SS_DOUBLE}, {1, SS_DOUBLE}, {6, SS_DOUBLE}};
  return spec;
}

// Widening to double lets U32 and F64 lists be compared with Values by exact equality, since a
// double holds every 32-bit integer without rounding.
template <class T>
std::vector<double> valuesOf(const List<T>& list) {
  std::vector<double> values;
  for (Integer i = 0; i < list.getCount(); ++i) values.push_back(static_cast<double>(list[i]));
  return values;
}

template <class T>
void fill(List<T>& list, T value) {
  for (Integer i = 0; i < list.getCount(); ++i) list[i] = value;
}

void setInputs(BlockRecord& block, const Values& voltages, const Values& currents, const Values& enables) {
  for (int i = 0; i < 6; ++i) {
    block.input(0)[i] = voltages[static_cast<size_t>(i)];
    block.input(1)[i] = currents[static_cast<size_t>(i)];
    block.input(2)[i] = enables[static_cast<size_t>(i)];
  }
}

const Values kVoltages = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
const Values kCurrents = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
const Values kEnables = {1, 0, 1, 0, 1, 1};

class BattSimBlock : public DevicesFixture {
 protected:
  Service* driver() const { return service(kDriver); }
  // Null while the driver has no board at that index, as before the first step, when none is open
  // yet. The helpers below dereference the result unchecked, so a test must run a step before it
  // uses them.
  Vorn::Board* board(size_t index = 0) const {
    Boards* const boards = field<Boards>(driver(), "boards");
    return boards != nullptr && index < static_cast<size_t>(boards->getCount()) ? (*boards)[static_cast<int>(index)].edit()
                                                                              : nullptr;
  }
  List<F64>& list(const char* name) { return *field<List<F64>>(board(), name); }
  U64 updates() { return *field<U64>(board(), "updates"); }
  // Writes a sentinel into the three set-point lists: a list the block writes loses it.
  void markSetPoints() {
    fill(list("in_voltage"), -99.0);
    fill(list("in_current"), -99.0);
    fill(list("in_enable"), -99.0);
  }
  // Vector equality is exact, which is right for values passed through without arithmetic, but it
  // takes -0.0 and 0.0 as equal; the sign of a zero needs a check of its own.
  bool setPointsAre(const Values& voltages, const Values& currents, const Values& enables) {
    return valuesOf(list("in_voltage")) == voltages && valuesOf(list("in_current")) == currents &&
           valuesOf(list("in_enable")) == enables;
  }
};

// First the block class is driven by hand against a recording Simulink, which gives the exact
// order of its size and sample-time calls; then two blocks run in a model, which shows when their
// boards open.
TEST_F(BattSimBlock, DeclaresItsPortsAndOpensItsBoardAtTheTruncatedBusAndSlot) {
  VornTest::ModelRecord model;
  BlockRecord record(model, battSim(3.9, 1.2));
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  BoundBlock<VnPickeringBattSim_sfun> block;
  block.bind(&recording);
  block.initializeSizes();
  block.initializeSampleTimes();
  EXPECT_EQ(recording.calls(),
            (Strings{"setParameterCount(2)", "getParameter(0)", "getParameter(1)", "setInputPortCount(3)",
                     "setInputPortWidth(0, 6)", "setInputPortWidth(1, 6)", "setInputPortWidth(2, 6)",
                     "setOutputPortCount(3)", "setOutputPortWidth(0, 1)", "setOutputPortWidth(1, 1)",
                     "setOutputPortWidth(2, 6)", "setInheritedSampleTime()"}));
  EXPECT_EQ(block.SlotID, 3);
  EXPECT_EQ(block.BusID, 1);

  TestModel run;
  run.add(battSim(3.9, 1.2));
  // Truncation goes towards zero: -2.7 gives slot -2, where rounding down would give -3, and 0.5
  // gives bus 0.
  run.add(battSim(-2.7, 0.5));
  ASSERT_TRUE(run.initialize()) << run.errorStatus();
  EXPECT_TRUE(newCalls(kDriver).empty()) << "the boards wait for the first step";
  run.step(3);
  EXPECT_EQ(newCalls(kDriver), (Strings{"openBoard(1,3)", "openBoard(0,-2)"}));
  EXPECT_EQ(*field<I32>(board(0), "busid"), 1);
  EXPECT_EQ(*field<I32>(board(0), "slotid"), 3);
  EXPECT_EQ(*field<I32>(board(1), "slotid"), -2);
  EXPECT_EQ(*field<U64>(board(1), "updates"), 3u);
  run.terminate();
  EXPECT_EQ(newCalls(kDriver), (Strings{"close", "close"})) << "one close per block";
}

// Runs one step to get a board, then sets its boardError by hand before each further step. A
// stopping code must still reach output 1 but suppress everything after it; the other codes listed
// let the step run through.
TEST_F(BattSimBlock, AStoppingErrorCodeEndsTheStepAfterShowingIt) {
  TestModel model;
  BlockRecord& block = model.add(battSim(1, 1));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  setInputs(block, kVoltages, kCurrents, kEnables);
  model.step();
  ASSERT_EQ(updates(), 1u);
  *field<bool>(board(), "interlockStatus") = true;
  fill(*field<List<U32>>(board(), "channelError"), 77u);
  const U32 stopping[] = {1, 2, 3, 12, 13, 14, 15, 16, 34, 44};
  // Neighbours of the stopping codes, to pin the edges: 4 follows 3, 11 and 17 enclose 12 to 16,
  // 33 and 35 enclose 34, 43 and 45 enclose 44. The last is the largest U32, which a signed
  // conversion would show as -1.
  const U32 running[] = {0, 4, 11, 17, 33, 35, 43, 45, 4294967295u};
  U64 expectedUpdates = 1;
  for (U32 code : stopping) {
    SCOPED_TRACE(code);
    *field<U32>(board(), "boardError") = code;
    block.output(0)[0] = -5;
    for (int k = 0; k < 6; ++k) block.output(2)[k] = -5;
    markSetPoints();
    setInputs(block, kCurrents, kEnables, kVoltages);  // a change that is not sent
    model.step();
    EXPECT_EQ(block.output(1)[0], static_cast<double>(code));
    EXPECT_EQ(block.output(0)[0], -5.0) << "outputs 0 and 2 keep their values";
    EXPECT_EQ(block.outputValues(2), Values(6, -5.0));
    EXPECT_EQ(updates(), expectedUpdates) << "no update";
    EXPECT_TRUE(setPointsAre(Values(6, -99.0), Values(6, -99.0), Values(6, -99.0))) << "no transfer";
    setInputs(block, kVoltages, kCurrents, kEnables);
  }
  // Code 0 comes straight after 44, so its pass also shows that a stop is not latched: the next
  // step with a running code works normally again.
  for (U32 code : running) {
    SCOPED_TRACE(code);
    *field<U32>(board(), "boardError") = code;
    block.output(0)[0] = -5;
    model.step();
    EXPECT_EQ(block.output(1)[0], static_cast<double>(code));
    EXPECT_EQ(block.output(0)[0], 1.0);
    EXPECT_EQ(block.outputValues(2), Values(6, 77.0));
    EXPECT_EQ(updates(), ++expectedUpdates);
  }
  EXPECT_EQ(model.errorStatus(), nullptr) << "a stopping code is no error";
}

// The -99 markers make a write visible: after an unchanged step they must all still be there,
// after a changed one they must all be gone, even in the lists whose own input stayed the same.
TEST_F(BattSimBlock, SetPointsAreSentOnlyWhenAnInputChangesAndThenAllThree) {
  TestModel model;
  BlockRecord& block = model.add(battSim(0, 0));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  // The first step sends even inputs equal to the zeroed regions.
  setInputs(block, Values(6, 0.0), Values(6, 0.0), Values(6, 0.0));
  model.step();
  markSetPoints();
  model.step();
  EXPECT_TRUE(setPointsAre(Values(6, -99.0), Values(6, -99.0), Values(6, -99.0))) << "unchanged: nothing written";
  fill(list("in_voltage"), 0.0);
  fill(list("in_current"), 0.0);
  fill(list("in_enable"), 0.0);
  model.step();  // (the lists hold what was sent again)

  setInputs(block, kVoltages, kCurrents, kEnables);
  model.step();
  EXPECT_TRUE(setPointsAre(kVoltages, kCurrents, kEnables));
  // Matching after a single step means the set-points are written before the board's update in
  // that step; the other order would leave the earlier zeros applied.
  EXPECT_EQ(valuesOf(*field<List<F64>>(board(), "applied_voltage")), kVoltages) << "the update applied them";

  // Each row gives the full inputs after the change, and the rows build on one another: a row is
  // compared with what the previous one sent, so reordering them alters what is tested.
  struct Change {
    const char* what;
    Values voltages, currents, enables;
  };
  const Values swapped = {0.2, 0.1, 0.3, 0.4, 0.5, 0.6};  // the same word sum
  const Values negativeZero = {-0.0, 2.5, 3.5, 4.5, 5.5, 6.5};
  const Change changes[] = {
      {"currents alone", kVoltages, {0.1, 0.2, 0.3, 0.4, 0.5, 0.7}, kEnables},
      {"two current channels swapped", kVoltages, swapped, kEnables},
      {"one enable", kVoltages, swapped, {1, 1, 1, 0, 1, 1}},
      {"a voltage's sign bit", negativeZero, swapped, {1, 1, 1, 0, 1, 1}},
  };
  U64 before = updates();
  Values lastVoltages = kVoltages;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    markSetPoints();
    model.step();  // unchanged: the outputs are read and the board updated, nothing written
    EXPECT_TRUE(setPointsAre(Values(6, -99.0), Values(6, -99.0), Values(6, -99.0)));
    EXPECT_EQ(updates(), ++before);
    setInputs(block, c.voltages, c.currents, c.enables);
    model.step();
    EXPECT_TRUE(setPointsAre(c.voltages, c.currents, c.enables)) << "all three rewritten";
    EXPECT_EQ(updates(), ++before);
    lastVoltages = c.voltages;
  }
  // The equality above would accept 0.0 here, so the sign that had to reach the board is tested on
  // its own.
  EXPECT_TRUE(std::signbit(list("in_voltage")[0]));
}

// Covers the copying limits both ways: the count of channelError decides how many elements of
// output 2 are written, and no list is read or written past its own count or the six channels of a
// port.
TEST_F(BattSimBlock, ReadBacksFillOnlyTheirCountAndListsAreCopiedNoFurtherThanSix) {
  TestModel model;
  BlockRecord& block = model.add(battSim(2, 4));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  setInputs(block, kVoltages, kCurrents, kEnables);
  model.step();
  List<U32>& errors = *field<List<U32>>(board(), "channelError");
  errors.setCount(3);
  errors[0] = 7;
  // Above 2147483647, so a conversion through a signed 32-bit integer would give -294967296
  // instead.
  errors[1] = 4000000000u;
  errors[2] = 0;
  for (int k = 0; k < 6; ++k) block.output(2)[k] = -1;
  *field<bool>(board(), "interlockStatus") = true;
  model.step();
  EXPECT_EQ(block.outputValues(2), (Values{7, 4000000000.0, 0, -1, -1, -1}));
  EXPECT_EQ(block.output(0)[0], 1.0);
  *field<bool>(board(), "interlockStatus") = false;
  model.step();
  EXPECT_EQ(block.output(0)[0], 0.0);

  // A board whose lists are longer or shorter than the ports: no access past either.
  errors.setCount(9);
  for (int k = 0; k < 9; ++k) errors[k] = 100 + k;
  // Three lengths for one transfer: ten elements take six and leave four, two take the first two,
  // and an empty list takes none.
  list("in_voltage").setCount(10);
  list("in_current").setCount(2);
  list("in_enable").setCount(0);
  fill(list("in_voltage"), -99.0);
  // Voltages and currents trade places, which counts as a change; without one the step would send
  // nothing and the checks below would see only old contents.
  setInputs(block, kCurrents, kVoltages, kEnables);
  model.step();
  EXPECT_EQ(block.outputValues(2), (Values{100, 101, 102, 103, 104, 105}));
  const Values voltages = valuesOf(list("in_voltage"));
  EXPECT_EQ(Values(voltages.begin(), voltages.begin() + 6), kCurrents);
  EXPECT_EQ(Values(voltages.begin() + 6, voltages.end()), Values(4, -99.0));
  EXPECT_EQ(valuesOf(list("in_current")), (Values{1.5, 2.5}));
  EXPECT_TRUE(block.guardsIntact());
}

// Calls only the output function, which shows that the queue is drained there and not by some
// other model call. The two notes of a step must run in the order they were added, before the next
// step's.
TEST_F(BattSimBlock, EveryStepRunsTheQueuedWorkFirst) {
  TestModel model;
  BlockRecord& block = model.add(battSim(0, 0));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  std::vector<int> ran;
  for (int step = 0; step < 3; ++step) {
    ASSERT_EQ(delegates().addItem(new NotingDelegate(ran, step)), STATUS_SUCCESS);
    ASSERT_EQ(delegates().addItem(new NotingDelegate(ran, 10 + step)), STATUS_SUCCESS);
    // The board exists by now, opened in step 0, and 13 is one of the stopping codes, so draining
    // has to come before the boardError check ends the step.
    if (step == 2) *field<U32>(board(), "boardError") = 13;  // a stopped step drains too
    block.outputs();
  }
  EXPECT_EQ(ran, (std::vector<int>{0, 10, 1, 11, 2, 12}));
  EXPECT_EQ(delegates().getCount(), 0);
}

TEST_F(BattSimBlock, ANullBoardFailsTheFirstStepAndEveryBlockClosesOnce) {
  *field<bool>(driver(), "refuseBoards") = true;
  {
    TestModel model;
    model.add(battSim(0, 0));
    model.add(battSim(1, 0));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    model.step(3);
    ASSERT_NE(model.errorStatus(), nullptr);
    EXPECT_STREQ(model.errorStatus(), "initialization FAILURE");
  }
  // The closes are in the record because the model has gone out of scope by now. A block closes
  // the driver it found even though it got no board.
  EXPECT_EQ(newCalls(kDriver), (Strings{"openBoard(0,0)", "openBoard(0,1)", "close", "close"}))
      << "the model stops after the step of the failure; both blocks close";
  *field<bool>(driver(), "refuseBoards") = false;
}

// ---- without the driver, or with a board that lacks a field ----

enum BoardParts : unsigned {
  // Bit flags whose sum is ALL, so a mask drops exactly one field: ALL & ~VOLTAGE is 63 - 4 = 59.
  ERROR = 1,
  ENABLE = 2,
  VOLTAGE = 4,
  CURRENT = 8,
  INTERLOCK = 16,
  CHANNELS = 32,
  ALL = 63
};

// Every member exists in each variant; Parts only decides which ones the descriptor lists. Code
// that looks fields up by name therefore finds one missing although the memory is there. ErrorType
// changes the type under which boardError is registered.
template <unsigned Parts, class ErrorType = U32>
class PartialBoard : public Vorn::Board {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Status update() override {
    ++updates;
    return STATUS_SUCCESS;
  }
  static const Descriptor* getClassDescriptor() {
    // Each instantiation needs a name of its own, as their field lists differ. The size tells the
    // error types apart: <63,4> for U32 and <63,1> for U8.
    static const String name =
        String::format("BattSimTest::PartialBoard<%0,%1>", static_cast<int>(Parts), static_cast<int>(sizeof(ErrorType)));
    return ClassDescriptor<PartialBoard>::get(name.get(), &Vorn::Board::getClassDescriptor, [](Descriptor& d) {
      if (Parts & ERROR) d.addField("boardError", VORN_FIELD_PLACE(PartialBoard, boardError));
      if (Parts & ENABLE) d.addField("in_enable", VORN_FIELD_PLACE(PartialBoard, in_enable));
      if (Parts & VOLTAGE) d.addField("in_voltage", VORN_FIELD_PLACE(PartialBoard, in_voltage));
      if (Parts & CURRENT) d.addField("in_current", VORN_FIELD_PLACE(PartialBoard, in_current));
      if (Parts & INTERLOCK) d.addField("interlockStatus", VORN_FIELD_PLACE(PartialBoard, interlockStatus));
      if (Parts & CHANNELS) d.addField("channelError", VORN_FIELD_PLACE(PartialBoard, channelError));
    });
  }
  ErrorType boardError = 0;
  List<F64> in_enable{6, 0.0};
  List<F64> in_voltage{6, 0.0};
  List<F64> in_current{6, 0.0};
  bool interlockStatus = false;
  List<U32> channelError{6, 0u};
  int updates = 0;
};

// Hands out its own member as the board whatever the argument, so the board lives as long as the
// driver and its counters can still be read after the model has ended.
template <unsigned Parts, class ErrorType = U32>
class PartialDriver : public Vorn::Driver {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  Vorn::Board* openBoard(void*) override { return &mBoard; }
  Status close() override {
    ++closes;
    return STATUS_SUCCESS;
  }
  static const Descriptor* getClassDescriptor() {
    static const String name =
        String::format("BattSimTest::PartialDriver<%0,%1>", static_cast<int>(Parts), static_cast<int>(sizeof(ErrorType)));
    return ClassDescriptor<PartialDriver>::get(name.get(), &Vorn::Driver::getClassDescriptor, [](Descriptor&) {});
  }
  PartialBoard<Parts, ErrorType> mBoard;
  int closes = 0;
};

class NotADriver : public Service {};

using BattSimWithout = OwnServiceFixture;

TEST_F(BattSimWithout, AMissingDriverOrBoardFieldStopsTheModelBeforeAnyAccess) {
  NotADriver other;
  PartialDriver<ALL & ~ERROR> noError;
  PartialDriver<ALL & ~ENABLE> noEnable;
  PartialDriver<ALL & ~VOLTAGE> noVoltage;
  PartialDriver<ALL & ~CURRENT> noCurrent;
  PartialDriver<ALL & ~INTERLOCK> noInterlock;
  PartialDriver<ALL & ~CHANNELS> noChannels;
  PartialDriver<ALL, U8> narrowError;
  PartialDriver<ALL> whole;
  struct Case {
    const char* what;
    Service* service;
    // True when the driver lookup itself fails, which makes initialize fail; a driver with an
    // unsuitable board passes start-up, since the board is bound only in the first step.
    bool atConditions;  // else at the first step
    int* closes;
    const char* message;
  };
  const Case cases[] = {
      {"no driver", nullptr, true, nullptr, "initialization FAILURE"},
      {"a service that is no driver", &other, true, nullptr, "initialization FAILURE"},
      {"no boardError", &noError, false, &noError.closes, "initialization FAILURE"},
      {"no in_enable", &noEnable, false, &noEnable.closes, "initialization FAILURE"},
      {"no in_voltage", &noVoltage, false, &noVoltage.closes, "initialization FAILURE"},
      {"no in_current", &noCurrent, false, &noCurrent.closes, "initialization FAILURE"},
      {"no interlockStatus", &noInterlock, false, &noInterlock.closes, "initialization FAILURE"},
      {"no channelError", &noChannels, false, &noChannels.closes, "initialization FAILURE"},
      {"a boardError of another type", &narrowError, false, &narrowError.closes, "initialization FAILURE"},
      {"every field", &whole, false, &whole.closes, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnServiceRoot::gService = c.service;
    {
      TestModel model;
      BlockRecord& block = model.add(battSim(0, 0));
      EXPECT_EQ(model.initialize(), !c.atConditions);
      model.step(2);
      if (c.message == nullptr) {
        EXPECT_EQ(model.errorStatus(), nullptr);
      } else {
        ASSERT_NE(model.errorStatus(), nullptr);
        EXPECT_STREQ(model.errorStatus(), c.message);
      }
      block.outputs();  // called anyway: nothing is touched
      EXPECT_TRUE(block.guardsIntact());
    }
    if (c.closes != nullptr) {
      EXPECT_EQ(*c.closes, 1) << "one close per block that found its driver";
    }
  }
  EXPECT_EQ(noInterlock.mBoard.updates, 0);
  EXPECT_EQ(whole.mBoard.updates, 3) << "two steps and the extra output call";
  EXPECT_EQ(valuesOf(noChannels.mBoard.in_voltage), Values(6, 0.0)) << "nothing sent to a board not bound whole";
}

}  // namespace
}  // namespace DevicesTest
