// The per-step acquisition over the fixture model: frames, decimation, triggers, pre-trigger
// samples, the host's readiness, parameter refusals, the first-pass check and the sender's view.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/seccomp.h>

#include <cstring>
#include <string>
#include <vector>

#include "infrastructure/acquisition/Acquisition.h"
#include "rtcore/monitoring.h"
#include "runtime/status_merge.h"
#include "tests/hostlink/acq_step_fixture.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::SentFrame;

class AcqStep : public VornTest::AcqStepTest {};

// Block output 0 counts the steps; the frames show which steps they sampled.
void countSteps(FixtureModel& model, long step) { model.outputs()[0] = static_cast<double>(step); }

// Frame values are stored row by row, one value per signal. With 2 columns the values 4 a 8 b give
// 4 8 for column 0, so the step count in output 0 can be read back.
std::vector<double> column(const SentFrame& frame, int columns, int which) {
  std::vector<double> out;
  for (size_t i = static_cast<size_t>(which); i < frame.values.size(); i += static_cast<size_t>(columns)) {
    out.push_back(frame.values[i]);
  }
  return out;
}

TEST_F(AcqStep, DecimationTakesEveryFourthStepAndTheStampIsThePassOfTheFirstSample) {
  addGroup(1, 0, 2);
  start("0,100");
  // Five samples at a decimation of 4 span 16 steps, so 40 steps leave ample room for a frame. The
  // low-water mark equals the frame length, which makes it a single request.
  configure(0, 5, 5, 4);
  freeRunning(0);
  hostReady(0);
  run(40, [this](long step) { countSteps(model(), step); });
  ASSERT_GE(frames(0).size(), 1u);
  const SentFrame& frame = frames(0)[0];
  EXPECT_EQ(frame.header.decimation, 4u);
  EXPECT_EQ(frame.header.nbFixedSignals, 2);
  const std::vector<double> steps = column(frame, 2, 0);
  ASSERT_EQ(steps.size(), 5u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], 4.0) << i;
  double stamp;
  // The stamp's eight bytes are read as a double.
  std::memcpy(&stamp, &frame.header.firstStamp, 8);
  EXPECT_EQ(stamp, steps[0]) << "the pass counter of the first sample (it counts the steps from 0)";
  const uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(frame.header.reserved, zero, 8), 0);
}

TEST_F(AcqStep, ARepeatFactorWritesEachRowTwice) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 6, 6);
  // Written straight into the request after configure(), which has already asked for it to be
  // applied; the first step of run() picks up both.
  LD.requests[0].repeatFactor = 2;
  freeRunning(0);
  hostReady(0);
  run(20, [this](long step) { countSteps(model(), step); });
  ASSERT_GE(frames(0).size(), 1u);
  const std::vector<double>& values = frames(0)[0].values;
  // The six samples cover only three steps, s s s+1 s+1 s+2 s+2, because repeated rows count
  // towards the frame length.
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[0], values[1]);
  EXPECT_EQ(values[2], values[3]);
  EXPECT_EQ(values[2] - values[0], 1.0);
  double stamp;
  std::memcpy(&stamp, &frames(0)[0].header.firstStamp, 8);
  EXPECT_EQ(stamp, 2 * values[0]) << "pass x base repeat factor";
}

// Block output 1 goes 0 1 2 3 4 3 2 1 0 1 2 ...; the level is 2.5; output 0 counts the steps.
struct TriggerCase {
  int type;
  long firstSample;  // the step after the one that fires
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TriggerCase. Without it a failure would print the raw bytes.
void PrintTo(const TriggerCase& c, std::ostream* out) { *out << "trigger type " << c.type; }

class TriggerTypes : public AcqStep, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTypes, TheFirstSampleFollowsThePassThatFires) {
  static constexpr double kWave[] = {0, 1, 2, 3, 4, 3, 2, 1};
  const TriggerCase& c = GetParam();
  addGroup(1, 0, 2);
  start("0,100");
  configure(0, 3, 3);
  // The level of 2.5 lies between wave values, so no step is equal to it and each crossing belongs
  // to one definite step.
  trigger(0, 1, 2.5, c.type);
  hostReady(0);
  run(12, [&](long step) {
    countSteps(model(), step);
    model().outputs()[1] = kWave[step % 8];
  });
  ASSERT_GE(frames(0).size(), 1u);
  EXPECT_EQ(column(frames(0)[0], 2, 0)[0], static_cast<double>(c.firstSample));
}

