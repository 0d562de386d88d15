/*
 * Builds the ring of cells and lets producers compete for positions in it, leaving each filled
 * cell for applyAll to drain.
 */
#include "plugins/parameters/PendingValues.h"

namespace {
U32 roundUpToPowerOfTwo(U32 value) {
  U32 capacity = 2;
  while (capacity < value && capacity < (1u << 31)) capacity <<= 1;
  return capacity;
}
}  // namespace

PendingValues::PendingValues(U32 capacity)
    : mMask(roundUpToPowerOfTwo(capacity) - 1), mCells(new Cell[static_cast<MemSize>(mMask) + 1]) {
  for (U64 i = 0; i <= mMask; ++i) mCells[i].sequence.store(i, std::memory_order_relaxed);
}

bool PendingValues::push(const Entry& entry) {
  VORN_ASSERT(entry.size <= kValueBytes, "Parameters/PendingValues");
  U64 position = mEnqueuePosition.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = mCells[position & mMask];
    const U64 sequence = cell.sequence.load(std::memory_order_acquire);
    // With 4 cells, position 4 returns to cell 0: sequence 4 there means drained (lead 0), while
    // sequence 1 still holds the value of position 0 (lead -3).
    const S64 lead = static_cast<S64>(sequence - position);
    if (lead == 0) {
      if (mEnqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
        cell.entry = entry;
        // The release store publishes the entry copied above; applyAll reads it only after seeing
        // position + 1.
        cell.sequence.store(position + 1, std::memory_order_release);
        return true;
      }
    } else if (lead < 0) {
      return false;  // the consumer has not freed this cell yet: full
    } else {
      position = mEnqueuePosition.load(std::memory_order_relaxed);
    }
  }
}
