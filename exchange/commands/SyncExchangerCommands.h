// The real-time commands of a SyncExchangerManager: each change of the containers that its
// stepping thread reads without a lock (the two connection lists, the exchanger map) and each
// delivery of an event is packed into a command by the thread that wants it, queued, and run by
// whoever runs the manager's queue (the stepping thread at the head of a step, or the producer
// while the model is not running). A command that has run goes back to the producers, the next
// of which deletes it.
//
// Building a command (copies, allocations) and deleting it happen on producer threads; execute()
// only swaps a container's contents, changes a group's count or calls the event's callbacks, and
// neither allocates nor frees nor locks.
//
// A connection-list or map command is built on the newest version of its container, the one the
// live container will hold once every command queued before it has run; the manager keeps that
// version under its commands lock, so that two changes queued before a step both land.
#pragma once

#include <new>
#include <utility>

#include "exchange/connections/Connection.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "framework/system/ListSet.h"
#include "platform/base/Delegate.h"
#include "platform/base/List.h"
#include "platform/base/Memory.h"

class Descriptor;
class Instance;

namespace Vorn {

// Called with the event's payload object, or null for an event without payload.
typedef Delegate<void(void*)> EventCallback;

class SyncExchangerCommand {
 public:
  SyncExchangerCommand() = default;
  SyncExchangerCommand(const SyncExchangerCommand&) = delete;
  SyncExchangerCommand& operator=(const SyncExchangerCommand&) = delete;

  // ---- virtual operations, in slot order ----

  virtual ~SyncExchangerCommand() = default;
  virtual void execute() = 0;
  // The command will never run (its manager goes): what it holds passes to the live containers
  // where it has to be deleted with them; the command is deleted afterwards.
  virtual void discard() {}

  // Commands come from the tracked allocator (newCommand).
  static void operator delete(void* memory) { Memory::release(memory); }
};

// A new command T made in tracked memory under tag; null when no memory is left.
template <class T, class... Arguments>
T* newCommand(const char* tag, int line, Arguments&&... arguments) {
  void* const memory = createNew(sizeof(T), 1, tag, "Common/SimCoreLib/SyncExchangerCommand", line);
  return memory != nullptr ? new (memory) T(std::forward<Arguments>(arguments)...) : nullptr;
}

// The two changes of a connection list. modify makes the change on the command's copy (false
// when the change cannot be made: the connection is already gone from the list); count follows
// it in the connection's group when the copy becomes the live list; cleanup runs when the
// command goes after it ran, abandon when it goes without having run.
struct AddToList {
  static bool modify(List<Connection*>& list, Connection* connection);
  static void count(Connection* connection) { ++connection->mGroup.mConnectionsCount; }
  static void cleanup(Connection*) {}
  // The connection never reached the step: nobody else will delete it.
  static void abandon(Connection* connection) { delete connection; }
};

struct RemoveFromList {
  static bool modify(List<Connection*>& list, Connection* connection);
  static void count(Connection* connection) { --connection->mGroup.mConnectionsCount; }
  // Out of the step since the command ran: the connection is deleted.
  static void cleanup(Connection* connection) { delete connection; }
  // Still in the live list, which owns it.
  static void abandon(Connection*) {}
};

// Replaces the live list by a copy of newest changed by Modifier. The group count changes in
// execute, together with the list, so that the stepping thread never sees a count that the list
// does not hold.
template <class Modifier>
class SyncExchangerConnectionEventCommand : public SyncExchangerCommand {
 public:
  SyncExchangerConnectionEventCommand(List<Connection*>& oldList, const List<Connection*>& newest,
                                      Connection* connection)
      : mOldList(oldList), mConnection(connection), mReady(false), mExecuted(false) {
    // Room first: a copy that cannot get its buffer would come out short, not fail.
    if (!mNewList.setCapacity(newest.getCount() + 1)) return;
    mNewList.pushBackItems(newest);
    mReady = mNewList.getCount() == newest.getCount() && Modifier::modify(mNewList, connection);
  }
  ~SyncExchangerConnectionEventCommand() override {
    if (mExecuted) {
      Modifier::cleanup(mConnection);
    } else {
      Modifier::abandon(mConnection);
    }
  }

  void execute() override {
    ListSetInternal::swapLists(mOldList, mNewList);
    Modifier::count(mConnection);
    mExecuted = true;
  }

  // Whether the copy and the change were made: a command that is not ready is never queued.
  bool isReady() const { return mReady; }
  // The list as it is once the command has run (before execute).
  const List<Connection*>& getNewList() const { return mNewList; }

  List<Connection*> mNewList;
  List<Connection*>& mOldList;
  Connection* mConnection;

 private:
  bool mReady;
  bool mExecuted;
};

// Replaces the live map by a copy of newest with (key, value) inserted in key order. V is the
// pointer to an object that the map owns once the command has run.
template <class K, class V>
class AddItemToMapEventCommand : public SyncExchangerCommand {
 public:
  typedef ListMap<K, V, LessThan<K>> Map;

  AddItemToMapEventCommand(Map& oldMap, const Map& newest, const K& key, V value)
      : mOldMap(oldMap), mKey(key), mValue(value), mReady(false) {
    if (!mNewMap.setCapacity(newest.getCount() + 1)) return;
    mNewMap.set(newest);
    if (mNewMap.getCount() != newest.getCount()) return;
    mNewMap.insertItem(key, value);
    mReady = mNewMap.getCount() == newest.getCount() + 1;
  }

  void execute() override { mOldMap.swap(mNewMap); }
  // The value joins the live map, which deletes what it holds when it goes.
  void discard() override { mOldMap.insertItem(mKey, mValue); }

  bool isReady() const { return mReady; }
  const Map& getNewMap() const { return mNewMap; }

  Map mNewMap;
  Map& mOldMap;

 private:
  K mKey;
  V mValue;
  bool mReady;
};

// Calls the callbacks of an event with its payload: an object of the event's payload type made
// from the raised text when the command is built, deleted with the command.
class SyncExchangerRaiseEventCommand : public SyncExchangerCommand {
 public:
  // With a payload type, the payload is made by the type's descriptor and set from payload (a
  // String instance); isReady() is false when either fails.
  SyncExchangerRaiseEventCommand(const List<EventCallback>* callbacks, const Descriptor* inPayloadType,
                                 const Instance& payload);
  ~SyncExchangerRaiseEventCommand() override;

  void execute() override;

  bool isReady() const { return mReady; }

  const Descriptor* payloadType;
  const List<EventCallback>* callbacks;
  void* payloadData;

 private:
  bool mReady;
};

}  // namespace Vorn
