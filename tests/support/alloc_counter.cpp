// Counts heap allocations so tests and benchmarks can show that a path allocates nothing.
#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/alloc_counter.h"

namespace {
// Relaxed order is enough because the count stands alone: no other data is published through it.
std::atomic<uint64_t> gAllocations{0};
// Plain data without a constructor: usable from the first allocation of every thread.
thread_local uint64_t tAllocations = 0;

// Runs inside malloc, so it must not allocate itself or it would call itself without end.
void noteAllocation() {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  ++tAllocations;
}
}  // namespace

namespace VornTest {
uint64_t allocationCount() { return gAllocations.load(std::memory_order_relaxed); }
uint64_t threadAllocationCount() { return tAllocations; }
#if defined(VORN_SANITIZED)
bool countsMalloc() { return false; }
#else
bool countsMalloc() { return true; }
#endif
}  // namespace VornTest

#if !defined(VORN_SANITIZED)
extern "C" {
// glibc's own entry points. The replacements below have to use these, because calling malloc by
// name would lead back into them.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
// Every call counts as one allocation, even if the block grows in place.
void* realloc(void* pointer, size_t size) {
  noteAllocation();
  return __libc_realloc(pointer, size);
}
void free(void* pointer) { __libc_free(pointer); }
}
#endif

void* operator new(size_t size) {
#if defined(VORN_SANITIZED)
  // Without sanitizers the malloc call below already counts, and counting here too would count
  // each new twice.
  noteAllocation();
#endif
  // malloc may return null for size 0, which would look like exhausted memory, while operator new
  // has to return a usable pointer.
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    // Turns the bad_alloc of the throwing form into the null that nothrow callers test for.
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* pointer) noexcept { std::free(pointer); }
void operator delete[](void* pointer) noexcept { std::free(pointer); }
void operator delete(void* pointer, size_t) noexcept { std::free(pointer); }
void operator delete[](void* pointer, size_t) noexcept { std::free(pointer); }
