// Acquisition: one sample from the step thread to a reader thread through a source's sample
// buffer (addValue, getNextValue), beside boost's single-producer single-consumer queue of the
// same capacity and a plain array ring copied on one thread (the floor); and one step of the
// service over 1000 active sources, of test sources that only note the time and of sources that
// also queue a sample each.
//
// Each iteration moves a batch of kBatch samples: the writer pushes them all into a queue of
// kBatch nodes (so no sample is ever given up) while the reader thread takes them out; the
// iteration ends when the reader has them all. "ns_per_sample" is the iteration time over the
// batch; "allocations" counts the heap allocations of all timed iterations. The ratio to the peer
// comes from BM_AcquisitionBufferBesideSpscQueue, which moves a batch through each queue in turn
// on the same two threads ("buffer_over_spsc_queue": the ratio of the median batches).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/lockfree/spsc_queue.hpp>

#include "infrastructure/acquisition/Acquisition.h"
#include "infrastructure/acquisition/AcquisitionBuffer.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kBatch = 1024;
typedef Vorn::AcquisitionSample<double> Sample;

// Apart from anything the other thread writes: the processor fetches 64-byte lines in 128-byte
// pairs, and a reader that shares a pair with the writer's stack pays a line transfer per sample.
constexpr int kApart = 128;

// A reader thread that drains the queue until told to stop, counting what it took. What the
// reader reads on every take (mTake) and what both threads touch (the count) lie apart.
template <class Take>
class alignas(kApart) Reader {
 public:
  explicit Reader(Take take) : mTake(take), mTaken(0), mStop(false), mThread([this] { run(); }) {}
  ~Reader() {
    mStop.store(true, std::memory_order_release);
    mThread.join();
  }
  U64 taken() const { return mTaken.load(std::memory_order_acquire); }

 private:
  // The count goes out every kPublishEvery samples and whenever the queue is found empty, so the
  // last sample of a batch is always counted: a locked increment per sample, on the line that the
  // writer polls while it waits for the batch, would cost a line transfer per sample and weigh
  // more than the queue it measures.
  void run() {
    Sample sample;
    double sum = 0.0;
    U64 taken = 0;
    U64 published = 0;
    while (!mStop.load(std::memory_order_acquire)) {
      if (mTake(sample)) {
        sum += sample.value;
        ++taken;
        if (taken - published < kPublishEvery) continue;
      }
      if (taken != published) {
        mTaken.store(taken, std::memory_order_release);
        published = taken;
      }
    }
    benchmark::DoNotOptimize(sum);
  }

  static constexpr U64 kPublishEvery = 64;

  alignas(kApart) Take mTake;
  alignas(kApart) std::atomic<U64> mTaken;
  std::atomic<bool> mStop;
  std::thread mThread;
};

template <class Push, class Take>
void runBatches(benchmark::State& state, Push push, Take take) {
  Reader<Take> reader(take);
  U64 time = 0;
  U64 expected = 0;
  const uint64_t allocationsBefore = VornTest::allocationCount();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      ++time;
      while (!push(Sample(time, static_cast<double>(time)))) {
      }
    }
    expected += kBatch;
    while (reader.taken() < expected) {
    }
  }
  const uint64_t allocations = VornTest::allocationCount() - allocationsBefore;
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_AcquisitionBufferTwoThreads(benchmark::State& state) {
  Vorn::AcquisitionBuffer<Sample> buffer;
  (void)buffer.setCapacity(kBatch);
  runBatches(
      state, [&](const Sample& s) { return buffer.addValue(s) == STATUS_SUCCESS; },
      [&](Sample& s) { return buffer.getNextValue(s); });
}
BENCHMARK(BM_AcquisitionBufferTwoThreads)->UseRealTime();

void BM_BoostSpscQueueTwoThreads(benchmark::State& state) {
  boost::lockfree::spsc_queue<Sample, boost::lockfree::capacity<kBatch>> queue;
  runBatches(
      state, [&](const Sample& s) { return queue.push(s); }, [&](Sample& s) { return queue.pop(s); });
}
BENCHMARK(BM_BoostSpscQueueTwoThreads)->UseRealTime();

