#include "framework/reflection/ClassDescriptor.h"

#include "framework/reflection/Descriptors.h"

namespace ClassDescriptorsInternal {

namespace {

template <class Cache>
Descriptor* buildInto(Cache& cache, const Request& request) {
  Descriptor* const found = Descriptors::get(request.name);
  cache = found;
  if (found != nullptr) return found;
  const Descriptor* base = request.superclass != nullptr ? request.superclass() : nullptr;
  Descriptor* const made = request.create(request.name, base);
  cache = made;
  if (request.structure) made->structureType = 1;
  if (request.describe != nullptr) request.describe(*made);
  return made;
}

}  // namespace

Descriptor* build(Descriptor*& cache, const String& name, Create create, Superclass superclass, Describe describe,
                  bool structure) {
  return buildInto(cache, Request{name, create, superclass, describe, structure});
}

const Descriptor* buildOnce(const Descriptor*& cache, const void* request) {
  return buildInto(cache, *static_cast<const Request*>(request));
}

}  // namespace ClassDescriptorsInternal
