// A round trip of one step between two processes through a linked shared-memory pair: this
// process is the master and sends a value, a forked child is the slave (linked by direct calls)
// and answers each value at once, both pinned to processors of their own. Beside it, in the same
// run and between the same two processes (before and after the pair, averaged): a raw ping-pong
// of two flags in shared memory (the floor of the spinning pair) and a raw ping-pong of two
// process-shared semaphores (the floor of the event pair). Counters: nanoseconds per round trip of both, their ratio, and the master's
// allocations and context switches per step.
#include <benchmark/benchmark.h>

#include <semaphore.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "framework/reflection/DescriptorHelper.h"
#include "bench/bench_pinned_pair.h"
#include "tests/support/alloc_counter.h"

namespace {

Vorn::ExchangerId benchId() {
  Vorn::ExchangerId id;
  id.pushBackItem(String("subsystem"));
  return id;
}

using VornBench::allowedCpu;
using VornBench::Pinned;

// Runs partner in a forked child pinned to the second processor; the child ends with _exit, so
// nothing of this process's objects is destroyed there.
template <class F>
pid_t forkPartner(F partner) {
  const pid_t pid = fork();
  if (pid == 0) {
    Pinned pin(allowedCpu(1));
    partner();
    _exit(0);
  }
  return pid;
}

long contextSwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Shared anonymous memory, seen by a forked child.
class SharedBlock {
 public:
  explicit SharedBlock(size_t size) : mSize(size) {
    mMemory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  }
  ~SharedBlock() {
    if (mMemory != MAP_FAILED) munmap(mMemory, mSize);
  }
  void* get() const { return mMemory; }

 private:
  void* mMemory;
  size_t mSize;
};

constexpr int kRawTrips = 200000;

// Nanoseconds per round trip of two spinning flags between two processes.
double rawFlagRoundTripNs() {
  SharedBlock block(256);
  auto* const ping = new (block.get()) std::atomic<int>(0);
  auto* const pong = new (static_cast<char*>(block.get()) + 128) std::atomic<int>(0);
  const pid_t child = forkPartner([&] {
    for (int i = 0; i < kRawTrips; ++i) {
      while (ping->load(std::memory_order_acquire) == 0) {
      }
      ping->store(0, std::memory_order_relaxed);
      pong->store(1, std::memory_order_release);
    }
  });
  Pinned pin(allowedCpu(0));
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kRawTrips; ++i) {
    ping->store(1, std::memory_order_release);
    while (pong->load(std::memory_order_acquire) == 0) {
    }
    pong->store(0, std::memory_order_relaxed);
  }
  const auto end = std::chrono::steady_clock::now();
  waitpid(child, nullptr, 0);
  return std::chrono::duration<double, std::nano>(end - begin).count() / kRawTrips;
}

// Nanoseconds per round trip of two process-shared semaphores.
double rawSemaphoreRoundTripNs() {
  constexpr int kTrips = kRawTrips / 10;
  SharedBlock block(2 * sizeof(sem_t));
  sem_t* const ping = static_cast<sem_t*>(block.get());
  sem_t* const pong = ping + 1;
  sem_init(ping, 1, 0);
  sem_init(pong, 1, 0);
  const pid_t child = forkPartner([&] {
    for (int i = 0; i < kTrips; ++i) {
      while (sem_wait(ping) != 0) {
      }
      sem_post(pong);
    }
  });
  Pinned pin(allowedCpu(0));
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < kTrips; ++i) {
    sem_post(ping);
    while (sem_wait(pong) != 0) {
    }
  }
  const auto end = std::chrono::steady_clock::now();
  waitpid(child, nullptr, 0);
  sem_destroy(ping);
  sem_destroy(pong);
  return std::chrono::duration<double, std::nano>(end - begin).count() / kTrips;
}

