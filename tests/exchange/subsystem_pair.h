// What the subsystem exchanger tests share: a process root named as a node's root
// ("host:port/resources/root"), so that managers find each other by the names peers use; a
// model that serves named doubles and notes every lookup; and the link-up of the main manager
// with the manager of the core "core" through a "subsystem" id.
#pragma once

#include <time.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/SimCore.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"
#include "exchange/exchangers/subsystem/SubSystemExchangerFactory.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/exchange_root.h"

namespace ExchangeTest {

class NodeRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  NodeRoot() { (void)setName(Name("127.0.0.1:24680/resources/root")); }
  ~NodeRoot() override { deleteAllObjects(); }

  Status initialize(int) override { return STATUS_SUCCESS; }
  void shutdown() override {}
  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
};

class NodeRootScope {
 public:
  NodeRootScope() : mHandle(BaseGlobalRoot::initializeAs<TypedGlobalRoot<NodeRoot>>()) {}
  Root* root() const { return mHandle ? mHandle->getAsRoot() : nullptr; }

 private:
  Vorn::SharedPtr<BaseGlobalRoot> mHandle;
};

// Named doubles; every lookup noted as "<id> in" or "<id> out".
class PointModel : public Sim::Model {
 public:
  Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type direction) override {
    const std::string name = text(id);
    {
      std::lock_guard<std::mutex> held(mLock);
      lookups.push_back(name + (direction == Vorn::InOrOut::INPUT ? " in" : " out"));
    }
    const auto found = values.find(name);
    if (found == values.end()) return Vorn::DataPoint::QueryResult();
    Vorn::DataPoint::QueryResult point = pointOver(&found->second, 1);
    const auto extra = extras.find(name);
    if (extra != extras.end()) point.instanceExtraData = extra->second;
    return point;
  }
  std::vector<std::string> takeLookups() {
    std::lock_guard<std::mutex> held(mLock);
    return std::exchange(lookups, {});
  }

  std::map<std::string, double> values;
  std::map<std::string, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>> extras;

 private:
  std::mutex mLock;
  std::vector<std::string> lookups;
};

// Every wait of the pair tests ends within this.
inline constexpr auto kBound = std::chrono::seconds(10);

// Runs call on a thread of its own; done tells when it returned.
class Waiter {
 public:
  template <class F>
  explicit Waiter(F call) : mDone(false), mThread([this, call] {
      call();
      mDone.store(true);
    }) {}
  ~Waiter() {
    if (mThread.joinable()) mThread.join();
  }
  bool done() const { return mDone.load(); }
  // True when it returned within the bound.
  bool finish() {
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done()) mThread.join();
    return done();
  }

 private:
  std::atomic<bool> mDone;
  std::thread mThread;
};

// At step k it expects in == k - 1 (what the peer wrote in its step k - 1; 0 before), then
// writes out = k.
class CountingModel : public PointModel {
 public:
  CountingModel(const char* in, const char* out) : mIn(in), mOut(out) {
    values[mIn] = 0.0;
    values[mOut] = 0.0;
  }
  void step() override {
    const double expected = static_cast<double>(steps);
    if (values[mIn] != expected) ++mismatches;
    ++steps;
    values[mOut] = static_cast<double>(steps);
  }
  int steps = 0;
  int mismatches = 0;

 private:
  std::string mIn;
  std::string mOut;
};

inline Vorn::ExchangerId idOf(std::initializer_list<const char*> items) {
  Vorn::ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

// A linked pair of two ends made from the same id, without managers: the master claims the
// pair, the slave takes its link data.
template <class MasterEnd, class SlaveEnd>
struct LinkedEnds {
  explicit LinkedEnds(const char* key) : master(idOf({key})), slave(idOf({key})) {
    const bool claimed = master.initializeExchanger() == STATUS_SUCCESS;
    List<U32> linkData;
    master.getLinkData(linkData);
    linked = claimed && slave.linkToMaster(linkData) == STATUS_SUCCESS;
  }
  MasterEnd master;
  SlaveEnd slave;
  bool linked = false;
};

inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The times thread tid of this process gave up its processor itself (it blocked or slept); a
// preemption does not count, so the figure does not depend on the machine's load. -1 when the
// thread's status cannot be read.
inline long threadBlocks(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// What a thread did in wait(), which release() ends 100 ms later: its processor time, and how
// often it gave the processor up.
struct WaitUse {
  double cpuMs;
  long blocks;
};

template <class Wait, class Release>
WaitUse useOfAWait(Wait wait, Release release) {
  std::atomic<double> cpu{0.0};
  std::atomic<pid_t> tid{0};
  Waiter waiter([&] {
    const double before = threadCpuMs();
    tid.store(gettid());
    wait();
    cpu.store(threadCpuMs() - before);
  });
  // The 100 ms count from the wait's start, however late its thread ran. Its blocks are read
  // from here, up to the release: the hand-over itself may briefly wait on a lock of a
  // sanitizer's run time, which is not the wait's doing.
  const auto bound = std::chrono::steady_clock::now() + kBound;
  while (tid.load() == 0 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  const long blocksBefore = threadBlocks(tid.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long blocksAfter = threadBlocks(tid.load());
  release();
  (void)waiter.finish();
  return WaitUse{cpu.load(), blocksBefore < 0 || blocksAfter < 0 ? -1 : blocksAfter - blocksBefore};
}

// The main manager's id of the core "core": ["subsystem", owner of the root, "core"].
inline Vorn::ExchangerId coreIdFrom(SyncExchangerManager& mainManager) {
  Vorn::ExchangerId id;
  id.pushBackItem(String("subsystem"));
  id.pushBackItem(mainManager.name.getOwnerName());
  id.pushBackItem(String("core"));
  return id;
}

// The main manager's exchanger to "core", made, initialised and started as a configuration
// does; null when any step refuses it.
inline Vorn::SyncExchanger* linkToCore(SyncExchangerManager& mainManager) {
  Vorn::SyncExchanger* exchanger = mainManager.createSyncExchanger(coreIdFrom(mainManager));
  if (exchanger == nullptr) return nullptr;
  if (mainManager.initializeSyncExchanger(exchanger, Path()) != STATUS_SUCCESS) return nullptr;
  if (mainManager.startSyncExchanger(*exchanger) != STATUS_SUCCESS) return nullptr;
  return exchanger;
}

// The one exchanger of a manager (the slave end), or null.
inline Vorn::SyncExchanger* onlyExchanger(SyncExchangerManager& manager) {
  if (manager.syncExchangers.getCount() != 1) return nullptr;
  return manager.syncExchangers.getBegin()->value;
}

}  // namespace ExchangeTest
