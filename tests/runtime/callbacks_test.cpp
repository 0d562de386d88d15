#include "runtime/callbacks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "runtime/exec_loop.h"
#include "tests/support/test_support.h"

namespace {

// Each callback appends its user data (a label) to the trace.
std::vector<std::string> gTrace;
void record(void* label) { gTrace.emplace_back(static_cast<const char*>(label)); }
int recordAndReturnLength(void* label) {
  gTrace.emplace_back(static_cast<const char*>(label));
  return static_cast<int>(gTrace.back().size());
}

using Strings = std::vector<std::string>;

class CallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornCallbacks_Reset();
    VornCommandLine_Reset();
    gTrace.clear();
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  void TearDown() override {
    VornCallbacks_Reset();
    VornCommandLine_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
    *VornActualStep = -1.0;
    BaseSampleTime = 0.0;
    nbSampleTime = 0;
    sampleTimeInterval = nullptr;
  }
  static void* label(const char* text) { return const_cast<char*>(text); }
  Strings take() {
    Strings trace = gTrace;
    gTrace.clear();
    return trace;
  }
};

// The grouped lists share one insertion and one dispatch; each is checked through its own pair.
struct GroupedList {
  const char* name;
  int (*registerCallback)(void*, VornCallback, uint8_t, double);
  void (*dispatch)(double);
  int* flag;
  friend void PrintTo(const GroupedList& list, std::ostream* os) { *os << list.name; }
};

class GroupedListTest : public CallbacksTest, public ::testing::WithParamInterface<GroupedList> {};

TEST_P(GroupedListTest, DispatchesOneSampleTimeByPriorityThenRegistrationOrder) {
  const GroupedList& list = GetParam();
  EXPECT_EQ(*list.flag, 0);
  ASSERT_EQ(list.registerCallback(label("p10a"), record, 10, 0.001), 0);
  ASSERT_EQ(list.registerCallback(label("p5"), record, 5, 0.001), 0);
  ASSERT_EQ(list.registerCallback(label("p10b"), record, 10, 0.001), 0);
  ASSERT_EQ(list.registerCallback(label("slow"), record, 1, 0.002), 0);
  EXPECT_EQ(*list.flag, 1);

  list.dispatch(0.001);
  EXPECT_EQ(take(), (Strings{"p5", "p10a", "p10b"}));
  list.dispatch(0.0010000001);
  EXPECT_EQ(take(), (Strings{"p5", "p10a", "p10b"}));
  list.dispatch(0.002);
  EXPECT_EQ(take(), (Strings{"slow"}));
  list.dispatch(0.003);
  EXPECT_TRUE(take().empty());
}

TEST_P(GroupedListTest, ANewGroupHeadKeepsTheGroupsBehindIt) {
  const GroupedList& list = GetParam();
  list.registerCallback(label("a"), record, 20, 0.001);
  list.registerCallback(label("b"), record, 20, 0.002);
  list.registerCallback(label("c"), record, 20, 0.003);
  // A smaller priority in the middle group and in the last: each becomes its group's head.
  list.registerCallback(label("b0"), record, 1, 0.002);
  list.registerCallback(label("c0"), record, 1, 0.003);
  list.registerCallback(label("a0"), record, 1, 0.001);
  for (double rate : {0.001, 0.002, 0.003}) list.dispatch(rate);
  EXPECT_EQ(take(), (Strings{"a0", "a", "b0", "b", "c0", "c"}));
}

