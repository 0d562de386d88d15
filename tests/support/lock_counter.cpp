// Counts the base library's Lock acquisitions through its acquire hook.
#include "tests/support/lock_counter.h"

#include <atomic>

#include "platform/base/Lock.h"

namespace {
std::atomic<uint64_t> gAcquisitions{0};
thread_local uint64_t tAcquisitions = 0;
}  // namespace

extern "C" void VornLock_AcquireCalled(const void*) {
  gAcquisitions.fetch_add(1, std::memory_order_relaxed);
  ++tAcquisitions;
}

namespace VornTest {
uint64_t lockAcquisitionCount() { return gAcquisitions.load(std::memory_order_relaxed); }
uint64_t threadLockAcquisitionCount() { return tAcquisitions; }
}  // namespace VornTest
