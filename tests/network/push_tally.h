// What a tally object of the push tests' peer counted of the values pushed into it.
#pragma once

#include <chrono>
#include <thread>

#include "framework/pointers/ObjectPtr.h"

namespace VornPushTest {

struct Tally {
  I32 received = -1;
  F64 sum = 0;
  I32 disorder = -1;
};

inline Tally tallyOf(const ObjectPtr& tally) {
  Tally counts;
  (*tally).call("tally", &counts.received, &counts.sum, &counts.disorder);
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

}  // namespace VornPushTest
