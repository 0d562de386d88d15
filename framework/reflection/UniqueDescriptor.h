// getUniqueDescriptor<T>(name): the one descriptor of a type that has no getClassDescriptor()
// of its own (value, collection, link, bitset, vector types), T being its descriptor class.
// The first call returns the descriptor registered under name, or creates one (tracked
// allocation "<name>'s descriptor"), whose Descriptor constructor registers it; every later
// call returns the same descriptor from one cache per T, whatever name it is given.
//
// After the first call a lookup is one load; first calls on several threads at once make one
// descriptor (DescriptorSlot.h).
#pragma once

#include <new>

#include "framework/reflection/DescriptorSlot.h"
#include "platform/base/BasicTypes.h"

class Descriptor;
class String;

namespace DescriptorsInternal {

// The registry's entry for name (null when absent).
Descriptor* findRegistered(const String& name);
// Memory for one descriptor of size bytes, tagged "<name>'s descriptor"; null when none is left.
void* allocateDescriptor(MemSize size, const String& name);

}  // namespace DescriptorsInternal

namespace DescriptorsInternal {

template <class T>
const Descriptor* makeUnique(const Descriptor*& instance, const void* argument) {
  const String& name = *static_cast<const String*>(argument);
  instance = findRegistered(name);
  if (instance != nullptr) return instance;
  void* memory = allocateDescriptor(sizeof(T), name);
  if (memory == nullptr) return nullptr;
  instance = new (memory) T(name);
  return instance;
}

}  // namespace DescriptorsInternal

template <class T>
const Descriptor* getUniqueDescriptor(const String& name) {
  constinit static DescriptorsInternal::DescriptorSlot slot;
  return DescriptorsInternal::lookUp(slot, &DescriptorsInternal::makeUnique<T>, &name);
}
