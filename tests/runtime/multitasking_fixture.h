// Whole runs of the two-rate model in this process: a lone auto-run master in real time on the
// operating-system timer (DEBUG_MAIN_PROC keeps the default scheduling unless a test clears it),
// 1 ms base steps paced every 200 us.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/base/PlatformCores.h"
#include "platform/simulink/rt_sim.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "runtime/main_loop.h"
#include "runtime/rate_threads.h"
#include "runtime/shutdown.h"
#include "runtime/signals.h"
#include "tests/runtime/run_sequence_fixture.h"
#include "tests/runtime/two_rate_model.h"

namespace VornTest {

inline void noContinuousStates(SimStruct*) {}

inline bool threadGone(pid_t thread) {
  struct stat info;
  return stat(("/proc/self/task/" + std::to_string(thread)).c_str(), &info) != 0;
}

class MultiTaskingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornSignals_Reset();
    VornCallbacks_Reset();
    VornCommandLine_Reset();
    mBench.model().setRecording(false);
  }
  void TearDown() override {
    VornRateThreads_SetStarter(nullptr);
    VornMainLoop_SetOps(nullptr);
    VornPlatformCores_Override(nullptr);
    VornLocalUhpMode = 0;
    VornCallbacks_Reset();
    VornSignals_Reset();
    VornErrorState_Reset();
    VornCommandLine_Reset();
  }

  // A run of baseSteps base steps of 1 ms, paced every 200 us by the operating-system timer (the
  // auto-run's time factor).
  void run(long baseSteps, int commRate = 0) {
    mBench.env().set("MODEL_STOP_TIME", std::to_string(static_cast<double>(baseSteps) * 1e-3));
    mBench.env().set("TimeFactor", "0.2");
    ASSERT_EQ(mBench.init({"0.001", "1", "1", "0", "1", "2", "127.0.0.1:0"}, 0, 2, mModel.record()), 0);
    ASSERT_EQ(mModel.startTiming(), nullptr);
    memRT->commRate = commRate;
    SimStruct* record = mModel.record();
    VornMainLoop(&record, noContinuousStates, rt_SimUpdateDiscreteTaskTime, rt_SimUpdateDiscreteEvents);
    VornClose(&record);
  }

  VornTest::RunSequenceEnvironment mBench;
  TwoRateModel mModel;
};

}  // namespace VornTest
