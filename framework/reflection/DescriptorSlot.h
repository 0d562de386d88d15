// DescriptorSlot: where a type's descriptor is kept once it is made, one slot per type (a
// constinit function-local static of the type's accessor, so no guard is tested on lookups).
//
// A lookup is one acquire load of `ready`. The first lookups run makeOnce under one process-wide
// recursive lock, so a descriptor made for the first time on several threads at once is made
// once, and no thread sees it before it is whole. Making a descriptor may ask for other types
// and for the type itself (a member that links to its own class): such requests of the making
// thread get `cache`, the descriptor in progress, exactly as a single-threaded start would.
#pragma once

#include <atomic>

class Descriptor;

namespace DescriptorsInternal {

struct DescriptorSlot {
  std::atomic<const Descriptor*> ready{nullptr};  // set once, when the outermost making ends
  const Descriptor* cache = nullptr;              // under the lock: what the making wrote so far
  int depth = 0;                                  // under the lock: nested makings of this slot
};

// Makes the descriptor: writes it to cache as soon as it exists and returns it (null when it
// could not be made; the next lookup tries again).
typedef const Descriptor* (*Make)(const Descriptor*& cache, const void* argument);

const Descriptor* makeOnce(DescriptorSlot& slot, Make make, const void* argument);

inline const Descriptor* lookUp(DescriptorSlot& slot, Make make, const void* argument) {
  const Descriptor* const ready = slot.ready.load(std::memory_order_acquire);
  if (ready != nullptr) [[likely]] return ready;
  return makeOnce(slot, make, argument);
}

}  // namespace DescriptorsInternal
