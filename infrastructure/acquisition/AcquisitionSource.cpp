#include "infrastructure/acquisition/AcquisitionSource.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

const bool AcquisitionSource::registrator = AcquisitionSource::getClassDescriptor() != nullptr;

const Descriptor* AcquisitionSource::getDescriptor() const { return getClassDescriptor(); }

bool AcquisitionSource::isPeriodic() { return false; }

Status AcquisitionSource::update(const unsigned long long&) { return STATUS_FAILURE; }

Status AcquisitionSource::addCallback(Delegate<Status(AcquisitionSource&)>&) { return STATUS_FAILURE; }

Status AcquisitionSource::setCapacity(int) { return STATUS_FAILURE; }

int AcquisitionSource::getCount() const { return 0; }

Status AcquisitionSource::fillUserBuffer() { return STATUS_FAILURE; }

Status AcquisitionSource::getLastSample(double&) { return STATUS_FAILURE; }

const Descriptor* AcquisitionSource::getClassDescriptor() {
  return ClassDescriptor<AcquisitionSource>::get("Vorn::AcquisitionSource", &Object::getClassDescriptor,
                                                 [](Descriptor&) {});
}

}  // namespace Vorn
