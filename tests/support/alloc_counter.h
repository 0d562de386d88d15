// The process's count of heap allocations, for tests and benchmarks that show a path allocates
// nothing. Linking alloc_counter.cpp replaces operator new in every build and malloc, calloc and
// realloc in builds without sanitizers, which bring their own allocator.
#pragma once

#include <cstdint>

namespace VornTest {

// Heap allocations (operator new, and malloc in builds without sanitizers) since process start.
uint64_t allocationCount();
// The same, made by the calling thread since it started: what one thread allocates while others
// allocate too.
uint64_t threadAllocationCount();
bool countsMalloc();

}  // namespace VornTest