// The wave passes 2.5 upwards at step 3 and downwards at step 6. Types 0, 1 and 3 fire at step 3
// and first sample step 4, type 2 fires at step 6 and samples 7, and type 4 fires at step 0 and
// samples 1.
INSTANTIATE_TEST_SUITE_P(AcqStep, TriggerTypes,
                         ::testing::Values(TriggerCase{0, 4}, TriggerCase{1, 4}, TriggerCase{2, 7}, TriggerCase{3, 4},
                                           TriggerCase{4, 1}),
                         [](const ::testing::TestParamInfo<TriggerCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits and underscores.
                           return "type" + std::to_string(info.param.type);
                         });

TEST_F(AcqStep, ARisingTriggerDoesNotFireOnThePassWhereTheSignalIsAlreadyAbove) {
  addGroup(1, 0, 2);
  start("0,100");
  configure(0, 2, 2);
  trigger(0, 1, 2.5, 1);
  hostReady(0);
  run(10, [this](long step) {
    countSteps(model(), step);
    // The signal is above the level from the first step on, so there is no earlier value below it
    // to cross from.
    model().outputs()[1] = 5.0;
  });
  EXPECT_TRUE(frames(0).empty());
}

TEST_F(AcqStep, AnInvalidTriggerTypeNeverFires) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 2, 2);
  trigger(0, 0, 2.5, 4);
  // VornAcq_TriggerRegisterDynamic accepts only types 0 to 4, so 7 is put into the request
  // afterwards. Left at 4 the group would run freely and frames would appear.
  LD.requests[0].triggerType = 7;
  hostReady(0);
  VornTest::LogCapture log;
  run(10, [this](long step) { countSteps(model(), step); });
  EXPECT_TRUE(log.contains("ACQUISITION: TRIG_TYPE is invalid"));
  EXPECT_TRUE(frames(0).empty());
}

TEST_F(AcqStep, ANegativeOffsetKeepsTheSamplesBeforeTheTriggerInTimeOrder) {
  addGroup(1, 0, 2);
  start("0,100");
  configure(0, 10, 5);
  // Four of the ten samples come from before the start. The trigger fires at step 20, so the frame
  // holds steps 17 to 26, and index 3 is step 20. The ring is written over while the group waits,
  // so the oldest sample seldom lies at its beginning and the sender has to unroll it from the
  // start offset.
  trigger(0, 1, 2.5, 1, -4);
  hostReady(0);
  // The signal rises through the level at step 20, long after the ring has wrapped.
  run(40, [this](long step) {
    countSteps(model(), step);
    model().outputs()[1] = step >= 20 ? 5.0 : 0.0;
  });
  ASSERT_GE(frames(0).size(), 1u);
  const std::vector<double> steps = column(frames(0)[0], 2, 0);
  ASSERT_EQ(steps.size(), 10u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], steps[i - 1] + 1) << "time order at " << i;
  EXPECT_EQ(steps[3], 20.0) << "four samples up to the step that fired, its own the last of them";
  double stamp;
  std::memcpy(&stamp, &frames(0)[0].header.firstStamp, 8);
  EXPECT_EQ(stamp, steps[0]) << "the stamp follows the oldest sample";
}

TEST_F(AcqStep, ASharedGroupThatStartsShortStops) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 10, 5);
  // The offset asks for 8 samples before the trigger, far more than the two steps below can
  // collect.
  trigger(0, 0, 2.5, 3, -8);
  hostReady(0);
  run(2, [this](long step) { countSteps(model(), step); });  // parameters applied, armed
  // Set by hand here; VornAcq_Synchronize does it when another node uses the group. A shared group
  // obeys the merged started bit and so cannot wait for its own samples to be enough.
  LD.groups[0].shared = 1;
  VornTest::LogCapture log;
  // Another subsystem's trigger fires at once: the merged started bit arrives after two samples.
  VornAcq_RaiseBit(StatusLocal, 0, VORN_ACQ_BIT_STARTED);
  // The callback runs before the merge, so a bit raised in it counts in the same step.
  run(6, [this](long step) {
    countSteps(model(), step);
    VornAcq_RaiseBit(StatusLocal, 0, VORN_ACQ_BIT_STARTED);
  });
  EXPECT_TRUE(log.contains("Trigger group 1 : Not all data were available. Stopped."));
  EXPECT_EQ(LD.groups[0].active, 0);
}