TEST_P(GroupedListTest, GroupsOfSmallerSampleTimeRegisteredLaterAreFound) {
  const GroupedList& list = GetParam();
  list.registerCallback(label("0.01"), record, 0, 0.01);
  list.registerCallback(label("0.001"), record, 0, 0.001);
  list.registerCallback(label("0.005"), record, 0, 0.005);
  list.registerCallback(label("0"), record, 0, 0.0);
  for (double rate : {0.0, 0.001, 0.005, 0.01}) list.dispatch(rate);
  EXPECT_EQ(take(), (Strings{"0", "0.001", "0.005", "0.01"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, GroupedListTest,
                         ::testing::Values(GroupedList{"PreExecute", Register_CB_PreExecute, CB_VornPreExecute, &PreExecute},
                                           GroupedList{"PostExecute", Register_CB_PostExecute, CB_VornPostExecute, &PostExecute},
                                           GroupedList{"ExecuteIO", Register_CB_ExecuteIO2, CB_VornExecuteIO, &ExecuteIO},
                                           GroupedList{"FirstIO", Register_CB_FirstIO, CB_VornFirstIO, &FirstIO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallbacksTest, PreMultiReceiveReturnsTheLastResultOrZeroWithoutAMatch) {
  EXPECT_EQ(CB_VornPreMultiRecv(0.0), 0);
  Register_CB_PreMultiRecv(label("four"), recordAndReturnLength, 2, 0.0);
  Register_CB_PreMultiRecv(label("to"), recordAndReturnLength, 9, 0.0);
  EXPECT_EQ(PreMultiRecv, 1);
  EXPECT_EQ(CB_VornPreMultiRecv(0.0), 2);
  EXPECT_EQ(take(), (Strings{"four", "to"}));
  EXPECT_EQ(CB_VornPreMultiRecv(0.5), 0);
}

TEST_F(CallbacksTest, ExecuteIoRegistersAtPriority50ForEveryStep) {
  Register_CB_ExecuteIO2(label("p60"), record, 60, 0.0);
  Register_CB_ExecuteIO(label("plain"), record);
  Register_CB_ExecuteIO2(label("p40"), record, 40, 0.0);
  CB_VornExecuteIO(0.0);
  EXPECT_EQ(take(), (Strings{"p40", "plain", "p60"}));
}

TEST_F(CallbacksTest, SynchronisedIoInPlainSimulationWarnsOnceAndStillRegisters) {
  VornTest::LogCapture log;
  VornSimulationMode = 1;
  VornSyncOS = 0;
  Register_CB_ExecuteIO(label("io"), record);
  Register_CB_ExecuteIO(label("io2"), record);
  EXPECT_EQ(log.count("Some(s) Synchronised I/O Icon(s) have been detected.\n          They will be disabled since "
                      "non synchronise mode was selected."),
            1u);
  CB_VornExecuteIO(0.0);
  EXPECT_EQ(take().size(), 2u);
}

TEST_F(CallbacksTest, SynchronisedIoOnTheOsTimerDoesNotWarn) {
  VornTest::LogCapture log;
  VornSimulationMode = 1;
  VornSyncOS = 1;
  Register_CB_ExecuteIO(label("io"), record);
  EXPECT_FALSE(log.contains("Synchronised I/O"));
}

TEST_F(CallbacksTest, FlatListsCallEveryMatchingSampleTimeInPriorityOrder) {
  Register_CB_Close(label("c9"), record, 9, 0.0);
  Register_CB_Close(label("c1"), record, 1, 0.0);
  Register_CB_Close(label("fast"), record, 0, 0.001);
  Register_CB_Close(label("c5a"), record, 5, 0.0);
  Register_CB_Close(label("c5b"), record, 5, 0.0);
  CB_VornClose(0.0);
  EXPECT_EQ(take(), (Strings{"c1", "c5a", "c5b", "c9"}));
  CB_VornClose(0.001);
  EXPECT_EQ(take(), (Strings{"fast"}));

  Register_CB_Init(label("i2"), record, 2, 0.001);
  Register_CB_Init(label("i1"), record, 1, 0.001);
  CB_VornAfterInit(0.0);
  EXPECT_TRUE(take().empty());
  CB_VornAfterInit(0.00100000005);
  EXPECT_EQ(take(), (Strings{"i1", "i2"}));
}

TEST_F(CallbacksTest, FlatDispatchTracesItsSearchAtLevel1) {
  Register_CB_Init(label("i"), record, 7, 0.0);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  CB_VornAfterInit(0.0);
  EXPECT_TRUE(log.contains("Searching call back INIT for sample time 0.000000 ..."));
  EXPECT_TRUE(log.contains("   Calling prio 7"));
  log.clear();
  CB_VornClose(0.0);
  EXPECT_TRUE(log.contains("Searching call back CLOSE for sample time 0.000000 ..."));
}

TEST_F(CallbacksTest, ASecondSynchronisationSourceIsRefusedWithItsFiveLines) {
  EXPECT_EQ(Register_CB_WaitForTimer(label("first"), record), 0);
  EXPECT_EQ(IOSync, 1);
  EXPECT_EQ(IORealTime, 1);
  VornTest::LogCapture log;
  EXPECT_EQ(Register_CB_WaitForTimer(label("second"), record), 2);
  const Strings expected = {
      "Register_CB_WaitForTimer error: The model contains more than one synchronization source.",
      "Possible causes are :",
      "The real-time synchronization mode must be set to 'Hardware Synchronized', because the model contains an "
      "Hardware Synchronization I/O block (Vnsync, VnCtrl),",
      "or The model contains two or more Hardware Synchronization I/O blocks set in 'Master' mode,",
      "or The Hardware Synchronization I/O blocks in the model rely on an VnConfigSync block for selecting the "
      "synchronization 'Master', and the VnConfigSync block is missing in the model.",
  };
  ASSERT_EQ(log.entries().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(log.entries()[i].kind, VornPlatform::LogKind::Error);
    EXPECT_EQ(log.entries()[i].text, expected[i]);
  }
  CB_VornWaitForTimer();
  EXPECT_EQ(take(), (Strings{"first"}));
}

struct StateList {
  const char* name;
  int (*registerCallback)(void*, VornCallback);
  void (*dispatch)();
  friend void PrintTo(const StateList& list, std::ostream* os) { *os << list.name; }
};

class StateListTest : public CallbacksTest, public ::testing::WithParamInterface<StateList> {};

TEST_P(StateListTest, RunsInArrivalOrderAndAnEmptyListDoesNothing) {
  GetParam().dispatch();
  EXPECT_TRUE(take().empty());
  for (const char* name : {"one", "two", "three"}) ASSERT_EQ(GetParam().registerCallback(label(name), record), 0);
  GetParam().dispatch();
  EXPECT_EQ(take(), (Strings{"one", "two", "three"}));
}

INSTANTIATE_TEST_SUITE_P(Lists, StateListTest,
                         ::testing::Values(StateList{"Pause", Register_CB_Pause, CB_VornPause},
                                           StateList{"FromPause", Register_CB_FromPause, CB_VornFromPause},
                                           StateList{"DuringPause", Register_CB_DuringPause, CB_VornDuringPause},
                                           StateList{"SingleStep", Register_CB_SingleStep, CB_VornSingleStep},
                                           StateList{"EndOfTrim", Register_CB_EndOfTrim, CB_VornEndOfTrim}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallbacksTest, PreResetReturnsTheLastResult) {
  EXPECT_EQ(CB_VornPreReset(), 0);
  Register_CB_PreReset(label("abc"), recordAndReturnLength);
  Register_CB_PreReset(label("z"), recordAndReturnLength);
  EXPECT_EQ(CB_VornPreReset(), 1);
  EXPECT_EQ(take(), (Strings{"abc", "z"}));
}

TEST_F(CallbacksTest, FirstIoRunsOncePerStartAndAgainAfterAPreExecutePass) {
  static double rates[] = {0.004, 0.003};
  BaseSampleTime = 0.001;
  nbSampleTime = 2;
  sampleTimeInterval = rates;
  *VornActualStep = 5.0;  // 5 mod 4 == 1: the 0.004 rate is due; 5 mod 3 == 2: 0.003 is not

  CB_VornExecuteFirstIO();  // nothing registered: marks the step done all the same
  EXPECT_EQ(FirstIOCompleted, 1);
  FirstIOCompleted = 0;

  Register_CB_FirstIO(label("every"), record, 3, 0.0);
  Register_CB_FirstIO(label("base"), record, 3, 0.001);
  Register_CB_FirstIO(label("r4"), record, 3, 0.004);
  Register_CB_FirstIO(label("r3"), record, 3, 0.003);
  EXPECT_EQ(PreExecute, 1);  // the reset node

  CB_VornExecuteFirstIO();
  EXPECT_EQ(take(), (Strings{"every", "base", "r4"}));
  CB_VornExecuteFirstIO();
  EXPECT_TRUE(take().empty());

  CB_VornPreExecute(0.0);  // the reset node clears the flag
  EXPECT_EQ(FirstIOCompleted, 0);
  CB_VornExecuteFirstIO();
  EXPECT_EQ(take(), (Strings{"every", "base", "r4"}));
}

struct AllocationFailure {
  const char* name;
  std::function<int()> registerOne;
  const char* message;
  friend void PrintTo(const AllocationFailure& failure, std::ostream* os) { *os << failure.name; }
};

class AllocationFailureTest : public CallbacksTest, public ::testing::WithParamInterface<AllocationFailure> {};

TEST_P(AllocationFailureTest, ReportsItsOwnMessageAndReturns1) {
  VornTest::LogCapture log;
  VornCallbacks_FailAllocations(1, 0);
  EXPECT_EQ(GetParam().registerOne(), 1);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Error);
  EXPECT_EQ(log.entries()[0].text, GetParam().message);
}

void* const kData = nullptr;
INSTANTIATE_TEST_SUITE_P(
    Registrations, AllocationFailureTest,
    ::testing::Values(
        AllocationFailure{"Init", [] { return Register_CB_Init(kData, record, 1, 0.0); }, "Register_CB_Init: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"Close", [] { return Register_CB_Close(kData, record, 1, 0.0); }, "Register_CB_Close: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"PreExecute", [] { return Register_CB_PreExecute(kData, record, 1, 0.0); },
                          "Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"PostExecute", [] { return Register_CB_PostExecute(kData, record, 1, 0.0); },
                          "Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"PreMultiRecv", [] { return Register_CB_PreMultiRecv(kData, recordAndReturnLength, 1, 0.0); },
                          "Register_CB_PreMultiRecv: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"FirstIO", [] { return Register_CB_FirstIO(kData, record, 1, 0.0); },
                          "Register_CB_FirstIO: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"WaitForTimer", [] { return Register_CB_WaitForTimer(kData, record); },
                          "Register_CB_WaitForTimer: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"Pause", [] { return Register_CB_Pause(kData, record); }, "Register_CB_Pause: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"FromPause", [] { return Register_CB_FromPause(kData, record); },
                          "Register_CB_FromPause: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"DuringPause", [] { return Register_CB_DuringPause(kData, record); },
                          "Register_CB_DuringPause: INSUFFICIENT MEMORY"},
        AllocationFailure{"SingleStep", [] { return Register_CB_SingleStep(kData, record); },
                          "Register_CB_SingleStep: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"PreReset", [] { return Register_CB_PreReset(kData, recordAndReturnLength); },
                          "Register_CB_PreReset: ELEMENT INVALID IN THE FILE"},
        AllocationFailure{"EndOfTrim", [] { return Register_CB_EndOfTrim(kData, record); },
                          "Register_CB_EndOfTrim: ELEMENT INVALID IN THE FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallbacksTest, FirstIoWithoutItsResetNodeStaysRegistered) {
  VornTest::LogCapture log;
  BaseSampleTime = 0.001;
  VornCallbacks_FailAllocations(1, 1);  // the first-I/O node is allocated, its reset node is not
  EXPECT_EQ(Register_CB_FirstIO(label("first"), record, 1, 0.0), 0);
  EXPECT_EQ(FirstIO, 1);
  EXPECT_EQ(PreExecute, 0);
  EXPECT_TRUE(log.contains("Register_CB_ExecuteIO2: ELEMENT INVALID IN THE FILE"));
  CB_VornExecuteFirstIO();
  EXPECT_EQ(take(), (Strings{"first"}));
}

}  // namespace
