// Connections: what copies the value of one data point to another once per step, converting it
// on the way as its modifier says. The typed connections derive from Connection and are made by
// the connection factory (ConnectionFactory.h); ExchangerToExchangerConnection copies straight
// from the buffer of one exchanger into the buffer of another.
//
// One step of a group, on the thread that runs it: the first transfer waits for the exchanger
// (waitUntilReceiveDone for inputs, waitUntilSendDone for outputs), the one that completes the
// group releases it (readyToReceive, readyToSend) and sets the group's count of processed
// connections back to 0. So with n connections of a group run in list order the exchanger sees
// one wait and one release per step, however the connections of several groups interleave; a
// step that runs fewer than the group counts releases nothing and the count carries over.
//
// The step path allocates nothing and takes no lock: one indirect transfer call per connection
// and at most two exchanger calls per group. Connections are allocated through the tracked
// allocator and given back to it by their own operator delete; their owner (the list that runs
// them) deletes them through the virtual destructor, which changes no count of a Connection.
#pragma once

#include "exchange/connections/ConnectionGroup.h"
#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/exchangers/SyncExchanger.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/Memory.h"

namespace Vorn {

class Connection {
 public:
  // Stores the group; the group's count is not changed.
  explicit Connection(ConnectionGroup& group) : mGroup(group) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // ---- virtual operations, in slot order ----

  virtual ~Connection() = default;
  // The two ends and the modifier again, as the factory would need them to make the same
  // connection (the optimizer and the slave cores ask for them).
  virtual ConnectionPoint rebuildDataPointFrom() const = 0;
  virtual ConnectionPoint rebuildDataPointTo() const = 0;
  virtual SharedPtr<Modifiers::Modifier> rebuildModifier() const = 0;
  // Copies (and converts) the value(s) once.
  virtual void doTransfer() = 0;

  // ---- the step ----

  // Counts this connection into its group.
  void increment() { ++mGroup.mConnectionsCount; }

  // One input transfer inside the receive handshake.
  void pullFromSyncExchanger() {
    ConnectionGroup& group = mGroup;
    if (group.mProcessedCount == 0) group.mSyncExchanger->waitUntilReceiveDone(&group);
    doTransfer();
    if (++group.mProcessedCount == group.mConnectionsCount) {
      group.mSyncExchanger->readyToReceive(&group);
      group.mProcessedCount = 0;
    }
  }

  // One output transfer inside the send handshake.
  void pushToSyncExchanger() {
    ConnectionGroup& group = mGroup;
    if (group.mProcessedCount == 0) group.mSyncExchanger->waitUntilSendDone(&group);
    doTransfer();
    if (++group.mProcessedCount == group.mConnectionsCount) {
      group.mSyncExchanger->readyToSend(&group);
      group.mProcessedCount = 0;
    }
  }

  // The transfer alone, for connections whose synchronisation the caller provides.
  void doPush() { doTransfer(); }

  static void operator delete(void* memory) { Memory::release(memory); }

  ConnectionGroup& mGroup;
};

class ExchangerToExchangerConnection {
 public:
  // groupSender is the group of the exchanger whose buffer the transfer writes (under its send
  // handshake), groupReceiver that of the exchanger whose buffer it reads (under its receive
  // handshake). The connection counts itself into both at once and out of both when destroyed.
  ExchangerToExchangerConnection(ConnectionGroup& groupSender, ConnectionGroup& groupReceiver)
      : mGroupSender(groupSender), mGroupReceiver(groupReceiver) {
    ++mGroupSender.mConnectionsCount;
    ++mGroupReceiver.mConnectionsCount;
  }
  ExchangerToExchangerConnection(const ExchangerToExchangerConnection&) = delete;
  ExchangerToExchangerConnection& operator=(const ExchangerToExchangerConnection&) = delete;

  // ---- virtual operations, in slot order ----

  virtual ~ExchangerToExchangerConnection() {
    --mGroupSender.mConnectionsCount;
    --mGroupReceiver.mConnectionsCount;
  }
  // The type of the values copied.
  virtual const Descriptor* getDataType() const = 0;
  virtual void doTransfer() = 0;

  // One transfer inside both handshakes: waitUntilSendDone of the sender and
  // waitUntilReceiveDone of the receiver before the first transfer of their groups, the copy,
  // then readyToSend and readyToReceive after the transfer that completes each group.
  void executeTransfer() {
    ConnectionGroup& sender = mGroupSender;
    ConnectionGroup& receiver = mGroupReceiver;
    if (sender.mProcessedCount == 0) sender.mSyncExchanger->waitUntilSendDone(&sender);
    if (receiver.mProcessedCount == 0) receiver.mSyncExchanger->waitUntilReceiveDone(&receiver);
    doTransfer();
    ++sender.mProcessedCount;
    ++receiver.mProcessedCount;
    if (sender.mProcessedCount == sender.mConnectionsCount) {
      sender.mSyncExchanger->readyToSend(&sender);
      sender.mProcessedCount = 0;
    }
    if (receiver.mProcessedCount == receiver.mConnectionsCount) {
      receiver.mSyncExchanger->readyToReceive(&receiver);
      receiver.mProcessedCount = 0;
    }
  }

  static void operator delete(void* memory) { Memory::release(memory); }

  ConnectionGroup& mGroupSender;
  ConnectionGroup& mGroupReceiver;
};

}  // namespace Vorn