TEST_F(AcqStep, WithoutTheHostsReadinessATriggeredGroupRearmsAndQueuesNothing) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 4, 2);
  freeRunning(0);
  // The free-running trigger keeps firing, so the empty ring is due to the missing readiness and
  // not to a group that never started.
  run(30, [this](long step) { countSteps(model(), step); });
  EXPECT_TRUE(frames(0).empty());
  EXPECT_EQ(CS_RingPending(&mMemory.rings()[0]), 0);
  hostReady(0);
  // Ten steps would be enough for a second frame of 4 samples. That only one arrives shows that a
  // frame uses up the readiness.
  run(10, [this](long step) { countSteps(model(), step); });
  ASSERT_EQ(frames(0).size(), 1u) << "one frame per readiness";
  EXPECT_EQ(frames(0)[0].requests, 2) << "two low-water requests of 2 samples";
  hostReady(0);
  run(10, [this](long step) { countSteps(model(), step); });
  EXPECT_EQ(frames(0).size(), 2u);
}

TEST_F(AcqStep, TheDefaultTriggerNeverStartsButASharedGroupStartsWithTheMergedBit) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 3, 3);
  hostReady(0);
  run(20, [this](long step) { countSteps(model(), step); });
  EXPECT_TRUE(frames(0).empty()) << "the default trigger has no signal";
  // A shared group starts on the merged bit, whichever subsystem raised it, so one without a
  // trigger signal of its own can still deliver a frame.
  LD.groups[0].shared = 1;
  VornAcq_RaiseBit(StatusLocal, 0, VORN_ACQ_BIT_STARTED);
  run(10, [this](long step) { countSteps(model(), step); });
  EXPECT_EQ(frames(0).size(), 1u);
}

struct RefusalCase {
  // Serves both as the printed parameter and as the suffix of the test's name, so it may hold only
  // letters, digits and underscores.
  const char* what;
  const char* memory;
  int samples;
  int lowWater;
  const char* message;
  // True when the group is switched off, false when the request is cut to fit and the group stays
  // active.
  bool disabled;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.what; }

class RefusedParameters : public AcqStep, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedParameters, DisableTheGroupOrAreCut) {
  const RefusalCase& c = GetParam();
  addGroup(1, 0, 2);
  start(c.memory);
  configure(0, c.samples, c.lowWater);
  VornTest::LogCapture log;
  // One step is enough, since the request is checked when it is applied and no sample needs to be
  // taken.
  run(1, [](long) {});
  EXPECT_TRUE(log.contains(c.message));
  EXPECT_EQ(log.contains("Acquisition group 1 : update parameter error. This group has been disabled"), c.disabled);
  EXPECT_EQ(LD.groups[0].active, c.disabled ? 0 : 1);
  if (!c.disabled) {
    EXPECT_GE(LD.groups[0].samplesPerFrame, 1);
    // The limit is the frame's size in bytes and not the 100 samples from the environment. By the
    // sizing formula a frame for 100 samples of 2 signals has 800 + 1600 + 26 = 2426 bytes, so up
    // to 151 rows of 16 bytes would pass.
    EXPECT_LE(LD.groups[0].samplesPerFrame * 8 * 2, mMemory.memory()->headers[6].frames[0].frameSize) << "capped to fit";
  }
}

INSTANTIATE_TEST_SUITE_P(
    AcqStep, RefusedParameters,
    ::testing::Values(
        RefusalCase{"NoBuffer", "1,100", 5, 5, "update_param: Memory buffer for acquisition group #1 has not been allocated!",
                    true},
        RefusalCase{"NoSamples", "0,100", 0, 5, "Aquisition group 1 : Invalid number of samples (0)", true},
        RefusalCase{"NoLowWater", "0,100", 5, 0, "Aquisition group 1 : Invalid low water mark (0 samples)", true},
        RefusalCase{"TooManySamples", "0,100", 100000, 5,
                    "Aquisition group 1 : the number of samples (100000) has been set to", false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.what); });

