// What the status link benchmarks share: one end of a pair of status links, the forked peer's
// echo, the timed loop that interleaves a round trip over the link with one of a raw ping-pong
// (so that both see the same load of the machine) and the counters they report.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "links/commrt.h"
#include "platform/base/PlatformLog.h"
#include "rtcore/status_words.h"
#include "tests/support/alloc_counter.h"

namespace VornBench {

inline constexpr uint32_t kQuit = 0xFFFFFFFFu;  // the record that ends the echo
inline constexpr size_t kSamples = 200000;

uint64_t nowNs();
void noLog(void*, VornPlatform::LogKind, const char*);

// One end of the pair: a status record out and one in, over a send and a receive link to the peer.
struct StatusLinkEnd {
  StatusWords out = {};
  StatusWords in = {};
  CommRtLink send = {};
  CommRtLink recv = {};

  // Registers both links to the peer node; CommRtInit sets them up afterwards.
  void registerLinks(int peer);
  // Sends the quit record and takes its echo.
  void quit();
};

// The peer's loop: every record goes back with its second word the inverse of its first, until
// the quit record; then the process ends (status 4 when the link fails). `between` (may be null)
// runs after each echo but the last.
[[noreturn]] void echoUntilQuit(StatusLinkEnd& end, void (*between)(void*) = nullptr, void* context = nullptr);

struct RoundTrips {
  std::vector<uint64_t> samples = std::vector<uint64_t>(kSamples);
  std::vector<uint64_t> rawSamples = std::vector<uint64_t>(kSamples);
  size_t count = 0;
  bool intact = true;      // every echo was the one expected
  uint64_t allocations = 0;  // heap allocations during the timed loop
};

// Each iteration: a round trip over the link, then one over the raw pair (raw.exchange(step)),
// each timed on its own.
template <typename RawPair>
void timeRoundTrips(benchmark::State& state, StatusLinkEnd& end, RawPair& raw, RoundTrips& trips) {
  uint32_t step = 0;
  const uint64_t allocationsBefore = VornTest::allocationCount();
  for (auto _ : state) {
    uint64_t start = nowNs();
    end.out.word[0] = ++step;
    CommRtSend(&end.send);
    CommRtRecv(&end.recv);
    const uint64_t took = nowNs() - start;
    start = nowNs();
    raw.exchange(step);
    if (trips.count < kSamples) {
      trips.samples[trips.count] = took;
      trips.rawSamples[trips.count++] = nowNs() - start;
    }
    trips.intact = trips.intact && end.in.word[0] == step && end.in.word[1] == ~step;
  }
  trips.allocations = VornTest::allocationCount() - allocationsBefore;
}

// Medians and 99th percentiles of both, their ratio and the allocations per round trip; a wrong
// echo marks the run as failed. The second pair's counters are named after what it is (peer):
// "<peer>_median_us", "<peer>_p99_us" and "ratio_to_<peer>".
void reportRoundTrips(benchmark::State& state, RoundTrips& trips, const char* peer = "raw");

}  // namespace VornBench
