/*
 * Wires a model record to arrays held in the object itself and installs it, with three hooks, as
 * the process's model. The hooks are static functions, so they find the object through gModel.
 * Task 0's outputs counts base steps; task 1's outputs compares the slow rate's time and the base
 * count with the number of finished runs, which update then raises. The two tasks can run on
 * different threads, so the counters are atomic.
 */
#include "tests/runtime/two_rate_model.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>

#include "platform/simulink/rt_sim.h"
#include "rtcore/run_settings.h"
#include "runtime/rate_threads.h"
#include "tests/runtime/fixture_model.h"

namespace {
TwoRateModel* gModel = nullptr;
}

TwoRateModel::TwoRateModel(double baseStep, int subRatePeriod, const char* name)
    : mStep(baseStep), mSampleTimes{baseStep, baseStep * subRatePeriod}, mPeriod(subRatePeriod) {
  mRecord.modelName = name;
  mRecord.path = name;
  mRecord.sizes.numSampleTimes = 2;
  mRecord.timing.stepSize = baseStep;
  mRecord.timing.stepSize0 = baseStep;
  mRecord.timing.numSampleTimes = 2;
  // The record keeps pointers into this object from here on, so the object has to stay at its
  // address for as long as the record is in use.
  mRecord.stInfo.sampleTimes = mSampleTimes;
  mRecord.stInfo.offsetTimes = mOffsetTimes;
  mRecord.stInfo.sampleHits = mSampleHits;
  mRecord.stInfo.perTaskSampleHits = mPerTaskSampleHits;
  mRecord.timingPtrs.t = mTimes;
  VornTest_WireSolverInfo(&mRecord, &mStep, &mSolverStopTime, &mSimTimeStep);
  mHooks.outputs = outputs;
  mHooks.update = update;
  mHooks.subRate = subRate;
  gModel = this;
  VornModel_SetHooks(&mHooks);
  mPreviousModel = pRtModel;
  pRtModel = &mRecord;
}

TwoRateModel::~TwoRateModel() {
  VornModel_SetHooks(nullptr);
  pRtModel = mPreviousModel;
  gModel = nullptr;
}

const char* TwoRateModel::startTiming() {
  return rt_SimInitTimingEngine(2, mStep, mSampleTimes, mOffsetTimes, mSampleHits, mPerTaskSampleHits, 0.0,
                                &mSimTimeStep, &mRecord.timingPtrs.timingData);
}

TwoRateModel::ThreadNote TwoRateModel::note(int task) const {
  // An index other than 0 or 1, or a task that has not run yet, gives an empty note with noted
  // false. The load pairs with the release store in noteThread, so a note is copied only once it
  // is complete.
  if (task < 0 || task > 1 || !mNoted[task].load()) return {};
  return mNotes[task];
}

void TwoRateModel::noteThread(int task, bool counterPairs) {
  if (mNoted[task].load(std::memory_order_relaxed)) return;
  ThreadNote& note = mNotes[task];
  note.thread = static_cast<pid_t>(syscall(SYS_gettid));
  sched_param parameters = {};
  pthread_getschedparam(pthread_self(), &note.policy, &parameters);
  note.priority = parameters.sched_priority;
  cpu_set_t set;
  CPU_ZERO(&set);
  sched_getaffinity(0, sizeof set, &set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // CPUs that are 32 apart share a bit: CPU 1 and CPU 33 both set bit 1.
    if (CPU_ISSET(cpu, &set)) note.cpus |= 1u << (cpu % 32);
  }
  note.counterPairs = counterPairs;
  note.noted = true;
  mNoted[task].store(true, std::memory_order_release);
}

void TwoRateModel::outputs(int_T tid) {
  TwoRateModel& m = *gModel;
  if (tid == 0) {
    m.noteThread(0, false);
    m.mBaseSteps.fetch_add(1);
    return;
  }
  // The k-th run of the slow rate has the time of its k-th hit, reached by the base rate.
  const long run = m.mSubRateRuns.load();
  // Half a base step of tolerance absorbs rounding. With the default rates, run 2 expects 0.008 s,
  // accepts 0.0075 to 0.0085, and needs at least 8 counted base steps.
  const bool timeRight = std::fabs(m.mTimes[1] - static_cast<double>(run) * m.mSampleTimes[1]) < m.mStep / 2;
  if (!timeRight || m.mBaseSteps.load() < run * m.mPeriod) m.mOutOfStep.fetch_add(1);
  m.noteThread(1, false);
}

void TwoRateModel::update(int_T tid) {
  // Raised after outputs, so that outputs sees 0 during the first run.
  if (tid == 1) gModel->mSubRateRuns.fetch_add(1);
}

// The body of the slow rate's thread in a generated multitasking model.
void TwoRateModel::subRate(void* argument) {
  auto* context = static_cast<VornLoopContext*>(argument);
  const int task = context->taskId;
  SimStruct* model = context->model;
  while (VornRateTask_WaitGo(context, task) == 0) {
    gModel->noteThread(task, context->goCounters != nullptr);
    outputs(task);
    update(task);
    // The time moves on after outputs has checked it and before done is posted, so the next
    // release finds the time of the next hit.
    rt_SimUpdateDiscreteTaskTime(Vorn_rtmGetTPtr(model), Vorn_rtmGetTimingData(model), task);
    VornRateTask_PostDone(context, task);
  }
}
