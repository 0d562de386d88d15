// Uncontended reference counting: a shared pointer copied and released, and a weak pointer
// locked and released, on an object whose count block exists already.
#include <benchmark/benchmark.h>

#include "framework/system/SharedPtr.h"

namespace {

struct Counted : Vorn::RefCounted {
  int value = 1;
};

void BM_SharedPtrCopyAndRelease(benchmark::State& state) {
  Vorn::SharedPtr<Counted> owner(new Counted);
  for (auto _ : state) {
    Vorn::SharedPtr<Counted> copy = owner;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrCopyAndRelease);

void BM_WeakPtrLockAndRelease(benchmark::State& state) {
  Vorn::SharedPtr<Counted> owner(new Counted);
  Vorn::WeakPtr<Counted> weak(owner);
  for (auto _ : state) {
    Vorn::SharedPtr<Counted> locked = weak.lock();
    benchmark::DoNotOptimize(locked.get());
  }
}
BENCHMARK(BM_WeakPtrLockAndRelease);

}  // namespace
