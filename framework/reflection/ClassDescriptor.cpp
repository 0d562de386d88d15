#include "framework/reflection/ClassDescriptor.h"

#include "framework/reflection/Descriptors.h"

namespace ClassDescriptorsInternal {

const Descriptor* buildOnce(const Descriptor*& cache, const void* argument) {
  const Request& request = *static_cast<const Request*>(argument);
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

}  // namespace ClassDescriptorsInternal
