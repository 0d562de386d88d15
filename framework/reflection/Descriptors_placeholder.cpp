// Placeholder until the type commands and the base-type registration are built: the handlers
// of "type" and "type_search" answer nothing and fail; registerBaseTypes registers the native,
// text, name and date descriptors and the alias "Integer", and not yet the bitset and
// positioned-bit descriptors.
#include "framework/reflection/Descriptors.h"

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/ValueDescriptors.h"

Status Descriptors::processGetCommand(const List<String>&, String&) { return STATUS_FAILURE; }

Status Descriptors::processSearchCommand(const List<String>&, String&) { return STATUS_FAILURE; }

void Descriptors::registerBaseTypes() {
  descriptors()->get();
  DescriptorHelper<bool>::getDescriptor();
  DescriptorHelper<int>::getDescriptor();
  DescriptorHelper<unsigned int>::getDescriptor();
  DescriptorHelper<double>::getDescriptor();
  DescriptorHelper<String>::getDescriptor();
  DescriptorHelper<Name>::getDescriptor();
  DescriptorHelper<DateTime>::getDescriptor();
  add("Integer", get("I32"));
}
