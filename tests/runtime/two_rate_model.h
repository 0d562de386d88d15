// A model of two rates for the multitasking tests, as a generated multitasking model would be:
// a base rate (task 0) and a slower rate (task 1), four base steps long unless said otherwise.
// The base rate counts its steps; the slower rate runs in its own thread's body (wait for the
// release, compute, report done) or on the communication thread when its period is the
// communication period. Each run of the slower rate checks that it is in step: its k-th run
// has the time of its k-th hit and does not start before the base rate reached that hit. Each
// task notes the scheduling and CPUs of the thread that first runs it. While a TwoRateModel
// lives it is the process's model (model hooks, pRtModel).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "platform/simulink/simstruc.h"
#include "rtcore/model_glue.h"

class TwoRateModel {
 public:
  // The model's name must carry a subsystem part ("_1_sm_") for the start-up.
  explicit TwoRateModel(double baseStep = 1e-3, int subRatePeriod = 4, const char* name = "tworate_1_sm_model");
  ~TwoRateModel();
  TwoRateModel(const TwoRateModel&) = delete;
  TwoRateModel& operator=(const TwoRateModel&) = delete;

  SimStruct* record() { return &mRecord; }
  double subRateStep() const { return mSampleTimes[1]; }
  // The timing engine of the run time over the record (what main does before the loop).
  const char* startTiming();

  long baseSteps() const { return mBaseSteps.load(); }
  long subRateRuns() const { return mSubRateRuns.load(); }
  long outOfStep() const { return mOutOfStep.load(); }  // runs with the wrong time or too early

  struct ThreadNote {
    bool noted;
    pid_t thread;     // the kernel's thread id
    int policy;
    int priority;
    uint32_t cpus;    // affinity, folded to 32 bits
    bool counterPairs;  // the thread's hand-shakes are counter pairs
  };
  ThreadNote note(int task) const;

 private:
  static void outputs(int_T tid);
  static void update(int_T tid);
  static void subRate(void* context);
  void noteThread(int task, bool counterPairs);

  SimStruct mRecord{};
  double mStep;
  double mSampleTimes[2];
  double mOffsetTimes[2] = {0.0, 0.0};
  int_T mSampleHits[2] = {1, 1};
  int_T mPerTaskSampleHits[4] = {1, 1, 1, 1};
  double mTimes[2] = {0.0, 0.0};
  double mSolverStopTime = 0.0;
  SimTimeStep mSimTimeStep = MAJOR_TIME_STEP;
  int mPeriod;
  std::atomic<long> mBaseSteps{0};
  std::atomic<long> mSubRateRuns{0};
  std::atomic<long> mOutOfStep{0};
  std::atomic<bool> mNoted[2] = {false, false};
  ThreadNote mNotes[2] = {};
  VornModelHooks mHooks{};
  SimStruct* mPreviousModel = nullptr;
};
