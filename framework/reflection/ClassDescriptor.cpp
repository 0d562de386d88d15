#include "framework/reflection/ClassDescriptor.h"

#include "framework/reflection/Descriptors.h"

namespace ClassDescriptorsInternal {

Descriptor* build(Descriptor*& cache, const String& name, Create create, Superclass superclass, Describe describe,
                  bool structure) {
  cache = Descriptors::get(name);
  if (cache != nullptr) return cache;
  const Descriptor* base = superclass != nullptr ? superclass() : nullptr;
  cache = create(name, base);
  if (structure) cache->structureType = 1;
  if (describe != nullptr) describe(*cache);
  return cache;
}

}  // namespace ClassDescriptorsInternal
