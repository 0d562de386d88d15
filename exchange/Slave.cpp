#include "exchange/Slave.h"

#include "exchange/SyncExchangerManager.h"
#include "exchange/connections/ConnectionFactory.h"
#include "framework/objects/AutoName.h"
#include "framework/system/ListSet.h"
#include "platform/base/Log.h"
#include "platform/base/vorn_clock.h"

#include <atomic>

namespace Sim {

namespace {

typedef Vorn::ExchangerToExchangerConnection E2EConnection;

// Puts one exchanger-to-exchanger connection into the slave's model: the live list swapped for
// a copy with it appended. A connection that never reached the model goes with the command.
class AddSlaveConnectionCommand : public Vorn::SyncExchangerCommand {
 public:
  AddSlaveConnectionCommand(List<E2EConnection*>& live, const List<E2EConnection*>& newest, E2EConnection* connection)
      : mLive(live), mConnection(connection), mReady(false), mExecuted(false) {
    if (!mNewList.setCapacity(newest.getCount() + 1)) return;
    mNewList.pushBackItems(newest);
    mNewList.pushBackItem(connection);
    mReady = mNewList.getCount() == newest.getCount() + 1;
  }
  ~AddSlaveConnectionCommand() override {
    if (!mExecuted) delete mConnection;
  }

  void execute() override {
    ListSetInternal::swapLists(mLive, mNewList);
    mExecuted = true;
  }

  bool isReady() const { return mReady; }

 private:
  List<E2EConnection*> mNewList;
  List<E2EConnection*>& mLive;
  E2EConnection* mConnection;
  bool mReady;
  bool mExecuted;
};

// Parks the slave thread at the head of a pass, between two runs of its model, while the
// registering thread makes an exchanger-to-exchanger connection: making one counts it into the
// groups of both exchangers, which the slave thread reads at every transfer. Taken and given
// back through the gate's release stores and acquire loads, so each side's accesses to the
// counts come before the other's. Both waits are bounded.
class HoldSlaveCommand : public Vorn::SyncExchangerCommand {
 public:
  enum State : int { QUEUED = 0, HELD = 1, RELEASED = 2 };
  static constexpr int hold_timeout_ms = 5000;

  void execute() override {
    int expected = QUEUED;
    if (!mState.compare_exchange_strong(expected, HELD, std::memory_order_acq_rel)) return;  // given up
    const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(hold_timeout_ms) * 1000000u;
    while (mState.load(std::memory_order_acquire) != RELEASED) {
      if (VornClock_NowNs() >= deadline) return;
      Thread::yield();
    }
  }

  // Whether the slave thread is parked; false once the wait gives up (the thread ended, or it
  // ran no command in time).
  bool waitHeld(const Slave& slave) {
    const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(hold_timeout_ms) * 1000000u;
    while (mState.load(std::memory_order_acquire) != HELD) {
      if (!slave.isRunning() || VornClock_NowNs() >= deadline) {
        int expected = QUEUED;
        if (mState.compare_exchange_strong(expected, RELEASED, std::memory_order_acq_rel)) return false;
        continue;  // it was taken meanwhile
      }
      Thread::yield();
    }
    return true;
  }
  void release() { mState.store(RELEASED, std::memory_order_release); }

