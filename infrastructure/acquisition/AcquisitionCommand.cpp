/*
 * Gives commands their reflected type, a descriptor that adds no fields to that of the synchronous
 * item and is first requested during static initialization.
 */
#include "infrastructure/acquisition/AcquisitionCommand.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {
namespace DataAcquisition {

const bool AcquisitionCommand::registrator = AcquisitionCommand::getClassDescriptor() != nullptr;

const Descriptor* AcquisitionCommand::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* AcquisitionCommand::getClassDescriptor() {
  // autoDelete gets no field here, so this descriptor does not show it.
  return ClassDescriptor<AcquisitionCommand>::get("Vorn::DataAcquisition::AcquisitionCommand",
                                                  &SynchronousProcessingItem::getClassDescriptor, [](Descriptor&) {});
}

}  // namespace DataAcquisition
}  // namespace Vorn
