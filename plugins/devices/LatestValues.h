// LatestValues: the newest set of values that one thread publishes and another takes, with no
// lock, no allocation and no system call on either side (a sequence lock). The writer bumps the
// sequence to odd, stores the values and bumps it to even; the reader copies the values between
// two equal even readings of the sequence. A reader that meets a write in progress a few times
// running keeps what it had: the step never waits on the device's thread. The values are atomics,
// read and stored relaxed, so that a torn copy is merely retried, never a data race.
//
// One writer and one reader; the count is fixed by reset, before either thread runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

template <class T>
class LatestValues {
 public:
  // Makes count values of initial, none published yet (the allocation happens here, off the step).
  void reset(int count, T initial = T()) {
    mCount = count > 0 ? count : 0;
    mValues = std::make_unique<std::atomic<T>[]>(static_cast<size_t>(mCount));
    for (int i = 0; i < mCount; ++i) mValues[i].store(initial, std::memory_order_relaxed);
    mSequence.store(0, std::memory_order_release);
  }
  int count() const { return mCount; }

  // The writer's side: values holds count() values.
  void publish(const T* values) {
    const uint32_t start = mSequence.load(std::memory_order_relaxed);
    mSequence.store(start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (int i = 0; i < mCount; ++i) mValues[i].store(values[i], std::memory_order_relaxed);
    mSequence.store(start + 2, std::memory_order_release);
  }

  // The reader's side: copies the newest complete set into out (count() values) and returns its
  // publication number (0: never published), or returns -1 and leaves out alone when every try
  // met a write in progress.
  long long take(T* out) const {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const uint32_t before = mSequence.load(std::memory_order_acquire);
      if ((before & 1u) != 0) continue;
      for (int i = 0; i < mCount; ++i) out[i] = mValues[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (mSequence.load(std::memory_order_relaxed) == before) return before / 2;
    }
    return -1;
  }

  // The number of sets published so far (for a reader that only wants to know whether it moved).
  uint32_t published() const { return mSequence.load(std::memory_order_acquire) / 2; }

 private:
  static constexpr int kAttempts = 4;
  int mCount = 0;
  std::unique_ptr<std::atomic<T>[]> mValues;
  std::atomic<uint32_t> mSequence{0};
};
