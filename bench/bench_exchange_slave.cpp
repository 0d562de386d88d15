// Passes per second of a slave thread whose target and link are two no-op exchangers (their
// handshakes return at once, so the thread spins) with 1 or 64 F64 exchanger-to-exchanger
// connections; beside it, in the same run, a bare loop on the benchmark's thread that makes the
// same exchanger calls (the queue check, the begin of the step on both exchangers, the four
// handshakes of the one group pair and the copies). Counters: passes per second of both, their
// ratio, and the slave thread's allocations per pass.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "exchange/Slave.h"
#include "exchange/SyncExchangerManager.h"
#include "framework/reflection/DescriptorHelper.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kPoints = 64;
// Passes before the slave thread's allocation count is first read: its start-up allocates.
constexpr long kSettlePasses = 1000;

// kPoints doubles "p0", "p1", ...; handshakes that return at once. Counts the passes (one
// beginNextStep each) and, on the thread that steps it, its allocations.
class NoOpExchanger : public Vorn::SyncExchanger {
 public:
  explicit NoOpExchanger(const char* name) : Vorn::SyncExchanger(idOf(name)) {}

  Vorn::DataPoint::QueryResult getDataPoint(const Vorn::DataPointId& point, Vorn::InOrOut::Type) override {
    const std::string name(point.get(), static_cast<std::size_t>(point.getCount()));
    if (name.size() < 2 || name[0] != 'p') return Vorn::DataPoint::QueryResult();
    const int index = std::stoi(name.substr(1));
    if (index < 0 || index >= kPoints) return Vorn::DataPoint::QueryResult();
    return Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(&values[index]), DescriptorHelper<F64>::getDescriptor()),
                                        nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1);
  }
  void beginNextStep() override {
    const long pass = passes.load(std::memory_order_relaxed) + 1;
    if (counting) {
      const uint64_t allocations = VornTest::threadAllocationCount();
      if (pass == kSettlePasses) settledAllocations.store(allocations, std::memory_order_relaxed);
      lastAllocations.store(allocations, std::memory_order_relaxed);
    }
    passes.store(pass, std::memory_order_release);
  }

  static Vorn::ExchangerId idOf(const char* name) {
    Vorn::ExchangerId id;
    id.pushBackItem(String("noop"));
    id.pushBackItem(String(name));
    return id;
  }

  double values[kPoints] = {};
  bool counting = false;
  std::atomic<long> passes{0};
  std::atomic<uint64_t> settledAllocations{0};
  std::atomic<uint64_t> lastAllocations{0};
};

// Passes per second of the bare loop: the calls a slave pass makes, written out.
double barePassesPerSecond(NoOpExchanger& target, NoOpExchanger& link, int n, SyncExchangerManager& queueOwner) {
  Vorn::SyncExchanger* const exchangers[2] = {&target, &link};
  Vorn::ConnectionGroup& sender = target.mDefaultOutputGroup;
  Vorn::ConnectionGroup& receiver = link.mDefaultInputGroup;
  constexpr long kPasses = 2000000;
  const auto begin = std::chrono::steady_clock::now();
  for (long pass = 0; pass < kPasses; ++pass) {
    queueOwner.processRTCommands();
    for (Vorn::SyncExchanger* exchanger : exchangers) exchanger->beginNextStep();
    for (int i = 0; i < n; ++i) {
      if (i == 0) {
        sender.mSyncExchanger->waitUntilSendDone(&sender);
        receiver.mSyncExchanger->waitUntilReceiveDone(&receiver);
      }
      target.values[i] = link.values[i];
      benchmark::ClobberMemory();
      if (i == n - 1) {
        sender.mSyncExchanger->readyToSend(&sender);
        receiver.mSyncExchanger->readyToReceive(&receiver);
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return static_cast<double>(kPasses) / seconds;
}

void BM_SlavePasses(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SyncExchangerManager owner;
  owner.initialize(SyncExchangerManager::GetDataPointFcn(), SyncExchangerManager::ConnectionRegistrationFcn(),
                   ThreadMode(ThreadModes::NON_UHP), String());
  NoOpExchanger* const target = new NoOpExchanger("target");
  Sim::Slave* const slave = new Sim::Slave(target, Vorn::ExecutionMode(), ThreadMode(ThreadModes::NON_UHP));
  owner.mSlaveTasks.pushBackItem(slave);
  SyncExchangerManager& slaveManager = *slave->getSyncExchangerManager();
  NoOpExchanger* const link = new NoOpExchanger("link");
  if (slaveManager.addSyncExchanger(String("noop;target"), target) != STATUS_SUCCESS ||
      slaveManager.addSyncExchanger(String("noop;link"), link) != STATUS_SUCCESS) {
    state.SkipWithError("the exchangers did not join the slave's manager");
    return;
  }
  for (int i = 0; i < n; ++i) {
    const String point(("p" + std::to_string(i)).c_str());
    if (slaveManager.registerConnection(point, link->id, point, Vorn::InOrOut::INPUT) != STATUS_SUCCESS) {
      state.SkipWithError("a connection was refused");
      return;
    }
  }
  if (slave->mModel.mConnections.getCount() != n) {
    state.SkipWithError("the slave's model does not hold every connection");
    return;
  }
  target->counting = true;
  owner.beginSimulation();
  while (target->passes.load(std::memory_order_acquire) < kSettlePasses) std::this_thread::yield();

  const long passesBefore = target->passes.load(std::memory_order_acquire);
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const long passes = target->passes.load(std::memory_order_acquire) - passesBefore;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  owner.endSimulation();
  (void)slave->join();
  const long settledPasses = target->passes.load() - kSettlePasses;
  const double slavePerSecond = static_cast<double>(passes) / seconds;

  // The same calls on this thread, with the slave stopped.
  target->counting = false;
  const double barePerSecond = barePassesPerSecond(*target, *link, n, slaveManager);
  state.counters["slave_passes_per_s"] = slavePerSecond;
  state.counters["bare_passes_per_s"] = barePerSecond;
  state.counters["bare_to_slave"] = barePerSecond / slavePerSecond;
  state.counters["allocations_per_pass"] =
      settledPasses > 0 ? static_cast<double>(target->lastAllocations.load() - target->settledAllocations.load()) /
                              static_cast<double>(settledPasses)
                        : 0.0;
}
BENCHMARK(BM_SlavePasses)->Arg(1)->Arg(64)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
