/*
 * Turns a path and a typed address into an acquisition source by way of a creator chosen by the
 * type's descriptor. The creators are made and linked to the first service that is found; after
 * that the two request functions only read the map, and answer null for a type it does not hold.
 */
#include "infrastructure/acquisition/AcquisitionSourceCreators.h"

#include <new>

#include "framework/reflection/DescriptorHelper.h"
#include "platform/base/Memory.h"

AcquisitionSourceCreatorMap gAcquisitionSourceCreators;

namespace {

AcquisitionSourceCreatorBase* findCreator(const Descriptor* type) {
  const Integer index = gAcquisitionSourceCreators.findIndexOf(type);
  return index >= 0 ? gAcquisitionSourceCreators.getValueAt(index) : nullptr;
}

// Creators are never destroyed; the map is filled once, so each type's creator is made once. A
// type whose creator could not be allocated stays without one (its requests give null).
template <class T>
void bindCreator(Vorn::Acquisition* service) {
  // The lambda runs on the first call for this T only and its result is kept, a null one too, so a
  // failed allocation is not tried again.
  static AcquisitionSourceCreator<T>* const creator = [] {
    void* memory = createNew(sizeof(AcquisitionSourceCreator<T>), 1, "AcquisitionSourceCreator",
                             "Common/Infrastructure/AcquisitionSources", __LINE__);
    return memory != nullptr ? new (memory) AcquisitionSourceCreator<T>() : nullptr;
  }();
  if (creator == nullptr) return;
  // Linked before it enters the map, so a creator that a lookup finds already has its service.
  creator->mAcqService = service;
  gAcquisitionSourceCreators.insertItem(DescriptorHelper<T>::getDescriptor(), creator);
}

}  // namespace

Vorn::AcquisitionSource* createAcquisitionMemorySource(const String& path, const Instance& instance) {
  AcquisitionSourceCreatorBase* const creator = findCreator(instance.descriptor);
  return creator != nullptr ? creator->createMemorySource(path, instance) : nullptr;
}

Vorn::AcquisitionSource* createAcquisitionStreamSource(const String& path, const Instance& instance) {
  AcquisitionSourceCreatorBase* const creator = findCreator(instance.descriptor);
  return creator != nullptr ? creator->createStreamSource(path) : nullptr;
}

namespace Vorn {

void fillAcquisitionSourceCreators(Acquisition* service) {
  // Once the map has entries, a call with another service changes nothing: the creators stay
  // linked to the first one.
  if (service == nullptr || gAcquisitionSourceCreators.getCount() != 0) return;
// Applied to each type of the sample type list, so a type added there gets its creator without a
// change here.
#define VORN_BIND_CREATOR(T) bindCreator<T>(service);
  VORN_ACQUISITION_SAMPLE_TYPES(VORN_BIND_CREATOR)
#undef VORN_BIND_CREATOR
}

}  // namespace Vorn
