// A small single-rate model record for the run-time tests: a fixed step, a parameter vector,
// a block-output area of doubles, a clock that the update advances, and model and step hooks
// that record every call. While a
// FixtureModel lives it is the process's model (model hooks, step hooks, pRtModel).
#pragma once

#include <string>
#include <vector>

#include "platform/simulink/simstruc.h"
#include "rtcore/model_glue.h"
#include "runtime/model_step.h"

// Points the record's solver information at the fixed step, the solver's stop time and time step
// given, and at the record's own time, stop request and error status.
inline void VornTest_WireSolverInfo(SimStruct* record, double* fixedStep, double* solverStopTime,
                                    SimTimeStep* simTimeStep) {
  record->solverInfo.solverName = "FixedStepDiscrete";
  record->solverInfo.fixedStepSizePtr = fixedStep;
  record->solverInfo.solverStopTimePtr = solverStopTime;
  record->solverInfo.simTimeStepPtr = simTimeStep;
  record->solverInfo.tPtr = &record->timingPtrs.t;
  record->solverInfo.stopRequestedPtr = &record->timing.stopRequested;
  record->solverInfo.errorStatusPtr = &record->errorStatus;
}

class FixtureModel {
 public:
  explicit FixtureModel(double step = 5e-05, int numParams = 100, int numOutputs = 16);
  ~FixtureModel();
  FixtureModel(const FixtureModel&) = delete;
  FixtureModel& operator=(const FixtureModel&) = delete;

  SimStruct* record() { return &mRecord; }
  std::vector<double>& params() { return mParams; }
  std::vector<double>& outputs() { return mOutputs; }  // the block outputs (vornSizeBlockIO bytes)
  // The block states (vornSizeDwork bytes): a double at 0, a pointer slot at 8 that a restore
  // leaves alone, a double at 16.
  uint8_t* dwork() { return mDWork; }
  double time() const { return mRecord.timing.tBase; }
  long steps() const { return mSteps; }
  // The calls of the model and step hooks since the last clear, in order.
  const std::vector<std::string>& calls() const { return mCalls; }
  void clearCalls() { mCalls.clear(); }
  void note(const char* call);
  // Options: record nothing (allocation-free steps), ask to stop after n steps, fail at step n.
  void setRecording(bool on) { mRecording = on; }
  void stopAfter(long steps) { mStopAfter = steps; }
  void failAt(long steps, const char* message) {
    mFailAt = steps;
    mFailMessage = message;
  }
  // Called at every outputs pass with the step count (for tests that inject things per step).
  void (*onOutputs)(long step) = nullptr;

 private:
  static void outputs(int_T tid);
  static void update(int_T tid);
  static void subRate(void*) {}
  static void beforeStep();
  static int afterStep();
  static void updateSR();
  static int acqData(SimStruct*, uint8_t);
  static int acqUpdate(void*, SimStruct*);
  static int parametersUpdate(void*, SimStruct*);
  static uint64_t logStart(int);
  static uint64_t logStop(int);

  SimStruct mRecord{};
  double mStep;
  double mSampleTimes[1];
  double mOffsetTimes[1] = {0.0};
  double mSolverStopTime = 0.0;
  SimTimeStep mSimTimeStep = MAJOR_TIME_STEP;
  std::vector<double> mParams;
  std::vector<double> mOutputs;
  int mPreviousSizeBlockIO = 0;
  int mPreviousSizeDwork = 0;
  alignas(8) uint8_t mDWork[24] = {};
  VornByteRange mDWorkScalars[2] = {{0, 8}, {16, 8}};
  std::vector<std::string> mCalls;
  bool mRecording = true;
  long mSteps = 0;
  long mStopAfter = -1;
  long mFailAt = -1;
  const char* mFailMessage = nullptr;
  VornModelHooks mModelHooks{};
  VornStepHooks mStepHooks{};
  SimStruct* mPreviousModel = nullptr;
};
