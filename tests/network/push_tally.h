// What a tally object of the push tests' peer counted of the values pushed into it, and many
// short-lived push connections at once.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "framework/pointers/ObjectPtr.h"

namespace VornPushTest {

struct Tally {
  I32 received = -1;
  F64 sum = 0;
  I32 disorder = -1;
};

inline Tally tallyOf(const ObjectPtr& tally) {
  Tally counts;
  (void)(*tally).call("tally", &counts.received, &counts.sum, &counts.disorder);
  return counts;
}

// The tally once it received count values (or after 20 s).
inline Tally waitTally(const ObjectPtr& tally, I32 count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  Tally counts = tallyOf(tally);
  while (counts.received < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    counts = tallyOf(tally);
  }
  return counts;
}

// threads threads that each, rounds times, open a push connection (open(), which resolves the
// pointer too), push one value and release it at once, so that its "close" races its frame to the
// server; several connections share the one stream. The count of opens and pushes that failed.
template <class Open, class Push>
int openPushAndRelease(int threads, int rounds, Open open, Push push) {
  std::atomic<int> failed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        const auto connection = open();
        if (!connection || push(*connection, 1000.0 * t + round) != STATUS_SUCCESS) ++failed;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return failed;
}

}  // namespace VornPushTest
