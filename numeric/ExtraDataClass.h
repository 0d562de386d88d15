// The class descriptor of a data point's extra data of the numeric types: a generic descriptor
// under the class's composed name with "Vorn::DataPoint::ExtraData" as superclass and
// structureType set, described by describe; or the descriptor registered under that name,
// adopted unchanged. slot is the class's own (DescriptorSlot.h): the descriptor is made once,
// and no other thread gets it before it is described whole. name composes the class's name (an
// empty one: not made now, the next lookup tries again); it runs only when the descriptor is made.
#pragma once

#include "framework/reflection/DescriptorSlot.h"
#include "platform/base/String.h"

class Descriptor;

namespace VornNumeric {

typedef Descriptor* (*CreateClass)(const String& name, const Descriptor* superclass);
typedef void (*DescribeClass)(Descriptor& descriptor);
typedef String (*ComposeName)();

const Descriptor* makeExtraDataClass(DescriptorsInternal::DescriptorSlot& slot, ComposeName name, CreateClass create,
                                     DescribeClass describe);

inline const Descriptor* extraDataClassDescriptor(DescriptorsInternal::DescriptorSlot& slot, ComposeName name,
                                                  CreateClass create, DescribeClass describe) {
  const Descriptor* const ready = slot.ready.load(std::memory_order_acquire);
  if (ready != nullptr) [[likely]] return ready;
  return makeExtraDataClass(slot, name, create, describe);
}

}  // namespace VornNumeric
