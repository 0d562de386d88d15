// The DescriptorHelper of a container, link or pointer type: the descriptor named by the
// collections' rule from its parameters' descriptors (which are obtained first), found in the
// registry or made by getUniqueDescriptor on the first call; one cached pointer per type. Null
// when a parameter's or the descriptor's creation failed; the next call tries again.
#pragma once

#include "framework/collections/Collections.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/UniqueDescriptor.h"

namespace CollectionsInternal {

template <class D, class... Parameters>
const Descriptor* makeUnique(const Descriptor*& cache, const void* word) {
  const String name =
      Collections::typeName(static_cast<const char*>(word), {DescriptorHelper<Parameters>::getDescriptor()...});
  if (name.isEmpty()) return nullptr;
  cache = getUniqueDescriptor<D>(name);
  return cache;
}

template <class D, class... Parameters>
const Descriptor* uniqueDescriptor(const char* word) {
  constinit static DescriptorsInternal::DescriptorSlot slot;
  return DescriptorsInternal::lookUp(slot, &makeUnique<D, Parameters...>, word);
}

}  // namespace CollectionsInternal
