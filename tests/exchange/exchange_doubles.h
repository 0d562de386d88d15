// Exchangers and connections the exchange tests drive the core with: an exchanger that writes
// every call it gets into a log, one that only counts (it allocates nothing), a connection
// that copies one double and logs its transfer, and a creator that makes nothing.
#pragma once

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "exchange/connections/Connection.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/exchangers/SyncExchanger.h"

namespace ExchangeTest {

typedef std::vector<std::string> CallLog;

// A creator that makes nothing; only its address matters.
class NullCreator : public Vorn::ConnectionFactory::CreatorBase {
 public:
  Vorn::Connection* createConnection(const Vorn::ConnectionPoint&, const Vorn::ConnectionPoint&,
                                     const Vorn::Modifiers::Modifier&, Vorn::ConnectionGroup&) override {
    return nullptr;
  }
  Vorn::Connection* createConsolidatedConnections(const List<Vorn::ConnectionPoint>&, const List<Vorn::ConnectionPoint>&,
                                                  const Vorn::Modifiers::Modifier&, Vorn::ConnectionGroup&) override {
    return nullptr;
  }
  Vorn::ExchangerToExchangerConnection* createExchangerToExchangerConnection(Vorn::Connection&,
                                                                             Vorn::Connection&) override {
    return nullptr;
  }
  Vorn::ExchangerToExchangerConnection* createConsolidatedExchangerToExchangerConnections(
      const List<Vorn::ExchangerToExchangerConnection*>&) override {
    return nullptr;
  }
};

// "<name>.<operation>" for each handshake and step operation, with the group's role ("in",
// "out" or "other") after the operation for the handshakes: "a.waitUntilReceiveDone in".
class RecordingExchanger : public Vorn::SyncExchanger {
 public:
  RecordingExchanger(CallLog& log, const std::string& name);

  void readyToSend(Vorn::ConnectionGroup* group) override { note("readyToSend", group); }
  void waitUntilSendDone(Vorn::ConnectionGroup* group) override { note("waitUntilSendDone", group); }
  void readyToReceive(Vorn::ConnectionGroup* group) override { note("readyToReceive", group); }
  void waitUntilReceiveDone(Vorn::ConnectionGroup* group) override { note("waitUntilReceiveDone", group); }

  // A group of this exchanger besides its two default groups.
  Vorn::InputGroup mOtherGroup;

 private:
  void note(const char* operation, Vorn::ConnectionGroup* group);
  CallLog& mLog;
  std::string mName;
};

// Counts the four handshake calls; allocates nothing.
class CountingExchanger : public Vorn::SyncExchanger {
 public:
  CountingExchanger() : Vorn::SyncExchanger(Vorn::ExchangerId()) {}

  void readyToSend(Vorn::ConnectionGroup*) override { ++readyToSendCalls; }
  void waitUntilSendDone(Vorn::ConnectionGroup*) override { ++waitUntilSendDoneCalls; }
  void readyToReceive(Vorn::ConnectionGroup*) override { ++readyToReceiveCalls; }
  void waitUntilReceiveDone(Vorn::ConnectionGroup*) override { ++waitUntilReceiveDoneCalls; }

  long calls() const { return readyToSendCalls + waitUntilSendDoneCalls + readyToReceiveCalls + waitUntilReceiveDoneCalls; }

  long readyToSendCalls = 0;
  long waitUntilSendDoneCalls = 0;
  long readyToReceiveCalls = 0;
  long waitUntilReceiveDoneCalls = 0;
};

// Copies *from into *to at each transfer and, with a log, writes "transfer <label>" into it.
class LoggingConnection : public Vorn::Connection {
 public:
  LoggingConnection(Vorn::ConnectionGroup& group, CallLog* log, const std::string& label, const double* from = nullptr,
                    double* to = nullptr)
      : Vorn::Connection(group), mLog(log), mLabel(label), mFrom(from), mTo(to) {}

  Vorn::ConnectionPoint rebuildDataPointFrom() const override { return Vorn::ConnectionPoint(); }
  Vorn::ConnectionPoint rebuildDataPointTo() const override { return Vorn::ConnectionPoint(); }
  Vorn::SharedPtr<Vorn::Modifiers::Modifier> rebuildModifier() const override;
  void doTransfer() override {
    if (mTo != nullptr) *mTo = *mFrom;
    if (mLog != nullptr) mLog->push_back("transfer " + mLabel);
  }

 private:
  CallLog* mLog;
  std::string mLabel;
  const double* mFrom;
  double* mTo;
};

// An exchanger-to-exchanger connection that logs "transfer <label>".
class LoggingExchangerConnection : public Vorn::ExchangerToExchangerConnection {
 public:
  LoggingExchangerConnection(Vorn::ConnectionGroup& sender, Vorn::ConnectionGroup& receiver, CallLog& log,
                             const std::string& label)
      : Vorn::ExchangerToExchangerConnection(sender, receiver), mLog(log), mLabel(label) {}

  const Descriptor* getDataType() const override;
  void doTransfer() override { mLog.push_back("transfer " + mLabel); }

 private:
  CallLog& mLog;
  std::string mLabel;
};

// A connection allocated as the creators allocate theirs (the tracked allocator), so that its
// owner deletes it through Connection's operator delete; null when no memory is left.
template <class T, class... Arguments>
T* newConnection(Arguments&&... arguments) {
  void* const memory = createNew(sizeof(T), 1, "Connection", "tests/exchange", __LINE__);
  return memory != nullptr ? new (memory) T(std::forward<Arguments>(arguments)...) : nullptr;
}

}  // namespace ExchangeTest