double median(std::vector<double>& values) {
  if (values.empty()) return 0.0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Both queues in one run, on the same two threads, a batch through each in turn: the ratio then
// compares them on the same CPUs at the same moment, where two programs' threads, placed apart
// by the scheduler on a shared machine, can differ by more than the queues do.
void BM_AcquisitionBufferBesideSpscQueue(benchmark::State& state) {
  Vorn::AcquisitionBuffer<Sample> buffer;
  (void)buffer.setCapacity(kBatch);
  boost::lockfree::spsc_queue<Sample, boost::lockfree::capacity<kBatch>> queue;
  // Which queue the reader takes from; changed only while both are empty.
  struct alignas(kApart) Source {
    std::atomic<int> queue{0};
  } source;
  Reader reader([&](Sample& s) {
    return source.queue.load(std::memory_order_acquire) == 0 ? buffer.getNextValue(s) : queue.pop(s);
  });
  U64 time = 0;
  U64 expected = 0;
  double bufferSeconds = 0;
  double queueSeconds = 0;
  std::vector<double> bufferBatches;
  std::vector<double> queueBatches;
  bufferBatches.reserve(1 << 16);
  queueBatches.reserve(1 << 16);
  const auto batch = [&](auto push) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      ++time;
      while (!push(Sample(time, static_cast<double>(time)))) {
      }
    }
    expected += kBatch;
    while (reader.taken() < expected) {
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    source.queue.store(0, std::memory_order_release);
    const double seconds = batch([&](const Sample& s) { return buffer.addValue(s) == STATUS_SUCCESS; });
    source.queue.store(1, std::memory_order_release);
    const double queueBatch = batch([&](const Sample& s) { return queue.push(s); });
    bufferSeconds += seconds;
    queueSeconds += queueBatch;
    bufferBatches.push_back(seconds);
    queueBatches.push_back(queueBatch);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // Medians of the batches: on a loaded machine a batch in which either thread lost its CPU
  // measures the scheduler, and a few of them would outweigh the rest in a sum.
  const double bufferMedian = median(bufferBatches);
  const double queueMedian = median(queueBatches);
  state.counters["buffer_ns_per_sample"] = bufferMedian * 1e9 / kBatch;
  state.counters["spsc_queue_ns_per_sample"] = queueMedian * 1e9 / kBatch;
  state.counters["buffer_over_spsc_queue"] = bufferMedian / queueMedian;
  state.counters["mean_buffer_over_spsc_queue"] = bufferSeconds / queueSeconds;
}
BENCHMARK(BM_AcquisitionBufferBesideSpscQueue)->UseManualTime();

// The floor: the same samples written into an array ring and read back on one thread.
void BM_ArrayRingCopyOneThread(benchmark::State& state) {
  std::vector<Sample> ring(kBatch);
  U64 time = 0;
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      ++time;
      ring[static_cast<size_t>(i)] = Sample(time, static_cast<double>(time));
    }
    benchmark::ClobberMemory();
    for (int i = 0; i < kBatch; ++i) sum += ring[static_cast<size_t>(i)].value;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_ArrayRingCopyOneThread);

// A test source that only notes the step time: what the step itself costs per source.
class NotingSource : public Vorn::AcquisitionSource {
 public:
  explicit NotingSource(int) {}
  Status update(const unsigned long long& time) override {
    mTime = time;
    return STATUS_SUCCESS;
  }

 private:
  U64 mTime = 0;
};

// A source as the typed ones will be: one sample into its own buffer per step (no reader, so
// after 16 steps each sample takes the node of the oldest).
class BufferedSource : public Vorn::AcquisitionSource {
 public:
  explicit BufferedSource(int index) : mValue(index) { (void)mBuffer.setCapacity(16); }
  Status update(const unsigned long long& time) override { return mBuffer.addValue(Sample(time, mValue)); }

 private:
  Vorn::AcquisitionBuffer<Sample> mBuffer;
  double mValue;
};

template <class Source>
void BM_AcquisitionStep1000Sources(benchmark::State& state) {
  Vorn::Acquisition service;
  std::vector<std::unique_ptr<Source>> sources;
  for (int i = 0; i < 1000; ++i) {
    sources.push_back(std::make_unique<Source>(i));
    (void)sources.back()->setName(Name(("/root/acquisitionSources/signal" + std::to_string(i)).c_str()));
    (void)service.activateSource(*sources.back());
  }
  U64 time = 0;
  const uint64_t allocationsBefore = VornTest::allocationCount();
  for (auto _ : state) {
    time += 50;
    benchmark::DoNotOptimize(Vorn::updateAcquisitionSources(&service, time));
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocationsBefore);
}
BENCHMARK(BM_AcquisitionStep1000Sources<NotingSource>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcquisitionStep1000Sources<BufferedSource>)->Unit(benchmark::kMicrosecond);

}  // namespace
