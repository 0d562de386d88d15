// The DescriptorHelper of a container, link or pointer type: the descriptor named by the
// collections' rule from its parameters' descriptors (which are obtained first), found in the
// registry or made by getUniqueDescriptor on the first call; one cached pointer per type. Null
// when a parameter's or the descriptor's creation failed; the next call tries again.
#pragma once

#include "framework/collections/Collections.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/UniqueDescriptor.h"

namespace CollectionsInternal {

// In count links ordered by LinkNode order (first of them at first, each stride bytes past the
// one before: the items of a link set, or the key links of a link-keyed map's entries), the
// position of the one whose target is named key, or the complement of where it would stand. A
// link without target matches no key, not even the empty one.
Integer findLinkByName(const void* first, Integer count, MemSize stride, const String& key);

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
