// Tests that run the execution loop: the run-time state it reads, set up for a one-subsystem
// master in simulation mode stepping every 50 us with a fresh run-time memory, and reset after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "hostlink/sys_ctrl.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/multirate.h"
#include "runtime/signals.h"
#include "runtime/status_merge.h"
#include "tests/runtime/fixture_model.h"

namespace VornTest {

class ExecLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornSignals_Reset();
    VornCallbacks_Reset();
    VornCommandLine_Reset();
    VornStatus_Init();
    mMemory.reset(static_cast<RtShMem*>(std::calloc(1, sizeof(RtShMem))));
    memRT = mMemory.get();
    VornActualStep = RtShMem_StepCounter(memRT);
    VornMaster = 1;
    nbSubSys = 1;
    VornSimulationMode = 1;
    subSysInfo.typeOfClock = MRATE_CLOCK_OWN;
    calcStep = initialCalcStep = subSysSampleTime = BaseSampleTime = 5e-05;
    VornStatusDecimation = 1;
    VornUpdateSkipCount = 1;
    modelStopTime = modelPauseTime = 0.0;
    gSysFeedbackSent = 1;
  }
  void TearDown() override {
    VornCallbacks_Reset();
    VornSignals_Reset();
    VornErrorState_Reset();
    memRT = nullptr;
  }

  void runLoop(FixtureModel& model) {
    VornLoopContext context = {};
    context.model = model.record();
    VornExecutionMainLoop(&context);
  }

 private:
  struct FreeDeleter {
    void operator()(RtShMem* memory) const { std::free(memory); }
  };
  std::unique_ptr<RtShMem, FreeDeleter> mMemory;
};

}  // namespace VornTest
