// getUniqueDescriptor<T>(name): the one descriptor of a type that has no getClassDescriptor()
// of its own (value, collection, link, bitset, vector types), T being its descriptor class.
// The first call returns the descriptor registered under name, or creates one (tracked
// allocation "<name>'s descriptor"), whose Descriptor constructor registers it; every later
// call returns the same descriptor from one cache per T, whatever name it is given.
//
// The cache is a plain static, one load after the first call. The first call for a T must not
// run at the same time as another call for the same T (first calls happen during start-up).
#pragma once

#include <new>

#include "platform/base/BasicTypes.h"

class Descriptor;
class String;

namespace DescriptorsInternal {

// The registry's entry for name (null when absent).
Descriptor* findRegistered(const String& name);
// Memory for one descriptor of size bytes, tagged "<name>'s descriptor"; null when none is left.
void* allocateDescriptor(MemSize size, const String& name);

}  // namespace DescriptorsInternal

template <class T>
const Descriptor* getUniqueDescriptor(const String& name) {
  static Descriptor* instance = nullptr;
  if (instance != nullptr) [[likely]] return instance;
  instance = DescriptorsInternal::findRegistered(name);
  if (instance != nullptr) return instance;
  void* memory = DescriptorsInternal::allocateDescriptor(sizeof(T), name);
  if (memory == nullptr) return nullptr;
  instance = new (memory) T(name);
  return instance;
}
