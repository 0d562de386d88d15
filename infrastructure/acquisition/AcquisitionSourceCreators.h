// How the rest of the system asks for an acquisition source of a typed signal: by path and an
// Instance (address and native type descriptor). The creator of the sample type is found by
// the descriptor's identity in gAcquisitionSourceCreators; it makes the typed source through
// its acquisition service (Acquisition::createSource), which names it
// "acquisitionSources/<path>" under the process root and registers it under the path.
//
// The map is empty until the first lookup of the acquisition service that finds one; that call
// binds one creator per sample type to the service, for the rest of the process. Before then
// every request answers null. No lock: the map is written once during start-up and only read
// afterwards, and creation runs on one thread at a time, outside the step. A creator whose
// service has been destroyed makes nothing (null).
#pragma once

#include "framework/reflection/Instance.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "infrastructure/acquisition/Acquisition.h"
#include "infrastructure/acquisition/MemorySource.h"

class AcquisitionSourceCreatorBase {
 public:
  virtual Vorn::AcquisitionSource* createMemorySource(const String& path, const Instance& instance) = 0;
  virtual Vorn::AcquisitionSource* createStreamSource(const String& path) = 0;

 protected:
  // Creators live as long as the process and are never destroyed through this class.
  ~AcquisitionSourceCreatorBase() = default;
};

// Bound to its service through a link, so that a creator whose service is gone (its root shut
// down) makes nothing instead of calling into a destroyed object.
template <class T>
class AcquisitionSourceCreator final : public AcquisitionSourceCreatorBase {
 public:
  // A memory source reading the T at instance.instance; the descriptor is not looked at again.
  Vorn::AcquisitionSource* createMemorySource(const String& path, const Instance& instance) override {
    Vorn::Acquisition* const service = mAcqService.get();
    if (service == nullptr) return nullptr;
    T* const address = static_cast<T*>(instance.instance);
    return service->createSource<Vorn::MemorySource<T>, T*>(path, address);
  }
  Vorn::AcquisitionSource* createStreamSource(const String& path) override {
    Vorn::Acquisition* const service = mAcqService.get();
    return service != nullptr ? service->createSource<Vorn::StreamSource<T>>(path) : nullptr;
  }

  Link<Vorn::Acquisition> mAcqService;  // not owned; empty once the service is destroyed

 protected:
  ~AcquisitionSourceCreator() = default;
};

typedef ListMap<const Descriptor*, AcquisitionSourceCreatorBase*, LessThan<const Descriptor*>>
    AcquisitionSourceCreatorMap;

// Native type descriptor -> creator, by address. It owns no creator.
extern AcquisitionSourceCreatorMap gAcquisitionSourceCreators;

// The new Vorn::MemorySource<T> reading instance.instance for the T whose native descriptor is
// instance.descriptor; null, with nothing created or logged, for any other descriptor (vectors,
// strings, classes, a descriptor that merely shares a native name) and before the map is filled.
Vorn::AcquisitionSource* createAcquisitionMemorySource(const String& path, const Instance& instance);
// The same lookup, then a new Vorn::StreamSource<T>; the address is not used.
Vorn::AcquisitionSource* createAcquisitionStreamSource(const String& path, const Instance& instance);

namespace Vorn {

// Binds one creator per sample type, in the sample types' order, to the service, when the map
// is empty and there is a service; otherwise nothing (creators are never bound to no service).
void fillAcquisitionSourceCreators(Acquisition* service);

}  // namespace Vorn
