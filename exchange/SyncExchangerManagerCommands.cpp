// The manager's real-time command queue: queueing with its bound, running, reclaiming, and the
// producers that change the step's containers through it.
#include "exchange/SyncExchangerManager.h"

#include "platform/base/Log.h"
#include "platform/base/MonotonicDeadline.h"
#include "platform/base/Thread.h"
#include "platform/base/vorn_clock.h"

namespace {

// Any value other than INPUT reads as "output", the same split that liveList and newestList make,
// so a message names the list that was really used.
const char* directionName(Vorn::InOrOut::Type io) { return io == Vorn::InOrOut::INPUT ? "input" : "output"; }

}  // namespace

// ---- the consumer flag ----

bool SyncExchangerManager::tryEnterQueue() {
  bool expected = false;
  // Acquire here pairs with the release in leaveQueue, so the new holder sees what the last one
  // did to the queues and containers. The strong form never fails spuriously, which matters
  // because processRTCommands tries only once per step.
  return mQueueConsumer.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed);
}

bool SyncExchangerManager::enterQueue(int timeoutMs) {
  if (tryEnterQueue()) return true;
  // Whoever holds it runs the queue: one step's commands at most, so the wait is short.
  const long long deadline = MonotonicDeadline::after(timeoutMs);
  timespec left;
  // Only the answer whether time remains is used; the value written to left is not read.
  while (MonotonicDeadline::left(deadline, &left)) {
    Thread::yield();
    if (tryEnterQueue()) return true;
  }
  return false;
}

// Nothing checks who holds the flag, so only the thread that obtained it may call this.
void SyncExchangerManager::leaveQueue() { mQueueConsumer.store(false, std::memory_order_release); }

// ---- running and reclaiming ----

void SyncExchangerManager::runQueuedCommands() {
  CommandQueue::Node* node = nullptr;
  while (mRTQueue.dequeue(node)) {
    // A command runs before its node enters mCleanupQueue, because from then on a producer may
    // delete both. The same node moves across, so the step allocates and frees nothing.
    node->data.value->execute();
    mCleanupQueue.enqueue(node);
  }
}

void SyncExchangerManager::processRTCommands() {
  // Most steps find nothing queued: a read, without taking the flag.
  if (mRTQueue.isEmpty() || !tryEnterQueue()) return;
  runQueuedCommands();
  leaveQueue();
}

bool SyncExchangerManager::runQueue() {
  if (!enterQueue(consumer_timeout_ms)) {
    Log::error("SyncExchangerManager : the command queue is being run elsewhere for too long; it runs later");
    return false;
  }
  runQueuedCommands();
  leaveQueue();
  return true;
}

void SyncExchangerManager::reclaim() {
  CommandQueue::Node* node = nullptr;
  while (mCleanupQueue.dequeue(node)) {
    // The pointer is taken out first, since the node that holds it is destroyed before the
    // command.
    Vorn::SyncExchangerCommand* const command = node->data.value;
    CommandQueue::destroyNode(node);
    --mQueuedCommands;
    delete command;
  }
}

void SyncExchangerManager::cleanupRTCommands() {
  // mQueuedCommands and the clean-up queue's consuming end belong to the holder of the lock.
  LockHolder held(mCommandsLock);
  reclaim();
}

void SyncExchangerManager::runWhenPaused() {
  if (mRunning.get() == 0) (void)runQueue();  // a queue it cannot run now is logged there
}

