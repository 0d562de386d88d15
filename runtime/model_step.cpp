/*
 * Advances the model by one base step, routing the monitoring, exchange, acquisition and parameter
 * calls through the table that gHooks points to. That pointer starts at the defaults and falls
 * back to them on null, so a step can run before any table is set. The model's own functions come
 * from a second table, fetched again at each step. Of the hooks' results, just the one from the
 * exchange's after-step steers the flow.
 */
#include "runtime/model_step.h"

#include "exchange/sync_exchanger_manager.h"
#include "hostlink/acq/acq_groups.h"
#include "platform/simulink/rt_sim.h"
#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "rtcore/monitoring.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"

void* acquisitionService = nullptr;
void* parameterServiceCallback = nullptr;

namespace {

const VornStepHooks kDefaultHooks = {
    VornMonitoring_LogStart,
    VornMonitoring_LogStop,
    VornSyncExchangerManager_BeforeStep,
    VornSyncExchangerManager_AfterStep,
    VornUpdateSR,
    VornAcq_Data,
    VornAcq_UpdateAcquisition,
    VornParameters_Update,
};

const VornStepHooks* gHooks = &kDefaultHooks;

}  // namespace

const VornStepHooks* VornStep_DefaultHooks() { return &kDefaultHooks; }
// Keeps the pointer, not a copy: the caller's table must outlive its use.
void VornStep_SetHooks(const VornStepHooks* hooks) { gHooks = hooks != nullptr ? hooks : &kDefaultHooks; }
const VornStepHooks* VornStep_CurrentHooks() { return gHooks; }

void Vorn_OneStep(SimStruct* model) {
  const VornStepHooks* hooks = gHooks;
  const VornModelHooks* modelHooks = VornModel_GetHooks();

  Vorn_rtsiSetSolverStopTime(model, rt_SimGetNextSampleHit());
  hooks->monitoringLogStart(mon_major_compute_id);
  hooks->exchangeBeforeStep();
  modelHooks->outputs(0);
  hooks->monitoringLogStop(mon_major_compute_id);
  // Runs between the two monitored intervals, so link time counts in neither.
  if (hooks->exchangeAfterStep() != 0) hooks->updateSR();
  if (callAcq != 0) hooks->acqData(model, 1);
  hooks->acqUpdateAcquisition(acquisitionService, model);
  hooks->monitoringLogStart(mon_minor_compute_id);
  // Comes after outputs(0), so a parameter changed here reaches update(0) in this step but the
  // outputs at the next one.
  hooks->parametersUpdate(parameterServiceCallback, model);
  modelHooks->update(0);
  rt_SimUpdateDiscreteTaskSampleHits(Vorn_rtmGetNumSampleTimes(model), Vorn_rtmGetTimingData(model),
                                     Vorn_rtmGetSampleHitPtr(model), Vorn_rtmGetTPtr(model));
  hooks->monitoringLogStop(mon_minor_compute_id);
}

void rt_OneStep(SimStruct* model) { Vorn_OneStep(model); }
