// What the manager tests drive a SyncExchangerManager with: an exchanger that writes its step
// calls into a log, a connection that counts its transfers and its deletion, and a manager
// initialised with no host.
#pragma once

#include <atomic>
#include <string>

#include "exchange/SyncExchangerManager.h"
#include "tests/exchange/exchange_doubles.h"

namespace ExchangeTest {

// "<name>.start", "<name>.waitUntilNextStep", "<name>.beginNextStep" into the log, and its
// deletion into *deleted.
class StepRecordingExchanger : public Vorn::SyncExchanger {
 public:
  StepRecordingExchanger(CallLog& log, const std::string& name, int* deleted = nullptr)
      : Vorn::SyncExchanger(Vorn::ExchangerId()), mLog(log), mName(name), mDeleted(deleted) {}
  ~StepRecordingExchanger() override {
    if (mDeleted != nullptr) ++*mDeleted;
  }

  void start() override { mLog.push_back(mName + ".start"); }
  void waitUntilNextStep() override { mLog.push_back(mName + ".waitUntilNextStep"); }
  void beginNextStep() override { mLog.push_back(mName + ".beginNextStep"); }

 private:
  CallLog& mLog;
  std::string mName;
  int* mDeleted;
};

// Counts its transfers, and its deletion into *deleted (atomic: the deleting thread may be any
// producer).
class CountedConnection : public Vorn::Connection {
 public:
  CountedConnection(Vorn::ConnectionGroup& group, std::atomic<int>* deleted = nullptr)
      : Vorn::Connection(group), transfers(0), mDeleted(deleted) {}
  ~CountedConnection() override {
    if (mDeleted != nullptr) mDeleted->fetch_add(1, std::memory_order_relaxed);
  }

  Vorn::ConnectionPoint rebuildDataPointFrom() const override { return Vorn::ConnectionPoint(); }
  Vorn::ConnectionPoint rebuildDataPointTo() const override { return Vorn::ConnectionPoint(); }
  Vorn::SharedPtr<Vorn::Modifiers::Modifier> rebuildModifier() const override {
    return Vorn::SharedPtr<Vorn::Modifiers::Modifier>();
  }
  void doTransfer() override { ++transfers; }

  long transfers;

 private:
  std::atomic<int>* mDeleted;
};

// A manager initialised without host delegates, in the given thread mode.
inline void initializeAlone(SyncExchangerManager& manager, const ThreadMode& mode = ThreadMode(ThreadModes::NON_UHP)) {
  manager.initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(), mode,
                     String());
}

}  // namespace ExchangeTest
