// The performance counter: its cycles are CLOCK_MONOTONIC's nanoseconds, its conversions follow
// from that, and a counter installed by a test replaces both the count and Thread::sleepMicro
// until it is removed.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/base/PerformanceCounter.h"
#include "platform/base/Thread.h"

namespace {

CounterCycles monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<CounterCycles>(now.tv_sec) * 1000000000u + static_cast<CounterCycles>(now.tv_nsec);
}

class ScriptedCounter : public PerformanceCounter::Source {
 public:
  CounterCycles getCurrent() override { return now; }
  void sleepMicro(int microseconds) override {
    sleeps.push_back(microseconds);
    if (microseconds > 0) now += static_cast<CounterCycles>(microseconds) * 1000u;
  }
  CounterCycles now = 42;
  std::vector<int> sleeps;
};

TEST(PerformanceCounter, CountsTheMonotonicClocksNanoseconds) {
  PerformanceCounter::initialize();
  const CounterCycles before = monotonicNs();
  const CounterCycles counted = PerformanceCounter::getCurrent();
  const CounterCycles after = monotonicNs();
  EXPECT_LE(before, counted);
  EXPECT_LE(counted, after);
  // A real sleep of 2 ms is at least 2 ms of cycles.
  const CounterCycles start = PerformanceCounter::getCurrent();
  PerformanceCounter::sleepMicro(2000);
  EXPECT_GE(PerformanceCounter::getDelta(start, PerformanceCounter::getCurrent()), 2000000u);
}

TEST(PerformanceCounter, ConversionsAreThoseOfNanosecondCycles) {
  struct Case {
    U64 nanoseconds;
    U64 microseconds;
  };
  for (const Case& row : {Case{0, 0}, Case{999, 0}, Case{1000, 1}, Case{1999, 1}, Case{4294967295u, 4294967},
                          Case{18446744073709551615u, 18446744073709551u}}) {
    EXPECT_EQ(PerformanceCounter::getCyclesFromNanoseconds(row.nanoseconds), row.nanoseconds);
    EXPECT_EQ(PerformanceCounter::getNanosecondsFromCycles(row.nanoseconds), row.nanoseconds);
    EXPECT_EQ(PerformanceCounter::getMicrosecondsFromCycles(row.nanoseconds), row.microseconds) << row.nanoseconds;
  }
  EXPECT_EQ(PerformanceCounter::getCyclesFromMicroseconds(1234), 1234000u);
  EXPECT_EQ(PerformanceCounter::getDelta(1000, 1500), 500u);
}

TEST(PerformanceCounter, AnInstalledCounterCountsAndSleepsUntilItIsRemoved) {
  ScriptedCounter counter;
  PerformanceCounter::install(&counter);
  EXPECT_EQ(PerformanceCounter::getCurrent(), 42u);
  Thread::sleepMicro(250);
  PerformanceCounter::sleepMicro(0);
  EXPECT_EQ(PerformanceCounter::getCurrent(), 250042u);
  PerformanceCounter::install(nullptr);
  EXPECT_EQ(counter.sleeps, (std::vector<int>{250, 0}));
  // The system's again: a real sleep, not seen by the test's counter.
  const CounterCycles start = PerformanceCounter::getCurrent();
  Thread::sleepMicro(1000);
  EXPECT_GE(PerformanceCounter::getDelta(start, PerformanceCounter::getCurrent()), 1000000u);
  EXPECT_EQ(counter.sleeps.size(), 2u);
  EXPECT_GT(start, counter.now);
}

}  // namespace
