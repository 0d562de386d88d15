// A bounded queue of pending parameter values, from any thread to the model thread: each entry
// is the address of a model value, its size and the new bytes (a native value is at most 8
// bytes). Producers claim a cell with one compare-and-swap on the enqueue position; the one
// consumer takes cells in claim order. Every cell carries a 64-bit sequence number that tells
// whose turn it is, so a cell is never taken before it is written nor written before it is
// free, and the 64-bit positions never wrap (no ABA). The cells are allocated once; neither
// side ever locks, allocates or waits: a full queue refuses the push, and a consumer that finds
// the next cell still being written stops there and takes it on its next drain.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/base/BasicTypes.h"
#include "platform/base/Check.h"

class PendingValues {
 public:
  static constexpr int kValueBytes = 8;

  struct Entry {
    void* address;
    U32 size;
    alignas(8) unsigned char bytes[kValueBytes];
  };

  // capacity is rounded up to a power of two (at least 2).
  explicit PendingValues(U32 capacity);
  PendingValues(const PendingValues&) = delete;
  PendingValues& operator=(const PendingValues&) = delete;

  U32 getCapacity() const { return mMask + 1; }

  // Any thread. False, nothing queued, when every cell is taken.
  bool push(const Entry& entry);

  // The consumer thread only: writes every entry that is ready into its address, oldest first.
  // The number written.
  U32 applyAll() {
    // Locals: the writes into the model's memory may alias anything, so nothing of the queue is
    // re-read from memory between two values.
    Cell* const cells = mCells.get();
    const U64 mask = mMask;
    const U64 first = mDequeuePosition;
    U64 position = first;
    for (;;) {
      Cell& cell = cells[position & mask];
      if (cell.sequence.load(std::memory_order_acquire) != position + 1) break;
      write(cell.entry);
      cell.sequence.store(position + mask + 1, std::memory_order_release);
      ++position;
    }
    mDequeuePosition = position;
    return static_cast<U32>(position - first);
  }

 private:
  // Fixed-size copies compile to single moves.
  static void write(const Entry& entry) {
    switch (entry.size) {
      case 8: std::memcpy(entry.address, entry.bytes, 8); break;
      case 4: std::memcpy(entry.address, entry.bytes, 4); break;
      case 2: std::memcpy(entry.address, entry.bytes, 2); break;
      default: std::memcpy(entry.address, entry.bytes, 1); break;
    }
  }

  struct alignas(64) Cell {
    std::atomic<U64> sequence;
    Entry entry;
  };
  static_assert(std::atomic<U64>::is_always_lock_free, "cells are handed over without a lock");

  U32 mMask;
  std::unique_ptr<Cell[]> mCells;
  alignas(64) std::atomic<U64> mEnqueuePosition{0};
  alignas(64) U64 mDequeuePosition = 0;  // the consumer's own
};
