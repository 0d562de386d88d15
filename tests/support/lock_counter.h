// The process's count of Lock acquisitions, for tests and benchmarks that show a path takes no
// lock. Linking lock_counter.cpp defines the base library's acquire hook; a program that links it
// counts every Lock::acquire call (also one that only tries, or times out), per thread and in all.
#pragma once

#include <cstdint>

namespace VornTest {

// Lock::acquire calls on every thread since process start.
uint64_t lockAcquisitionCount();
// Lock::acquire calls made by the calling thread since it started.
uint64_t threadLockAcquisitionCount();

}  // namespace VornTest
