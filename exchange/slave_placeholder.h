// Placeholder until the simulation cores and their slave threads are built: Sim::Slave with
// what a creating manager asks of its slaves. It is a thread that runs a manager of its own
// through the step sequence; it has no target exchanger and no model yet. The simulation cores
// replace this file.
#pragma once

#include "platform/base/Atomic.h"
#include "platform/base/Thread.h"

class SyncExchangerManager;

namespace Sim {

class Slave : public Thread {
 public:
  // The slave's manager, made and initialised (NON_UHP); the thread is not started.
  Slave();
  Slave(const Slave&) = delete;
  Slave& operator=(const Slave&) = delete;
  // Ends the slave's simulation, stops and joins the thread, then deletes the manager.
  ~Slave() override;

  // Ends the slave's simulation; the thread leaves its loop after the current pass.
  void stop();
  SyncExchangerManager* getSyncExchangerManager() const { return mManager; }

 protected:
  // Begins the manager's simulation, marks it running and raises "ModelResumed" on it, then
  // steps it until stopped (passes 100 microseconds apart while it has no clock exchanger).
  int body() override;

 private:
  SyncExchangerManager* mManager;
  Atomic mRunning;
};

}  // namespace Sim
