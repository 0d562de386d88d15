// Runs terminated from several threads at once: each command waits its turn on the root's
// deferred-delegates thread, where every hook and every notice runs, one at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "infrastructure/simulation/Run.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/runs_root.h"

namespace {

// Counts its hooks; they run on the delegates thread only, so plain counters suffice there.
class CountingRun : public Run {
 public:
  int terminating = 0;
  int terminated = 0;
  std::thread::id thread;

 protected:
  Status onTerminating() override {
    ++terminating;
    thread = std::this_thread::get_id();
    return STATUS_SUCCESS;
  }
  Status onTerminated() override {
    ++terminated;
    return STATUS_SUCCESS;
  }
};

class Group : public Object {
 public:
  Status onNotify(Object*) override {
    ++notices;
    return STATUS_SUCCESS;
  }
  int notices = 0;
};

TEST(RunsConcurrency, RunsTerminatedFromSeveralThreadsEachCompleteOnceOnTheDelegatesThread) {
  constexpr int kThreads = 4;
  constexpr int kRunsPerThread = 40;
  VornTest::RunsRoot root;
  ASSERT_TRUE(root.started);
  Group* group = root.createChildObject<Group>(Name("group"));
  std::vector<CountingRun*> runs;
  for (int i = 0; i < kThreads * kRunsPerThread; ++i) {
    runs.push_back(group->createChildObject<CountingRun>(Name(("run" + std::to_string(i)).c_str())));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread also terminates one run of its neighbour's: the second time does nothing.
      for (int k = 0; k < kRunsPerThread; ++k) {
        if (runs[static_cast<size_t>(t * kRunsPerThread + k)]->terminate() != STATUS_SUCCESS) ++failures;
        if (runs[static_cast<size_t>(((t + 1) % kThreads) * kRunsPerThread + k)]->terminate() != STATUS_SUCCESS) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  std::thread::id delegates;
  ASSERT_TRUE(VornTest::DeferredCall::run(root.getDelegates(), [&] {
    delegates = std::this_thread::get_id();
    EXPECT_EQ(group->notices, kThreads * kRunsPerThread);
    for (const CountingRun* run : runs) {
      EXPECT_EQ(run->state, Order::COMPLETED);
      EXPECT_EQ(run->terminating, 1);
      EXPECT_EQ(run->terminated, 1);
    }
  }));
  for (const CountingRun* run : runs) EXPECT_EQ(run->thread, delegates);
}

}  // namespace
