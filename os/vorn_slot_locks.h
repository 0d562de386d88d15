// Locks that live in fixed slots of a shared-memory layout laid out for another target's C
// library: a 16-byte semaphore slot and a 24-byte mutex slot, at any byte offset. Neither a
// native sem_t nor a pthread_mutex_t fits such a slot, so each slot holds our own words on the
// 4-aligned bytes inside it. Every process that maps the layout maps it page-aligned, so all of
// them find the words at the same place. The semaphore words are those of VornSem and go through
// the same code.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/vorn_semaphores.h"

struct VornSemSlot {
  unsigned char bytes[16];
};
struct VornMutexSlot {
  unsigned char bytes[24];
};
static_assert(sizeof(VornSemSlot) == 16 && alignof(VornSemSlot) == 1);
static_assert(sizeof(VornMutexSlot) == 24 && alignof(VornMutexSlot) == 1);

// The words of a semaphore slot: as VornSem without its reserved word.
struct VornSemWords {
  std::atomic<uint32_t> value;
  std::atomic<uint32_t> waiters;
  uint32_t shared;
};
static_assert(sizeof(VornSemWords) == 12);

// The words of a mutex slot: 0 free, 1 held, 2 held with waiters; the owning thread's id; the
// number of times the owner holds it.
struct VornMutexWords {
  std::atomic<uint32_t> state;
  std::atomic<int32_t> owner;
  uint32_t depth;
  uint32_t shared;
};
static_assert(sizeof(VornMutexWords) == 16);

// Where a slot's words lie: its first 4-aligned byte (at most 3 bytes in, so they always fit).
inline VornSemWords* VornSemSlot_Words(VornSemSlot* slot) {
  const auto address = reinterpret_cast<uintptr_t>(slot->bytes);
  return reinterpret_cast<VornSemWords*>((address + 3u) & ~uintptr_t{3});
}
VornMutexWords* VornMutexSlot_Words(VornMutexSlot* slot);

// The semaphore forms of vorn_semaphores.h on a slot; the same results and errno values.
int VnSemInit(VornSemSlot* slot, const char* name, unsigned int value);
int VornSemTryWait(VornSemSlot* slot);
int VornSemGetValue(const VornSemSlot* slot);

// The whole post and wait, with every check and the kernel's part.
int VornSemSlot_Post(VornSemSlot* slot);
int VornSemSlot_TimedWait(VornSemSlot* slot, uint64_t timeoutNs);
void VornSemSlot_WakeOne(VornSemSlot* slot);

// The blocks of the asynchronous process take and post several slots every step: a count that
// is there is taken, and a post that finds room is made, inline; the rest goes the whole way.
inline int VornSemPost(VornSemSlot* slot) {
  if (slot != nullptr) {
    VornSemWords* words = VornSemSlot_Words(slot);
    uint32_t current = words->value.load(std::memory_order_relaxed);
    if (current < VORN_SEM_VALUE_MAX && words->value.compare_exchange_strong(current, current + 1, std::memory_order_seq_cst)) {
      if (words->waiters.load(std::memory_order_seq_cst) != 0) VornSemSlot_WakeOne(slot);
      return 0;
    }
  }
  return VornSemSlot_Post(slot);
}
inline int VornSemTimedWait(VornSemSlot* slot, uint64_t timeoutNs) {
  if (slot != nullptr) {
    VornSemWords* words = VornSemSlot_Words(slot);
    uint32_t current = words->value.load(std::memory_order_relaxed);
    if (current > 0 && words->value.compare_exchange_strong(current, current - 1, std::memory_order_acquire)) return 0;
  }
  return VornSemSlot_TimedWait(slot, timeoutNs);
}

// A recursive mutex, process-shared when shared is non-zero. Lock: 0 taken (again, by its
// owner), ETIMEDOUT, or EINTR when the process is stopping. Unlock: 0, or EPERM when the calling
// thread does not hold it.
int VornMutexSlot_Init(VornMutexSlot* slot, int shared);
int VornMutexSlot_Lock(VornMutexSlot* slot, uint64_t timeoutNs);
int VornMutexSlot_TryLock(VornMutexSlot* slot);  // 0 or EBUSY
int VornMutexSlot_Unlock(VornMutexSlot* slot);
