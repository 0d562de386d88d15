// Run sequence of the target executable of the example model: builds the model, starts the
// platform, starts the blocks and the exchange core, runs the main loop and tears everything down.
#include <cstdio>
#include <cstdlib>

#include "exchange/sync_exchanger_manager.h"
#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "model/tarn_1_sm/tarn_1_sm_run.h"
#include "platform/simulink/rt_sim.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/print.h"
#include "runtime/main_loop.h"
#include "os/vorn_fpu.h"
#include "os/vorn_print_queue.h"
#include "runtime/shutdown.h"
#include "runtime/signals.h"
#include "runtime/startup.h"

namespace {
constexpr int kPrintDrainMs = 5000;
char gStdoutBuffer[512];
char gStderrBuffer[512];
}  // namespace

int tarn_1_sm_main(int argc, char** argv) { return tarn_1_sm_main_as(argc, argv, nullptr); }

int tarn_1_sm_main_as(int argc, char** argv, const char* modelName) {
  // Before anything else: every thread of the process inherits the floating-point mode.
  VornFpu_Init();
  VornSyncExchangerManager_SystemInitialize();
  std::setvbuf(stdout, gStdoutBuffer, _IOLBF, sizeof gStdoutBuffer);
  std::setvbuf(stderr, gStderrBuffer, _IOLBF, sizeof gStderrBuffer);
  localrt_InitInfAndNaN();

  SimStruct* model = tarn_1_sm_model();
  if (modelName != nullptr) {
    model->modelName = modelName;
    model->path = modelName;
  }
  VornModel_SetHooks(&tarn_1_sm_model_hooks);

  if (VornInit(argc, argv, &model, 1, -1, 1, 0) == 1) {
    // The reason of the failure, with the text that replaces the table's (printed once: a failure
    // reported to the host by VornInit is not repeated).
    VornReportError();
    VornSysLogDump();
    // Nothing named after this process stays behind: host interfaces, registry entry, memories.
    VornInit_ReleaseOnFailure();
    VornSyncExchangerManager_Uninitialize();  // the process root goes before the exit
    std::fputs("VornInit error \n", stderr);
    std::exit(1);
  }

  model->errorStatus = nullptr;
  model->timing.tFinal = 0.0;
  if (!(model->timing.tStart == 0.0)) {  // a NaN is not 0.0 either
    VornPrint("WARNING:  Start time must be 0.0, ignoring value of %f\n", static_cast<double>(model->timing.tStart));
    model->timing.tStart = 0.0;
  }
  MdlInitializeSizes();
  MdlInitializeSampleTimes();

  const char* timingError = rt_SimInitTimingEngine(
      Vorn_rtmGetNumSampleTimes(model), Vorn_rtsiGetFixedStepSize(model), model->stInfo.sampleTimes,
      model->stInfo.offsetTimes, model->stInfo.sampleHits, model->stInfo.perTaskSampleHits, model->timing.tStart,
      &model->timing.simTimeStep, &model->timingPtrs.timingData);
  if (timingError != nullptr) {
    std::fprintf(stderr, "Failed to initialize sample time engine: %s\n", timingError);
    VornInit_ReleaseOnFailure();
    VornSyncExchangerManager_Uninitialize();
    std::exit(1);
  }

  pGetTimingDataStruct = 0;
  model->solverInfo.solverName = "FixedStepDiscrete";
  MdlStart();
  VornSyncExchangerManager_Start();

  bool blockErrorReported = false;
  if (const char* blockError = Vorn_rtmGetErrorStatus(model)) {
    VornPrint("ERROR:    Simulink block initialization error.\n");
    VornPrint("ERROR:    '%s'\n", blockError);
    std::fputs("Simulink icon initialization error.\n", stderr);
    blockErrorReported = true;
  } else {
    // While the model runs, prints go through the print queue: a terminal that does not read
    // never stalls a step.
    VornPrintQueue_Start();
    VornMainLoop(&model, rt_UpdateContinuousStates_NCSTATE0, nullptr, nullptr);
    VornPrintQueue_Stop(kPrintDrainMs);
  }

  MdlTerminate();
  if (const char* error = Vorn_rtmGetErrorStatus(model); error != nullptr && !blockErrorReported) {
    VornPrint("ERROR:    %s\n", error);
    std::fprintf(stderr, "%s\n", error);
  }
  VornSyncExchangerManager_Uninitialize();
  // A run that ended on an error, or because its watchdog stopped it, failed: its launcher and
  // scripts must see that. (The close stops the watchdog itself, so it is looked at before.)
  const bool failed = VornErrorStatus != 0 || VornSignals_WatchdogStopped() != 0;
  VornClose(&model);
  return failed ? 1 : 0;
}