Status SyncExchangerManager::queueRTCommandAsync(Vorn::SyncExchangerCommand* command) {
  // Commands that have already run leave the count first, so that only those still waiting to run
  // can hold this producer up.
  reclaim();
  // With 10 outstanding the command is queued as the 11th; with 11 the producer waits until a
  // reclaim brings the count down to 10 or less.
  if (mQueuedCommands > max_commands_in_queue) {
    // The cast comes before the multiplication because 30000 ms is 30,000,000,000 ns, too large
    // for 32 bits.
    const uint64_t deadline = VornClock_NowNs() + static_cast<uint64_t>(throttle_timeout_ms) * 1000000u;
    while (mQueuedCommands > max_commands_in_queue) {
      // The run state is read again on each turn, so a pause during the wait switches this
      // producer from sleeping to running the queue itself.
      if (mRunning.get() == 0) {
        // Nobody steps while the model does not run: this producer runs the queue, or it would
        // wait until the resume (and every producer behind it).
        (void)runQueue();
      } else {
        // The caller may sleep here with mCommandsLock held: processRTCommands does not take that
        // lock, so the stepping thread can still drain the queue.
        VornClock_SleepUs(throttle_timer_micro);
      }
      reclaim();
      // The count is tested again with the deadline, so a command for which the last reclaim made
      // room is queued even when time has run out.
      if (mQueuedCommands > max_commands_in_queue && VornClock_NowNs() >= deadline) {
        Log::error("SyncExchangerManager : the stepping thread has run no command for %0 ms; a command is dropped",
                   throttle_timeout_ms);
        delete command;
        return STATUS_FAILURE;
      }
    }
  }
  CommandQueue::Node* const node = CommandQueue::createNode();
  if (node == nullptr) {
    Log::error("SyncExchangerManager : no memory to queue a command; it is dropped");
    delete command;
    return STATUS_FAILURE;
  }
  ++mQueuedCommands;
  // The node is filled before it is enqueued, since the stepping thread can run the command from
  // that moment on.
  node->data.value = command;
  mRTQueue.enqueue(node);
  return STATUS_SUCCESS;
}

// ---- the producers ----

List<Vorn::Connection*>& SyncExchangerManager::liveList(Vorn::InOrOut::Type io) {
  return io == Vorn::InOrOut::INPUT ? mInputConnections : mOutputConnections;
}

List<Vorn::Connection*>& SyncExchangerManager::newestList(Vorn::InOrOut::Type io) {
  return io == Vorn::InOrOut::INPUT ? mNewestInputConnections : mNewestOutputConnections;
}

Status SyncExchangerManager::addConnection(const Vorn::ConnectionPoint& dataPoint, Vorn::Connection* connection,
                                           Vorn::InOrOut::Type io) {
  Placement placement = Placement::CONSUMED;
  const Status status = putConnection(dataPoint, connection, io, &placement);
  // An exchanger making a registration's connection hands this one over beside it: it leaves
  // the step with the registration. One the host consumed may be gone already.
  if (mHandedCapture != nullptr && connection != nullptr && status == STATUS_SUCCESS &&
      placement == Placement::LISTED) {
    // The connection's own direction is kept because removal needs the list it is in. One the host
    // drives is not noted, as it is in neither list.
    mHandedCapture->pushBackItem(HandedConnection{connection, io});
  }
  return status;
}

bool SyncExchangerManager::isListed(const Vorn::Connection* connection, Vorn::InOrOut::Type io) {
  LockHolder held(mCommandsLock);
  // The newest list already counts a queued addition as present and a queued removal as gone; the
  // live list belongs to the stepping thread.
  const List<Vorn::Connection*>& newest = newestList(io);
  for (Vorn::Connection* const* item = newest.getBegin(); item != newest.getEnd(); ++item) {
    if (*item == connection) return true;
  }
  return false;
}

Status SyncExchangerManager::putConnection(const Vorn::ConnectionPoint& dataPoint, Vorn::Connection* connection,
                                           Vorn::InOrOut::Type io, Placement* placement) {
  *placement = Placement::CONSUMED;
  if (connection == nullptr) return STATUS_SUCCESS;
  if (mConnectionRegistrationFcn) {
    // The host is asked before mCommandsLock is taken, so its code does not run under the lock.
    const Status answer = mConnectionRegistrationFcn(dataPoint, connection, io);
    if (answer == STATUS_SUCCESS) {
      connection->increment();
      *placement = Placement::TAKEN;
      return STATUS_SUCCESS;
    }
    // Consumed: the connection may be gone already.
    if (answer == 1) return STATUS_SUCCESS;
  }
  typedef Vorn::SyncExchangerConnectionEventCommand<Vorn::AddToList> Command;
  {
    LockHolder held(mCommandsLock);
    // Room is reserved before queueing, for example for 5 when 4 are listed. Otherwise the live
    // list could gain the connection while the newest list had no memory to follow.
    List<Vorn::Connection*>& newest = newestList(io);
    Command* const command =
        newest.setCapacity(newest.getCount() + 1)
            ? Vorn::newCommand<Command>("connection rt command", __LINE__, liveList(io), newest, connection)
            : nullptr;
    if (command == nullptr || !command->isReady()) {
      Log::error("SyncExchangerManager : no memory to add a connection to the %0 list; it is deleted",
                 directionName(io));
      // A command that exists owns the connection already, so exactly one of the two is deleted
      // here.
      if (command != nullptr) {
        delete command;  // deletes the connection with it
      } else {
        delete connection;
      }
      return STATUS_FAILURE;
    }
    // A refused command is deleted together with its connection, and the newest list is still
    // unchanged, so it keeps matching what the queued commands will produce.
    if (queueRTCommandAsync(command) != STATUS_SUCCESS) return STATUS_FAILURE;
    (void)Vorn::AddToList::modify(newest, connection);  // into the room reserved above
  }
  *placement = Placement::LISTED;
  // This runs outside the lock's scope, so other producers are not held up while the queue runs.
  // Success means queued, even if the queue could not be run now.
  runWhenPaused();
  return STATUS_SUCCESS;
}

