// The execution loop's running pass in simulation mode around a model whose code and step
// hooks do nothing (target: at most 2 us per pass, 500 000 passes/s), and one status merge of
// a master with 64 listed nodes (target: under 1 us).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/PlatformLog.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/model_glue.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/model_step.h"
#include "runtime/multirate.h"
#include "runtime/signals.h"
#include "runtime/status_merge.h"

namespace {

// A single-rate record with a clock that the update advances; nothing else.
struct NoOpModel {
  SimStruct record{};
  double step = 5e-05;
  double stopTime = 0.0;
  SimTimeStep timeStep = MAJOR_TIME_STEP;
};
// The update hook gets only an int_T, so it reaches the model through this pointer; prepare must
// set it before the loop first calls update.
NoOpModel* gModel = nullptr;

void outputs(int_T) {}
// Time is the tick count times the step, not a running sum, so rounding does not build up: tick
// 100000 at 5e-05 gives 5 s.
void update(int_T) {
  gModel->record.timing.clockTick0++;
  gModel->record.timing.tBase = gModel->record.timing.clockTick0 * gModel->step;
}
void subRate(void*) {}
uint64_t noStamp(int) { return 0; }
void noBefore() {}
int noAfter() { return 1; }
void noSR() {}
int noAcq(SimStruct*, uint8_t) { return 0; }
int noAcqUpdate(void*, SimStruct*) { return 0; }
int noParams(void*, SimStruct*) { return 0; }

const VornModelHooks kModelHooks = {outputs, update, subRate, nullptr, 0};
const VornStepHooks kStepHooks = {noStamp, noStamp, noBefore, noAfter, noSR, noAcq, noAcqUpdate, noParams};

void noLog(void*, VornPlatform::LogKind, const char*) {}

// The record is given addresses of the model's own members, so the model must stay alive and in
// place until the loop has returned.
void prepare(NoOpModel& model) {
  VornPlatform::setLogSink(noLog, nullptr);
  model.record.sizes.numSampleTimes = 1;
  model.record.timing.stepSize = model.step;
  model.record.timingPtrs.t = ssTimingImageTime(&model.record);
  model.record.solverInfo.fixedStepSizePtr = &model.step;
  model.record.solverInfo.solverStopTimePtr = &model.stopTime;
  model.record.solverInfo.simTimeStepPtr = &model.timeStep;
  gModel = &model;
  VornModel_SetHooks(&kModelHooks);
  VornStep_SetHooks(&kStepHooks);
}

// Runs the loop from pause to the stop time; the passes before and after the steps are three.
void BM_RunningPass(benchmark::State& state) {
  const long steps = state.range(0);
  NoOpModel model;
  prepare(model);
  // The step counter points into this zeroed block, so the block has to outlast the loop; memRT is
  // cleared before it is freed.
  RtShMem* memory = static_cast<RtShMem*>(std::calloc(1, sizeof(RtShMem)));
  memRT = memory;
  VornActualStep = RtShMem_StepCounter(memory);
  VornSimulationMode = 1;
  VornMaster = 1;
  nbSubSys = 1;
  calcStep = model.step;
  BaseSampleTime = model.step;
  subSysInfo.typeOfClock = MRATE_CLOCK_OWN;
  VornStatusDecimation = 1;
  gPauseSleepMs = 0;
  for (auto _ : state) {
    // A finished run leaves the clock at the stop time. Ticks, time and the stop request go back
    // to zero here, untimed, or the next iteration would have no steps left to run.
    state.PauseTiming();
    VornSignals_Reset();
    VornStatus_Init();
    model.record.timing.clockTick0 = 0;
    model.record.timing.tBase = 0.0;
    model.record.timing.stopRequested = 0;
    *VornActualStep = 0.0;
    VornUpdateSkipCount = 1;
    modelStopTime = static_cast<double>(steps) * model.step;
    VornAutoStart = 1;
    state.ResumeTiming();

    VornLoopContext context = {};
    context.model = &model.record;
    VornExecutionMainLoop(&context);
  }
  // Items are model steps, so the reported items per second are passes per second; three extra
  // passes beside 100000 hardly shift the figure.
  state.SetItemsProcessed(state.iterations() * steps);
  VornModel_SetHooks(nullptr);
  VornStep_SetHooks(nullptr);
  VornPlatform::setLogSink(nullptr, nullptr);
  memRT = nullptr;
  VornErrorState_Reset();
  std::free(memory);
}
BENCHMARK(BM_RunningPass)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MergeWith64Nodes(benchmark::State& state) {
  static StatusWords received[VORN_MAX_LOGICAL_NODES];
  // Entry 0 holds the count, 64, and entries 1 to 64 the node numbers, so the array needs more
  // than 64 places.
  int32_t list[VORN_MAX_LOGICAL_NODES] = {64};
  for (int i = 1; i <= 64; ++i) {
    list[i] = i;
    received[i] = {};
    VornStatus_Set(received[i], VORN_STATUS_STATE, VORN_STATE_EXECUTE);
    VornStatus_Set(received[i], VORN_STATUS_RATE, 1);
    // The factor i % 3 gives neighbouring nodes different bits: 0, 0x11111111 and 0x22222222 in
    // turn.
    received[i].word[1] = 0x11111111u * static_cast<uint32_t>(i % 3);
  }
  VornStatus_Init();
  // 64 listed nodes and the master itself make 65.
  nbSubSys = 65;
  VornMaster = 1;
  sendStateFirst = 1;
  for (int k = 1; k < VORN_STATUS_WORD_COUNT; ++k) ACTIVE_ACQGR_MASK.word[k] = 0xFFFFFFFFu;
  ButtonCommand = VORN_STATE_EXECUTE;
  for (auto _ : state) {
    UpdateStatusGlobal(received, list);
    benchmark::DoNotOptimize(StatusLocal);
  }
  // The count is a global that other benchmarks of the process share, so it goes back to one
  // subsystem.
  nbSubSys = 1;
}
BENCHMARK(BM_MergeWith64Nodes);

}  // namespace
