// LatestValues: the newest set of values that one thread publishes and another takes, with no
// lock, no allocation and no system call on either side (a sequence lock). The writer bumps the
// sequence to odd, stores the values and bumps it to even; the reader copies the values between
// two equal even readings of the sequence. A reader that meets a write in progress a few times
// running keeps what it had: the step never waits on the device's thread. The values travel as
// 64-bit atomic words (several narrow values to a word), stored with release and read with
// acquire, which orders them after the odd sequence and before the second read of it without a
// fence (the thread sanitizer follows no fence), so that a torn copy is merely retried, never a
// data race, at one atomic access per eight bytes.
//
// One writer and one reader; the count is fixed by reset, before either thread runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

template <class T>
class LatestValues {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8 && 8 % sizeof(T) == 0);

 public:
  // Makes count values of initial, none published yet (the allocation happens here, off the step).
  void reset(int count, T initial = T()) {
    mCount = count > 0 ? count : 0;
    mWordCount = (mCount * static_cast<int>(sizeof(T)) + 7) / 8;
    mWords = std::make_unique<std::atomic<uint64_t>[]>(static_cast<size_t>(mWordCount));
    T word[kPerWord];
    for (T& each : word) each = initial;
    uint64_t bits;
    std::memcpy(&bits, word, sizeof bits);
    for (int i = 0; i < mWordCount; ++i) mWords[i].store(bits, std::memory_order_relaxed);
    mSequence.store(0, std::memory_order_release);
  }
  int count() const { return mCount; }

  // The writer's side: values holds count() values.
  void publish(const T* values) {
    const uint32_t start = mSequence.load(std::memory_order_relaxed);
    mSequence.store(start + 1, std::memory_order_relaxed);
    // The array is fixed after reset: taken once, not again after every ordered access.
    std::atomic<uint64_t>* const words = mWords.get();
    const int whole = mCount / kPerWord;
    for (int i = 0; i < whole; ++i) {
      uint64_t bits;
      std::memcpy(&bits, values + i * kPerWord, sizeof bits);
      words[i].store(bits, std::memory_order_release);
    }
    if (whole < mWordCount) {
      uint64_t bits = 0;
      std::memcpy(&bits, values + whole * kPerWord, static_cast<size_t>(mCount - whole * kPerWord) * sizeof(T));
      words[whole].store(bits, std::memory_order_release);
    }
    mSequence.store(start + 2, std::memory_order_release);
  }

  // The reader's side: copies the newest complete set into out (count() values) and returns its
  // publication number (0: never published), or returns -1 when every try met a write in
  // progress (out may then hold a torn set: copy it on only for a result of 0 or more).
  long long take(T* out) const {
    const std::atomic<uint64_t>* const words = mWords.get();
    const int whole = mCount / kPerWord;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const uint32_t before = mSequence.load(std::memory_order_acquire);
      if ((before & 1u) != 0) continue;
      for (int i = 0; i < whole; ++i) {
        const uint64_t bits = words[i].load(std::memory_order_acquire);
        std::memcpy(out + i * kPerWord, &bits, sizeof bits);
      }
      if (whole < mWordCount) {
        const uint64_t bits = words[whole].load(std::memory_order_acquire);
        std::memcpy(out + whole * kPerWord, &bits, static_cast<size_t>(mCount - whole * kPerWord) * sizeof(T));
      }
      if (mSequence.load(std::memory_order_relaxed) == before) return before / 2;
    }
    return -1;
  }

  // The number of sets published so far (for a reader that only wants to know whether it moved).
  uint32_t published() const { return mSequence.load(std::memory_order_acquire) / 2; }

 private:
  static constexpr int kAttempts = 4;
  static constexpr int kPerWord = static_cast<int>(8 / sizeof(T));
  int mCount = 0;
  int mWordCount = 0;
  std::unique_ptr<std::atomic<uint64_t>[]> mWords;
  std::atomic<uint32_t> mSequence{0};
};