 private:
  std::atomic<int> mState{QUEUED};
};

Vorn::InOrOut::Type opposite(Vorn::InOrOut::Type direction) {
  return direction == Vorn::InOrOut::INPUT ? Vorn::InOrOut::OUTPUT : Vorn::InOrOut::INPUT;
}

String targetName(const Vorn::SyncExchanger* target) {
  return target != nullptr ? SyncExchangerManager::getUniqueID(target->id) : String("(none)");
}

}  // namespace

void Slave::SlaveModel::step() {
  E2EConnection* const* const end = mConnections.getEnd();
  for (E2EConnection* const* c = mConnections.getBegin(); c != end; ++c) (*c)->executeTransfer();
}

Slave::Slave(Vorn::SyncExchanger* target, const Vorn::ExecutionMode& mode, const ThreadMode& threadMode)
    : Thread(false), mTarget(target), mMode(mode), mSimCoreActions(mModel) {
  (void)mSimCore.initialize(&mModel, threadMode, AutoName::getPermanentName(String("SimCoreSlave")));
  SyncExchangerManager* const manager = mSimCore.getSyncExchangerManager();
  manager->mGetDataPointFcn = SyncExchangerManager::GetDataPointFcn(this, &Slave::requestDataPoint);
  manager->mConnectionRegistrationFcn = SyncExchangerManager::ConnectionRegistrationFcn(this, &Slave::newConnectionMade);
}

Slave::~Slave() {
  SyncExchangerManager* const manager = mSimCore.getSyncExchangerManager();
  manager->endSimulation();
  (void)mSimCoreActions.mRunning.exchange(0);
  if (isStarted()) (void)join();
  // Their groups belong to the exchangers, which go with the manager.
  for (E2EConnection** c = mModel.mConnections.getBegin(); c != mModel.mConnections.getEnd(); ++c) delete *c;
  mModel.mConnections.clear();
  mModel.mNewestConnections.clear();
  connections.clear();
}

void Slave::stop() {
  mSimCore.getSyncExchangerManager()->endSimulation();
  (void)mSimCoreActions.mRunning.exchange(0);
}

Vorn::DataPoint::QueryResult Slave::requestDataPoint(const String& id, Vorn::InOrOut::Type direction) {
  if (mTarget == nullptr) return Vorn::DataPoint::QueryResult();
  return mTarget->getDataPoint(id, opposite(direction));
}

Status Slave::newConnectionMade(const Vorn::ConnectionPoint& point, Vorn::Connection* connection,
                                Vorn::InOrOut::Type direction) {
  if (connection == nullptr) return 1;
  const Vorn::ConnectionPoint linkSide =
      direction == Vorn::InOrOut::OUTPUT ? connection->rebuildDataPointTo() : connection->rebuildDataPointFrom();
  DataPointInfo targetPoint;
  Vorn::DataPoint::QueryResult targetQuery;
  point.extractDataPoint(targetPoint, targetQuery);
  Vorn::Connection* const targetConnection =
      mTarget != nullptr
          ? mTarget->executeCreateConnection(linkSide, targetPoint, targetQuery, opposite(direction),
                                             Vorn::Modifiers::Copy())
          : nullptr;
  E2EConnection* made = nullptr;
  HoldSlaveCommand* const hold =
      targetConnection != nullptr ? static_cast<HoldSlaveCommand*>(holdSlaveThread()) : nullptr;
  if (targetConnection != nullptr) {
    // The target's side first for an input of the slave's manager, the link's first for an output.
    made = direction == Vorn::InOrOut::INPUT
               ? Vorn::ConnectionFactory::createExchangerToExchangerConnection(point, *targetConnection, *connection)
               : Vorn::ConnectionFactory::createExchangerToExchangerConnection(point, *connection, *targetConnection);
  }
  if (made != nullptr) {
    if (hold != nullptr) {
      // The slave thread is parked: the model changes with the counts, before its next pass.
      appendWhileHeld(made);
    } else {
      addToModel(made);
    }
  }
  if (hold != nullptr) hold->release();
  // Only their groups live on, in the exchanger-to-exchanger connection.
  delete targetConnection;
  delete connection;
  if (made == nullptr) {
    Log::error("Sim::Slave : no connection of %0 is made between %1 and its link",
               point.instance.descriptor != nullptr ? point.instance.descriptor->name.getFullName() : String("(no type)"),
               targetName(mTarget));
  }
  return 1;
}

Vorn::SyncExchangerCommand* Slave::holdSlaveThread() {
  SyncExchangerManager& manager = *mSimCore.getSyncExchangerManager();
  // Before its run the slave thread reads no group, and this thread runs the queue itself.
  if (!isRunning() || manager.mRunning.get() == 0) return nullptr;
  HoldSlaveCommand* const hold = Vorn::newCommand<HoldSlaveCommand>("slave hold rt command", __LINE__);
  if (hold == nullptr) return nullptr;
  {
    LockHolder held(manager.mCommandsLock);
    if (manager.queueRTCommandAsync(hold) != STATUS_SUCCESS) return nullptr;  // deleted there
  }
  // A slave that no longer runs its queue reads no group either.
  return hold->waitHeld(*this) ? hold : nullptr;
}

void Slave::appendWhileHeld(E2EConnection* connection) {
  SyncExchangerManager& manager = *mSimCore.getSyncExchangerManager();
  LockHolder held(manager.mCommandsLock);
  List<E2EConnection*>& newest = mModel.mNewestConnections;
  if (!newest.setCapacity(newest.getCount() + 1) || !mModel.mConnections.setCapacity(mModel.mConnections.getCount() + 1)) {
    Log::error("Sim::Slave : no memory to add a connection of %0; it is deleted", targetName(mTarget));
    delete connection;
    return;
  }
  mModel.mConnections.pushBackItem(connection);
  newest.pushBackItem(connection);
}

void Slave::addToModel(E2EConnection* connection) {
  SyncExchangerManager& manager = *mSimCore.getSyncExchangerManager();
  {
    LockHolder held(manager.mCommandsLock);
    List<E2EConnection*>& newest = mModel.mNewestConnections;
    AddSlaveConnectionCommand* const command =
        newest.setCapacity(newest.getCount() + 1)
            ? Vorn::newCommand<AddSlaveConnectionCommand>("slave connection rt command", __LINE__, mModel.mConnections,
                                                          newest, connection)
            : nullptr;
    if (command == nullptr || !command->isReady()) {
      Log::error("Sim::Slave : no memory to add a connection of %0; it is deleted", targetName(mTarget));
      if (command != nullptr) {
        delete command;  // deletes the connection with it
      } else {
        delete connection;
      }
      return;
    }
    // A command that cannot be queued is deleted there, with the connection.
    if (manager.queueRTCommandAsync(command) != STATUS_SUCCESS) return;
    newest.pushBackItem(connection);  // into the room reserved above
  }
  manager.runWhenPaused();
}

void Slave::waitForFirstConnection() {
  SyncExchangerManager& manager = *mSimCore.getSyncExchangerManager();
  for (;;) {
    // The slave thread runs its manager's queue: the connections arrive through it.
    manager.processRTCommands();
    if (mModel.mConnections.getCount() != 0 || mSimCoreActions.mRunning.get() == 0) return;
    Thread::sleep(wait_poll_ms);
  }
}

int Slave::body() {
  SimCore::ScopedSimCoreThread guard(mSimCore.mThreadMode);
  if (guard.isRefused()) {
    Log::error("Sim::Slave : the slave of %0 does not run: its thread mode is UNKNOWN", targetName(mTarget));
    return -1;
  }
  mSimCore.initializeRun();
  waitForFirstConnection();
  while (mSimCoreActions.mRunning.get() != 0) mSimCore.executeLoop();
  mSimCore.getSyncExchangerManager()->endSimulation();
  return 0;
}

}  // namespace Sim
