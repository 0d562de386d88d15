#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/infrastructure/acquisition_plugin_fixture.h"

namespace {

using Vorn::AcquisitionSample;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr U64 kSamples = 1000000;
#else
constexpr U64 kSamples = 10000000;
#endif

// The step thread writes every sample into 64 nodes while a reader takes them out: the reader
// sees a strictly rising time, never a sample twice, and each value with its own time.
TEST(AcquisitionBufferThreads, AWriterAndAReaderNeverSeeATornDuplicatedOrReorderedSample) {
  typedef AcquisitionSample<long long> Sample;
  Vorn::AcquisitionBuffer<Sample> buffer;
  ASSERT_EQ(static_cast<Integer>(buffer.setCapacity(64)), 0);
  std::atomic<bool> written{false};
  U64 lost = 0;
  U64 lastWritten = 0;
  std::thread writer([&] {
    for (U64 t = 1; t <= kSamples; ++t) {
      // A sample is lost only when the reader held the oldest node for the writer's whole try.
      if (buffer.addValue(Sample(t, -static_cast<long long>(t) * 3)) == STATUS_SUCCESS) {
        lastWritten = t;
      } else {
        ++lost;
      }
    }
    written.store(true, std::memory_order_release);
  });
  U64 last = 0;
  U64 read = 0;
  U64 faults = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  Sample sample;
  for (;;) {
    if (buffer.getNextValue(sample)) {
      ++read;
      if (sample.time <= last || sample.value != -static_cast<long long>(sample.time) * 3) ++faults;
      last = sample.time;
      continue;
    }
    if (written.load(std::memory_order_acquire) && buffer.getCount() == 0) break;
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  writer.join();
  while (buffer.getNextValue(sample)) {  // what a read that found the gate taken left behind
    ++read;
    if (sample.time <= last) ++faults;
    last = sample.time;
  }
  EXPECT_EQ(faults, 0u);
  EXPECT_LE(read + lost, kSamples);
  EXPECT_EQ(last, lastWritten);  // the newest sample always stays
  RecordProperty("lost", static_cast<int>(lost));
}

// A command that checks it runs in its thread's order.
class OrderedCommand : public Vorn::DataAcquisition::AcquisitionCommand {
 public:
  OrderedCommand(std::vector<int>* runs, int threadIndex, int sequence)
      : mRuns(runs), mThread(threadIndex), mSequence(sequence) {}
  ~OrderedCommand() override { deleted().fetch_add(1, std::memory_order_relaxed); }
  Status body(U64) override {
    // The step thread alone writes runs; a command out of order or run twice leaves a mark.
    int& seen = (*mRuns)[static_cast<size_t>(mThread)];
    seen = seen == mSequence - 1 ? mSequence : -1000000000;
    return STATUS_SUCCESS;
  }
  static std::atomic<int>& deleted() {
    static std::atomic<int> count{0};
    return count;
  }

 private:
  std::vector<int>* mRuns;
  int mThread;
  int mSequence;
};

class AcquisitionCommandThreads : public VornTest::AcquisitionPluginFixture {};

TEST_F(AcquisitionCommandThreads, FourPushersAndTheStepRunEveryCommandOnceInItsThreadsOrder) {
  constexpr int kThreads = 4;
#if defined(__SANITIZE_THREAD__)
  constexpr int kPerThread = 20000;
#else
  constexpr int kPerThread = 100000;
#endif
  Vorn::Acquisition* acquisition = service();
  ASSERT_NE(acquisition, nullptr);
  AcquisitionCommandQueue* queue = commandsOf(acquisition);
  ASSERT_NE(queue, nullptr);
  OrderedCommand::deleted() = 0;
  std::vector<int> runs(kThreads, 0);
  std::atomic<int> pushersDone{0};
  std::atomic<long> refused{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  std::thread step([&] {
    U64 time = 0;
    while (pushersDone.load(std::memory_order_acquire) < kThreads || acquisition->commandQueue.getCount() > 0) {
      EXPECT_EQ(acquisition->update(++time), STATUS_SUCCESS);
      if (std::chrono::steady_clock::now() > deadline) break;
    }
  });
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&, t] {
      for (int sequence = 1; sequence <= kPerThread; ++sequence) {
        auto* command = new OrderedCommand(&runs, t, sequence);
        while (!queue->queueCommand(command)) {
          refused.fetch_add(1, std::memory_order_relaxed);
          if (std::chrono::steady_clock::now() > deadline) {
            delete command;
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(50));  // let the step catch up
        }
      }
      pushersDone.fetch_add(1, std::memory_order_release);
    });
  }
  for (std::thread& pusher : pushers) pusher.join();
  step.join();
  ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(runs[static_cast<size_t>(t)], kPerThread) << "thread " << t;
  Vorn::DataAcquisition::AcquisitionCommand* back = nullptr;
  EXPECT_FALSE(queue->takeExecuted(back));  // settles the last ones; none was the user's
  EXPECT_EQ(OrderedCommand::deleted().load(), kThreads * kPerThread);
  RecordProperty("refused", static_cast<int>(refused.load()));
}

}  // namespace
