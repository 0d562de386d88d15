// SimCore: the run loop of one SyncExchangerManager with a model (Sim::Model), on a thread of
// its own: per pass the manager's queued commands, the wait on its clock exchanger, the begin of
// the step on every exchanger, the inputs, the model's step, the outputs. The main manager of the
// process is stepped by the run time instead; simulation cores run the managers of slave
// threads (Slave.h).
//
// The core owns its manager, which it names "<core name>/sync_exchanger_manager" (or
// "sync_exchanger_manager" without a core name) under the process root; the model is not owned.
// initialize and initializeRun run on the thread that starts the core, executeLoop on the
// thread that runs it.
#pragma once

#include "exchange/SimModel.h"
#include "exchange/ThreadMode.h"
#include "exchange_types/QueryResult.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class SyncExchangerManager;

namespace Vorn {
class Connection;
class ConnectionPoint;
}  // namespace Vorn

class SimCore {
 public:
  // The default run-loop hooks: nothing before and after the run and each loop; always another
  // loop.
  class Default {
   public:
    void beforeRun() {}
    void afterRun() {}
    void beforeLoop() {}
    void afterLoop() {}
    bool nextLoop() { return true; }
  };

  // Puts the calling thread into the high-performance mode for the guard's life when the mode
  // is UHP (pinned to its processor, real-time scheduling where the system allows it); NON_UHP
  // changes nothing. A mode that is UNKNOWN cannot run a core: isRefused() tells (level 8).
  class ScopedSimCoreThread {
   public:
    explicit ScopedSimCoreThread(ThreadMode& threadMode);
    ~ScopedSimCoreThread();
    ScopedSimCoreThread(const ScopedSimCoreThread&) = delete;
    ScopedSimCoreThread& operator=(const ScopedSimCoreThread&) = delete;

    bool isRefused() const { return mThreadMode.mMode == ThreadModes::UNKNOWN; }

   private:
    ThreadMode& mThreadMode;
  };

  // No model, the thread mode UNKNOWN on processor 0, no manager.
  SimCore();
  // Deletes the manager.
  ~SimCore();
  SimCore(const SimCore&) = delete;
  SimCore& operator=(const SimCore&) = delete;

  // Makes the core's manager, named under the process root, and initialises it with the core's
  // two model callbacks, the thread mode and name: 0.
  Status initialize(Sim::Model* model, const ThreadMode& threadMode, const String& name);
  // Begins the manager's simulation, marks it running, raises "ModelResumed" on it and pushes
  // every output once, so that the peers hold a first value before the first step.
  void initializeRun();
  // One pass: commands, clock, begin of step, inputs, model, outputs.
  void executeLoop();
  // The whole run on the calling thread, for ever; returns at once (-1, logged) only when the
  // thread mode is UNKNOWN.
  Status run();

  void stepModel();
  // The model's data point; the manager's model data-point callback.
  Vorn::DataPoint::QueryResult getDataPointFromModel(const String& id, Vorn::InOrOut::Type direction);
  // -1 for every connection: the manager runs the connections of a core's model itself.
  Status connectionRegistrationFromModel(const Vorn::ConnectionPoint& point, Vorn::Connection* connection,
                                         Vorn::InOrOut::Type direction);

  SyncExchangerManager* getSyncExchangerManager() const { return mSyncExchangerManager; }

  Sim::Model* mModel;
  ThreadMode mThreadMode;
  SyncExchangerManager* mSyncExchangerManager;
};
