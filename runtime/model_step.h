// One base-rate step of a single-rate model, as the single-tasking execution loop runs it.
// Everything the step calls besides the model goes through a table of step hooks whose
// defaults are the run time's own functions; tests replace them with recording fakes.
#pragma once

#include <cstdint>

#include "platform/simulink/simstruc.h"

struct VornStepHooks {
  uint64_t (*monitoringLogStart)(int probe);
  uint64_t (*monitoringLogStop)(int probe);
  void (*exchangeBeforeStep)();
  int (*exchangeAfterStep)();
  void (*updateSR)();
  int (*acqData)(SimStruct* model, uint8_t callFlag);
  int (*acqUpdateAcquisition)(void* service, SimStruct* model);
  int (*parametersUpdate)(void* callback, SimStruct* model);
};

// Handles the step passes on; the start-up sets them. The step also reads callAcq (exec_loop.h)
// and the monitoring ids of its two computation intervals (command_line.h).
extern void* acquisitionService;        // the object framework's acquisition service
extern void* parameterServiceCallback;  // the parameter service's update callback record

// The defaults, and the table in use (null restores the defaults).
const VornStepHooks* VornStep_DefaultHooks();
void VornStep_SetHooks(const VornStepHooks* hooks);
const VornStepHooks* VornStep_CurrentHooks();

// Next hit; major computation (exchange before-step, outputs); exchange after-step and the link
// exchange; acquisition; minor computation (parameters, update, task hits).
void Vorn_OneStep(SimStruct* model);
// The same body, a public entry point that the run time itself does not call.
void rt_OneStep(SimStruct* model);
