// Placeholder until the main-loop start-up is built (monitoring, acquisition, probes and blobs,
// the after-init callbacks, the multirate memory and the clock, the high-performance mode,
// snapshots, return signals, the host-request buffers, the links and the handshake): this entry
// runs only the start-up steps the single-tasking execution loop needs, then the loop and the
// steps after it.
#include <ctime>

#include "runtime/callbacks.h"
#include "runtime/command_line.h"
#include "runtime/error_state.h"
#include "runtime/main_loop.h"
#include "runtime/model_glue.h"
#include "runtime/rt_shmem.h"
#include "runtime/rtmain_print.h"
#include "runtime/run_settings.h"
#include "runtime/status_words.h"
#include "runtime/system_control.h"

void VornMainLoop(SimStruct** model, VornContStateUpdate updateContinuousStates, VornTaskTimeUpdate taskTimeUpdate,
                  VornNextHit nextHit) {
  RTMAIN_INFO(VORN_LEVEL_DEBUG_ALL, "VornMainLoop()");
  if (model == nullptr || *model == nullptr || memRT == nullptr) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "VornMainLoop: no model or no real-time memory");
    return;
  }
  SimStruct* record = *model;
  const double fixedStep = Vorn_rtsiGetFixedStepSize(record);

  // Rate factor of the control word: the fixed step in initial calculation steps, at least 1
  // (the master divides by it).
  uint32_t rate = initialCalcStep > 0.0 ? static_cast<uint32_t>(fixedStep / initialCalcStep) : 1u;
  if (rate == 0) {
    RTMAIN_WARNING(VORN_LEVEL_ALWAYS, "Calculation step (%f s) is larger than the model step (%f s): rate factor set to 1",
                   initialCalcStep, fixedStep);
    rate = 1;
  }
  VornStatus_Set(StatusLocal, VORN_STATUS_RATE, rate);
  VornUpdateSkipCount = VornStatusDecimation;

  VornParameter_SetPages(static_cast<unsigned long>(vornSizeRTP) / sizeof(double));
  if (VornParameter_Init() != 0) {
    RTMAIN_ERROR(VORN_LEVEL_ALWAYS, "Please report parameters allocation error");
    ERROR_STATUS(23, "VornMainLoop");
  }
  if (VornErrorStatus != 0 && VornStatus_Get(StatusLocal, VORN_STATUS_STATE) != VORN_STATE_RESET) {
    VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_STOP);
  }
  StatusRequest = StatusLocal;
  BaseSampleTime = fixedStep;
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "%s", VornSimulationMode == 0 ? "Real-time SingleTasking mode." : "Non real-time SingleTasking mode.");

  VornLoopContext context = {};
  context.model = record;
  context.updateContinuousStates = updateContinuousStates;
  context.taskTimeUpdate = taskTimeUpdate;
  context.nextHit = nextHit;
  VornExecutionMainLoop(&context);

  RTMAIN_INFO(VORN_LEVEL_ALWAYS, " [%.f]: Reset", *RtShMem_StepCounter(memRT));
  const bool freeSimulation = VornSimulationMode != 0 && VornSyncOS == 0;
  if (VornNbOverrun != -1 && subSysInfo.typeOfClock != MRATE_CLOCK_OWN && !freeSimulation) {
    RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\tTotal of %d Overrun%sdetected.", VornNbOverrun, VornNbOverrun > 1 ? "s " : " ");
  }
  char text[64];
  const time_t now = std::time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  if (std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local) == 0) text[0] = '\0';
  RTMAIN_INFO(VORN_LEVEL_ALWAYS, "\t\t%s", text);
  memRT->loopEnded = 1;
  CB_VornClose(0.0);
  CB_VornClose(fixedStep);
}