template <class Master, class Slave>
void BM_ShmPairRoundTrip(benchmark::State& state) {
  const bool events = std::is_same_v<Master, SharedMemoryExchangerNonUhpToNonUhp>;
  // The floor is taken before and after the pair's run, so both see the machine's load alike.
  const auto raw = [events] { return events ? rawSemaphoreRoundTripNs() : rawFlagRoundTripNs(); };
  const double rawBeforeNs = raw();
  SharedMemoryExchanger<Master> master(benchId());
  master.mHandshakeTimeoutMs = 5000;
  const Descriptor* const type = DescriptorHelper<double>::getDescriptor();
  Instance toSlave;
  Instance toMaster;
  List<String> toSlaveData;
  List<String> toMasterData;
  List<Guid> linkData;
  if (!master.mExchangedData.initialize() || master.initializeExchanger() != STATUS_SUCCESS ||
      master.getBufferData(type, 1, toSlave, toSlaveData) != STATUS_SUCCESS ||
      master.getBufferData(type, 1, toMaster, toMasterData) != STATUS_SUCCESS) {
    state.SkipWithError("no pair");
    return;
  }
  master.getLinkData(linkData);
  const pid_t child = forkPartner([&] {
    SharedMemoryExchanger<Slave> slave(benchId());
    slave.mHandshakeTimeoutMs = 5000;
    BaseSharedMemoryExchanger::ExchangerClient client;
    client.mSharedExchanger = &slave;
    if (client.link(linkData) != STATUS_SUCCESS) _exit(3);
    void* const in = client.getExchangedDataPointFor(toSlaveData, sizeof(double));
    void* const out = client.getExchangedDataPointFor(toMasterData, sizeof(double));
    if (in == nullptr || out == nullptr) _exit(4);
    for (;;) {
      slave.waitUntilReceiveDone(nullptr);
      double value;
      std::memcpy(&value, in, sizeof value);
      slave.readyToReceive(nullptr);
      if (value < 0.0 || slave.hasFailed()) _exit(value < 0.0 ? 0 : 5);
      slave.waitUntilSendDone(nullptr);
      std::memcpy(out, &value, sizeof value);
      slave.readyToSend(nullptr);
    }
  });
  double step = 0.0;
  double elapsedNs = 0.0;
  uint64_t allocations = 0;
  long switches = 0;
  {
    Pinned pin(allowedCpu(0));
    const uint64_t allocationsBefore = VornTest::threadAllocationCount();
    const long switchesBefore = contextSwitches();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
      master.waitUntilSendDone(nullptr);
      step += 1.0;
      std::memcpy(toSlave.instance, &step, sizeof step);
      master.readyToSend(nullptr);
      master.waitUntilReceiveDone(nullptr);
      double answer;
      std::memcpy(&answer, toMaster.instance, sizeof answer);
      benchmark::DoNotOptimize(answer);
      master.readyToReceive(nullptr);
    }
    elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    switches = contextSwitches() - switchesBefore;
    allocations = VornTest::threadAllocationCount() - allocationsBefore;
    master.waitUntilSendDone(nullptr);
    const double stop = -1.0;
    std::memcpy(toSlave.instance, &stop, sizeof stop);
    master.readyToSend(nullptr);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (master.hasFailed() || !WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the partner failed");
  const double rawNs = (rawBeforeNs + raw()) / 2.0;
  const double iterations = static_cast<double>(state.iterations());
  const double roundTripNs = elapsedNs / iterations;
  state.counters["ns_per_round_trip"] = roundTripNs;
  state.counters["raw_ns_per_round_trip"] = rawNs;
  state.counters["ratio_to_raw"] = roundTripNs / rawNs;
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / iterations;
  state.counters["switches_per_step"] = static_cast<double>(switches) / iterations;
}

BENCHMARK(BM_ShmPairRoundTrip<SharedMemoryExchangerUhpToUhp, SharedMemoryExchangerUhpToUhp>)->UseRealTime();
BENCHMARK(BM_ShmPairRoundTrip<SharedMemoryExchangerNonUhpToNonUhp, SharedMemoryExchangerNonUhpToNonUhp>)
    ->UseRealTime();

}  // namespace
