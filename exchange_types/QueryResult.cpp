#include "exchange_types/QueryResult.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {
namespace DataPoint {

const Descriptor* ExtraData::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* ExtraData::getClassDescriptor() {
  return ClassDescriptor<ExtraData>::get("Vorn::DataPoint::ExtraData", nullptr, nullptr);
}

const bool ExtraData::registrator = ExtraData::getClassDescriptor() != nullptr;

}  // namespace DataPoint
}  // namespace Vorn
