// A memory source between the step thread and a reader: every batch the reader takes is in
// time order and every value is the one the signal held at its time. A sample may be lost while
// the reader holds the buffer's consumer end (the step never waits for it); the source answers
// -1 for each such update, and the test counts those instead of assuming there are none.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/acquisition/MemorySource.h"

namespace {

TEST(TypedSourceConcurrencyTest, TheReaderSeesEverySampleWholeAndInTimeOrder) {
  constexpr unsigned long long kSteps = 1000000;
  long long signal = 0;
  Vorn::MemorySource<long long> source(&signal);
  ASSERT_EQ(source.setCapacity(256), STATUS_SUCCESS);
  std::atomic<bool> stepsDone{false};
  // The step thread's own, read after it is joined.
  std::vector<bool> lost(kSteps + 1, false);
  unsigned long long lostCount = 0;
  unsigned long long lastQueued = 0;

  std::thread step([&] {
    for (unsigned long long t = 1; t <= kSteps; ++t) {
      signal = static_cast<long long>(t) * 7 - 3;  // the model writes, then the service samples
      if (source.update(t) == STATUS_SUCCESS) {
        lastQueued = t;
      } else {
        lost[t] = true;
        ++lostCount;
      }
    }
    stepsDone.store(true, std::memory_order_release);
  });

  // Far more than a loaded machine needs under the thread sanitizer, and inside ctest's limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  std::vector<bool> seen(kSteps + 1, false);
  unsigned long long lastTime = 0;
  unsigned long long taken = 0;
  std::string fault;
  for (;;) {
    const bool finished = stepsDone.load(std::memory_order_acquire);
    EXPECT_EQ(source.fillUserBuffer(), STATUS_SUCCESS);
    for (int i = 0; i < source.userBuffer.getCount() && fault.empty(); ++i) {
      const Vorn::UserSample& sample = source.userBuffer[i];
      if (sample.time <= lastTime) fault = "time " + std::to_string(sample.time) + " after " + std::to_string(lastTime);
      if (sample.value != static_cast<double>(static_cast<long long>(sample.time) * 7 - 3)) {
        fault = "value " + std::to_string(sample.value) + " at time " + std::to_string(sample.time);
      }
      lastTime = sample.time;
      if (sample.time <= kSteps) seen[sample.time] = true;
    }
    taken += static_cast<unsigned long long>(source.userBuffer.getCount());
    if (!fault.empty() || (finished && source.getCount() == 0)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      fault = "the step thread did not finish in time";
      break;
    }
  }
  step.join();
  EXPECT_EQ(fault, "");
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, kSteps - lostCount);
  ASSERT_GT(lastQueued, 0u);
  EXPECT_EQ(lastTime, lastQueued);  // the newest queued sample is never the one given up
  unsigned long long seenLost = 0;
  for (unsigned long long t = 1; t <= kSteps; ++t) seenLost += seen[t] && lost[t] ? 1 : 0;
  EXPECT_EQ(seenLost, 0u) << "an update that answered -1 queued its sample all the same";
  RecordProperty("lost", std::to_string(lostCount));
}

}  // namespace
