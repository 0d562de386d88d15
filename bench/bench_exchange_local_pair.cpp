// A ping-pong step between two pinned threads through a linked local-memory pair, per variant:
// the benchmark's thread sends a value and waits for the answer, the partner thread answers
// each value at once. Beside it, in the same run, the same ping-pong over two plain
// std::atomic flags. Counters: nanoseconds per handover (half a round trip) of both, their
// ratio, and the benchmark thread's allocations per step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"
#include "bench/bench_pinned_pair.h"
#include "tests/support/alloc_counter.h"

namespace {

using VornBench::allowedCpu;
using VornBench::Pinned;
using VornBench::rawRoundTripNs;

Vorn::ExchangerId benchId() {
  Vorn::ExchangerId id;
  id.pushBackItem(String("subsystem"));
  return id;
}

template <class Master, class Slave>
void BM_LocalPairPingPong(benchmark::State& state) {
  LocalMemoryExchanger<Master> master(benchId());
  LocalMemoryExchanger<Slave> slave(benchId());
  if (master.initializeExchanger() != STATUS_SUCCESS) {
    state.SkipWithError("no pair");
    return;
  }
  List<U32> linkData;
  master.getLinkData(linkData);
  if (slave.linkToMaster(linkData) != STATUS_SUCCESS) {
    state.SkipWithError("no link");
    return;
  }
  // One value each way, in buffers both sides use in place.
  double toSlave = 0.0;
  double toMaster = 0.0;
  std::thread partner([&] {
    Pinned pin(allowedCpu(1));
    for (;;) {
      slave.waitUntilReceiveDone(nullptr);
      const double value = toSlave;
      slave.readyToReceive(nullptr);
      if (value < 0.0) return;
      slave.waitUntilSendDone(nullptr);
      toMaster = value;
      slave.readyToSend(nullptr);
    }
  });
  const double rawNs = rawRoundTripNs();
  double step = 0.0;
  uint64_t allocations = 0;
  double elapsedNs = 0.0;
  {
    Pinned pin(allowedCpu(0));
    const uint64_t before = VornTest::threadAllocationCount();
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
      master.waitUntilSendDone(nullptr);
      toSlave = ++step;
      master.readyToSend(nullptr);
      master.waitUntilReceiveDone(nullptr);
      benchmark::DoNotOptimize(toMaster);
      master.readyToReceive(nullptr);
    }
    elapsedNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    allocations = VornTest::threadAllocationCount() - before;
    master.waitUntilSendDone(nullptr);
    toSlave = -1.0;
    master.readyToSend(nullptr);
  }
  partner.join();
  const double iterations = static_cast<double>(state.iterations());
  const double handoverNs = elapsedNs / (iterations * 2.0);
  state.counters["ns_per_handover"] = handoverNs;
  state.counters["raw_ns_per_handover"] = rawNs / 2.0;
  state.counters["ratio_to_raw"] = handoverNs / (rawNs / 2.0);
  state.counters["allocs_per_step"] = static_cast<double>(allocations) / iterations;
}

BENCHMARK(BM_LocalPairPingPong<LocalMemoryExchangerUhpToUhp, LocalMemoryExchangerUhpToUhp>)->UseRealTime();
BENCHMARK(BM_LocalPairPingPong<LocalMemoryExchangerUhpToNonUhp, LocalMemoryExchangerNonUhpToUhp>)->UseRealTime();
BENCHMARK(BM_LocalPairPingPong<LocalMemoryExchangerNonUhpToNonUhp, LocalMemoryExchangerNonUhpToNonUhp>)->UseRealTime();

}  // namespace
