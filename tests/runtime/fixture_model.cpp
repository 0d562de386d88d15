/*
 * Builds a one-rate model record and makes it the process's model by installing hooks and
 * pRtModel, then undoes that on destruction. The static hooks get no instance, so they find the
 * object through one file-level pointer, and one fixture may live at a time. In a step, outputs
 * acts on the step under way and update then counts it, advances the clock and may request a stop.
 */
#include "tests/runtime/fixture_model.h"

#include "rtcore/run_settings.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"

namespace {
FixtureModel* gFixture = nullptr;
}

FixtureModel::FixtureModel(double step, int numParams, int numOutputs)
    : mStep(step), mParams(static_cast<size_t>(numParams), 0.0), mOutputs(static_cast<size_t>(numOutputs), 0.0) {
  mRecord.modelName = "fixture";
  mRecord.sizes.numSampleTimes = 1;
  mRecord.sizes.numBlockParams = numParams;
  mRecord.timing.stepSize = step;
  mRecord.timing.stepSize0 = step;
  mRecord.timing.numSampleTimes = 1;
  mSampleTimes[0] = step;
  mRecord.stInfo.sampleTimes = mSampleTimes;
  mRecord.stInfo.offsetTimes = mOffsetTimes;
  mRecord.timingPtrs.t = ssTimingImageTime(&mRecord);
  // data() of an empty vector need not be null, so a model without parameters gets an explicit
  // nullptr.
  mRecord.modelData.defaultParam = mParams.empty() ? nullptr : mParams.data();
  mRecord.modelData.blockIO = mOutputs.empty() ? nullptr : mOutputs.data();
  mRecord.sizes.numBlockIO = numOutputs;
  mPreviousSizeBlockIO = vornSizeBlockIO;
  vornSizeBlockIO = numOutputs * static_cast<int>(sizeof(double));
  VornTest_WireSolverInfo(&mRecord, &mStep, &mSolverStopTime, &mSimTimeStep);
  mRecord.modelData.dwork = mDWork;
  mPreviousSizeDwork = vornSizeDwork;
  vornSizeDwork = static_cast<int>(sizeof mDWork);

  mModelHooks.outputs = outputs;
  mModelHooks.update = update;
  mModelHooks.subRate = subRate;
  mModelHooks.dworkScalars = mDWorkScalars;
  mModelHooks.numDworkScalars = 2;
  // Hooks not replaced below keep their default functions.
  mStepHooks = *VornStep_DefaultHooks();
  mStepHooks.monitoringLogStart = logStart;
  mStepHooks.monitoringLogStop = logStop;
  mStepHooks.exchangeBeforeStep = beforeStep;
  mStepHooks.exchangeAfterStep = afterStep;
  mStepHooks.updateSR = updateSR;
  mStepHooks.acqData = acqData;
  mStepHooks.acqUpdateAcquisition = acqUpdate;
  mStepHooks.parametersUpdate = parametersUpdate;

  // The hooks dereference gFixture unchecked, so it is set before they are installed and cleared
  // after they are removed.
  gFixture = this;
  VornModel_SetHooks(&mModelHooks);
  VornStep_SetHooks(&mStepHooks);
  mPreviousModel = pRtModel;
  pRtModel = &mRecord;
}

FixtureModel::~FixtureModel() {
  VornStep_SetHooks(nullptr);
  VornModel_SetHooks(nullptr);
  pRtModel = mPreviousModel;
  vornSizeBlockIO = mPreviousSizeBlockIO;
  vornSizeDwork = mPreviousSizeDwork;
  gFixture = nullptr;
}

void FixtureModel::note(const char* call) {
  if (mRecording) mCalls.emplace_back(call);
}

void FixtureModel::outputs(int_T) {
  FixtureModel& f = *gFixture;
  f.note("outputs");
  if (f.onOutputs != nullptr) f.onOutputs(f.mSteps + 1);
  // update has not counted this pass yet, hence the + 1: failAt(3, ...) sets the error while
  // mSteps is still 2. The default -1 turns this off.
  if (f.mFailAt >= 0 && f.mSteps + 1 == f.mFailAt) ssSetErrorStatus(&f.mRecord, f.mFailMessage);
}

void FixtureModel::update(int_T) {
  FixtureModel& f = *gFixture;
  f.note("update");
  f.mSteps++;
  f.mRecord.timing.clockTick0++;
  // Multiplying the tick count instead of adding steps keeps rounding errors from piling up: 20
  // ticks of 5e-05 give 0.001.
  f.mRecord.timing.tBase = static_cast<double>(f.mRecord.timing.clockTick0) * f.mStep;
  if (f.mStopAfter >= 0 && f.mSteps >= f.mStopAfter) f.mRecord.timing.stopRequested = 1;
}

void FixtureModel::beforeStep() { gFixture->note("beforeStep"); }
int FixtureModel::afterStep() {
  gFixture->note("afterStep");
  return 1;
}
void FixtureModel::updateSR() {
  gFixture->note("updateSR");
  VornUpdateSR();
}
int FixtureModel::acqData(SimStruct*, uint8_t) {
  gFixture->note("acqData");
  return 0;
}
int FixtureModel::acqUpdate(void*, SimStruct*) {
  gFixture->note("acqUpdate");
  return 0;
}
int FixtureModel::parametersUpdate(void* callback, SimStruct* model) {
  gFixture->note("parametersUpdate");
  return VornParameters_Update(callback, model);
}
uint64_t FixtureModel::logStart(int) { return 0; }
uint64_t FixtureModel::logStop(int) { return 0; }
