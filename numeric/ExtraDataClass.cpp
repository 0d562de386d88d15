/*
 * Builds an extra data class descriptor when its slot holds none yet. The three functions travel
 * to make as one request behind an untyped pointer; make composes the name and leaves the building
 * to buildOnce.
 */
#include "numeric/ExtraDataClass.h"

#include "exchange_types/QueryResult.h"
#include "framework/reflection/ClassDescriptor.h"

namespace VornNumeric {

namespace {

struct ExtraDataRequest {
  ComposeName name;
  CreateClass create;
  DescribeClass describe;
};

const Descriptor* make(const Descriptor*& cache, const void* argument) {
  const ExtraDataRequest& extra = *static_cast<const ExtraDataRequest*>(argument);
  const String name = extra.name();
  // Leaves before buildOnce with cache untouched, so a later call can compose the name again.
  if (name.isEmpty()) return nullptr;
  const ClassDescriptorsInternal::Request request{name, extra.create, &Vorn::DataPoint::ExtraData::getClassDescriptor,
                                                  extra.describe, true};
  return ClassDescriptorsInternal::buildOnce(cache, &request);
}

}  // namespace

const Descriptor* makeExtraDataClass(DescriptorsInternal::DescriptorSlot& slot, ComposeName name, CreateClass create,
                                     DescribeClass describe) {
  // Lives in this stack frame, so its address must not be used after the return.
  const ExtraDataRequest request{name, create, describe};
  return DescriptorsInternal::makeOnce(slot, &make, &request);
}

}  // namespace VornNumeric
