// Placeholder until the simulation cores and their slave threads are built (see the header).
#include "exchange/slave_placeholder.h"

#include "exchange/SyncExchangerManager.h"

namespace Sim {

Slave::Slave() : Thread(false), mManager(new SyncExchangerManager()), mRunning(1) {
  mManager->initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(),
                       ThreadMode(ThreadModes::NON_UHP), String("SimCoreSlave"));
}

Slave::~Slave() {
  mManager->endSimulation();
  mRunning.exchange(0);
  if (isStarted()) (void)join();
  delete mManager;
}

void Slave::stop() {
  mManager->endSimulation();
  mRunning.exchange(0);
}

int Slave::body() {
  mManager->beginSimulation();
  mManager->mRunning = 1;
  (void)mManager->raiseEvent(String(SimEvents::ModelResumed_t::key), String());
  while (mRunning.get() != 0) {
    if (mManager->waitForNextStep() != STATUS_SUCCESS) Thread::sleepMicro(100);
    mManager->beginNextStep();
    mManager->executeInputs();
    mManager->executeOutputs();
  }
  mManager->endSimulation();
  return 0;
}

}  // namespace Sim