// A negative offset longer than the frame is cut to the frame, with the message that says why:
// the offset asked for, or a frame made shorter under an offset that fitted it.
TEST_F(AcqStep, ANegativeOffsetLongerThanTheFrameIsCutToIt) {
  addGroup(1, 0, 2);
  start("0,200");
  // The request keeps -80 for the whole test, and only the group's working copy is cut. That is
  // why the offset comes back once the frame is long enough.
  trigger(0, 0, 1.0, 1, -80);
  configure(0, 50, 10);
  {
    VornTest::LogCapture log;
    run(1, [](long) {});
    EXPECT_TRUE(log.contains("Acqusition Group 1: Setting negative trigger offset to -50."));
    EXPECT_TRUE(log.contains("CAUSE: Specified negative trigger offset (-80) for group 1 is"));
    EXPECT_TRUE(log.contains("    greater than the number of samples per signal (50)"));
    EXPECT_FALSE(log.contains("Number of samples per signal has changed."));
    EXPECT_EQ(LD.groups[0].triggerOffset, -50);
  }
  // 100 samples have room for the full -80, so nothing is cut and no message is due.
  configure(0, 100, 10);
  {
    VornTest::LogCapture log;
    run(1, [](long) {});
    EXPECT_FALSE(log.contains("negative trigger offset"));
    EXPECT_EQ(LD.groups[0].triggerOffset, -80) << "the offset asked for fits the longer frame";
  }
  // -80 fitted the 100 samples in force until now and no longer fits 60, so the message names the
  // changed frame length as the cause. In the first case the offset had not fitted any earlier
  // length.
  configure(0, 60, 10);
  VornTest::LogCapture log;
  run(1, [](long) {});
  EXPECT_TRUE(log.contains("Group 1: Number of samples per signal has changed."));
  EXPECT_TRUE(log.contains("    Adjusting negative trigger offset to -60."));
  EXPECT_FALSE(log.contains("Setting negative trigger offset"));
  EXPECT_EQ(LD.groups[0].triggerOffset, -60);
}

TEST_F(AcqStep, TheFirstPassDisablesATriggerWithoutSignals) {
  ASSERT_EQ(init(), 0);
  double signal = 0.0;
  const double* pointer = &signal;
  ASSERT_EQ(VornAcq_TriggerRegister(&pointer, &pointer, nullptr, 6, 1, 0), 0) << "group 7 has no send block";
  VornTest::LogCapture log;
  VornAcq_Data(model().record(), 1);
  EXPECT_TRUE(log.contains("This subsystem has registered a trigger for acquisition"));
  EXPECT_TRUE(log.contains("group 7 but does not send any signal for this group."));
  EXPECT_TRUE(log.contains("This trigger will be disabled!"));
  EXPECT_EQ(LD.groups[6].triggerRegistered, 0);
  // The check belongs to the first pass. The log is emptied so that a repeat in the second pass
  // would be noticed.
  log.clear();
  VornAcq_Data(model().record(), 1);
  EXPECT_FALSE(log.contains("This subsystem has registered")) << "once per run";
}

TEST_F(AcqStep, TheAcquisitionServiceGetsTheStepTimeInWholeMicroseconds) {
  // A service of the base class: its update keeps the step time it was given.
  struct StepTimeService : Vorn::Acquisition {
    using Vorn::Acquisition::getStepTime;
  } service;
  // 0.0123456789 s is 12345.6789 microseconds, and the fraction is dropped, not rounded. The
  // further 50 are one step of 5e-05 s.
  model().record()->timing.tBase = 0.0123456789;
  ASSERT_EQ(VornAcq_UpdateAcquisition(&service, model().record()), 0);
  EXPECT_EQ(service.getStepTime(), 12345u + 50u);
  ASSERT_EQ(VornAcq_UpdateAcquisition(nullptr, model().record()), 0);
}

TEST_F(AcqStep, APausePassAppliesParametersButSamplesNothing) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 3, 3);
  freeRunning(0);
  hostReady(0);
  // run() passes 1 to VornAcq_Data, so the pause pass, with 0, is driven by hand. The group is
  // free-running and the host is ready, which leaves the pause as the only reason for no samples.
  for (int i = 0; i < 5; ++i) {
    merge();
    VornAcq_Data(model().record(), 0);
  }
  EXPECT_EQ(LD.groups[0].paramsApplied, 1);
  EXPECT_EQ(LD.groups[0].valuesWritten, 0);
  EXPECT_EQ(LD.passCounter, 0.0);
}

