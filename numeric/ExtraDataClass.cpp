#include "numeric/ExtraDataClass.h"

#include "exchange_types/QueryResult.h"
#include "framework/reflection/ClassDescriptor.h"

namespace VornNumeric {

const Descriptor* extraDataClassDescriptor(Descriptor*& cache, const String& name, CreateClass create,
                                           DescribeClass describe) {
  return ClassDescriptorsInternal::build(cache, name, create, &Vorn::DataPoint::ExtraData::getClassDescriptor, describe,
                                         true);
}

}  // namespace VornNumeric