Status SyncExchangerManager::removeConnection(Vorn::Connection* connection, Vorn::InOrOut::Type io) {
  if (connection == nullptr) return STATUS_SUCCESS;
  typedef Vorn::SyncExchangerConnectionEventCommand<Vorn::RemoveFromList> Command;
  {
    LockHolder held(mCommandsLock);
    // Checking the newest list refuses a second removal of the same connection while the first is
    // still queued.
    List<Vorn::Connection*>& newest = newestList(io);
    bool listed = false;
    for (Vorn::Connection* const* item = newest.getBegin(); item != newest.getEnd() && !listed; ++item) {
      listed = *item == connection;
    }
    if (!listed) {
      Log::error("SyncExchangerManager : the connection to remove is not in the %0 list; nothing is removed",
                 directionName(io));
      return STATUS_FAILURE;
    }
    Command* const command =
        Vorn::newCommand<Command>("connection rt command", __LINE__, liveList(io), newest, connection);
    if (command == nullptr || !command->isReady()) {
      Log::error("SyncExchangerManager : no memory to remove a connection from the %0 list; it stays",
                 directionName(io));
      // Deleting null does nothing, so this line serves both failures. The connection itself stays
      // listed and alive.
      delete command;
      return STATUS_FAILURE;
    }
    if (queueRTCommandAsync(command) != STATUS_SUCCESS) return STATUS_FAILURE;
    (void)Vorn::RemoveFromList::modify(newest, connection);  // listed: it is found
  }
  runWhenPaused();
  return STATUS_SUCCESS;
}

Status SyncExchangerManager::addSyncExchanger(const String& key, Vorn::SyncExchanger* exchanger) {
  if (exchanger == nullptr) return STATUS_FAILURE;
  typedef Vorn::AddItemToMapEventCommand<String, Vorn::SyncExchanger*> Command;
  {
    LockHolder held(mCommandsLock);
    // The newest map includes insertions still queued, so two exchangers cannot both be queued
    // under one key.
    if (mNewestSyncExchangers.findItem(key) != mNewestSyncExchangers.getEnd()) {
      Log::error("SyncExchangerManager : an exchanger is registered under %0 already", key);
      return STATUS_FAILURE;
    }
    Command* const command =
        mNewestSyncExchangers.setCapacity(mNewestSyncExchangers.getCount() + 1)
            ? Vorn::newCommand<Command>("startSyncExchanger command", __LINE__, syncExchangers, mNewestSyncExchangers,
                                        key, exchanger)
            : nullptr;
    if (command == nullptr || !command->isReady()) {
      Log::error("SyncExchangerManager : no memory to add the exchanger %0", key);
      delete command;
      return STATUS_FAILURE;
    }
    if (queueRTCommandAsync(command) != STATUS_SUCCESS) return STATUS_FAILURE;
    // The key enters the newest map only after queueing succeeded, so a refused insertion leaves
    // it free for another try.
    mNewestSyncExchangers.insertItem(key, exchanger);  // into the room reserved above
  }
  runWhenPaused();
  return STATUS_SUCCESS;
}

void SyncExchangerManager::registerRTHandler(RT_EVENT what, RT_Callback cb, void* ud) {
  // RT_EVENT_MAX is 1, so only 0 passes; -1 or 1 would index outside mRTCallbacks.
  if (what < RT_EVENT_OVERRUN || what >= RT_EVENT_MAX) return;
  // The handler is appended directly, without the command queue or a lock, and the same pair
  // registered twice is stored twice.
  mRTCallbacks[what].pushBackItem(Pair<RT_Callback, void*>(cb, ud));
}