// Three groups, 10 000 steps: nothing allocated; and, in a child process whose kernel allows it
// only read, write and exit, the same steps make no other system call.
TEST_F(AcqStep, TenThousandStepsAllocateNothingAndCallTheKernelForNothing) {
  addGroup(1, 0, 4);
  addGroup(2, 4, 4);
  addGroup(3, 8, 8);
  start("0,200,1,50,2,10");
  configure(0, 200, 50);
  configure(1, 50, 10, 3);
  configure(2, 10, 10);
  freeRunning(0);
  freeRunning(1);
  freeRunning(2);
  // Readiness is raised again at each step because a frame uses it up; otherwise each group would
  // deliver just one.
  auto values = [this](long step) {
    for (size_t i = 0; i < 16; ++i) model().outputs()[i] = static_cast<double>(step) + static_cast<double>(i);
    hostReady(0);
    hostReady(1);
    hostReady(2);
  };
  run(10000, values);
  EXPECT_EQ(acquisitionAllocations(), 0u);
  // At most 10000 / 200 = 50 frames fit for group 1, 10000 / (50 * 3) = 66 for group 2 and 10000 /
  // 10 = 1000 for group 3. The limits are lower to leave room for the steps spent between frames.
  EXPECT_GT(frames(0).size(), 40u);
  EXPECT_GT(frames(1).size(), 50u);
  EXPECT_GT(frames(2).size(), 800u);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The skip comes after the allocation and frame checks, so those still run under the sanitizers.
  GTEST_SKIP() << "the sanitizers' own run time calls the kernel";
#else
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The strict mode also takes the time-stamp counter away, which the monitoring stamps read.
    VornMonitoring_SetCounter([]() -> uint64_t { return 0; });
    // Strict mode allows read, write, exit and sigreturn, and kills the process on other calls.
    // The raw exit call is needed because _exit() uses exit_group, which is not among them. Status
    // 2 reports that the mode could not be set.
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
    SimStruct* record = model().record();
    // The loop does the work of run() without its sender, since storing frames in vectors could
    // make the allocator ask the kernel for memory.
    for (int k = 0; k < 10000; ++k) {
      values(k);
      UpdateStatusGlobal(&StatusLocal, nullptr);
      VornAcq_Data(record, 1);
      int32_t row = 0, frame = 0;
      while (CS_RingPop(&mMemory.rings()[0], &row, &frame) == 1) {
        auto* control = reinterpret_cast<FrameControlBlock*>(mMemory.memory()->headers[row].frames[frame].start);
        control->releasedCount++;
      }
    }
    syscall(SYS_exit, 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A forbidden call ends the child by a signal, so WIFEXITED is false and the message names the
  // signal.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << ": a system call was made";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(AcqStep, AFullRingDelaysChunksWithoutLosingAFrame) {
  addGroup(1, 0, 1);
  start("0,100");
  configure(0, 8, 2);
  freeRunning(0);
  hostReady(0);
  run(3, [this](long step) { countSteps(model(), step); });
  // Someone else fills the ring: the group's pushes are owed.
  const int room = CS_RING_SIZE - CS_RingPending(&mMemory.rings()[0]);
  // Row -1 is below the first acquisition kind, so the sender drops these entries and they only
  // take up room.
  for (int i = 0; i < room; ++i) CS_RingPush(&mMemory.rings()[0], -1, 0);
  // The sender stays off, or it would empty the ring and the group's pushes would succeed.
  run(20, [this](long step) { countSteps(model(), step); }, false);
  EXPECT_GT(CS_OwedRequests(), 0);
  EXPECT_TRUE(frames(0).empty());
  // The ring empties; the owed entries go in again and the frame arrives whole.
  sendPending();
  // The first drain made room by removing the fillers. The retry moves the owed requests into the
  // ring, and the second drain completes the frames from them.
  CS_RetryOwedRequests(mMemory.rings());
  sendPending();
  ASSERT_GE(frames(0).size(), 1u);
  for (const SentFrame& frame : frames(0)) {
    ASSERT_EQ(frame.values.size(), 8u);
    // Consecutive step numbers show that no request was lost, doubled or taken out of order.
    for (size_t i = 1; i < frame.values.size(); ++i) EXPECT_EQ(frame.values[i], frame.values[i - 1] + 1);
  }
  EXPECT_EQ(CS_OwedRequests(), 0);
}

}  // namespace
