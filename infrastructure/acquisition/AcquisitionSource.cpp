/*
 * Supplies the behaviour of a source that never samples, along with the three computed values that
 * reflection shows for a source. The service is looked up in the process root each time a getter
 * needs it, so a source keeps no pointer to it. The memento getter needs no service: it derives
 * its entries from the object path alone.
 */
#include "infrastructure/acquisition/AcquisitionSource.h"

#include <cstring>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/Acquisition.h"

namespace Vorn {

namespace {

const char* const kServicePath = "DataAcquisition/DataAcquisition";
const char* const kSourcesFolder = "/acquisitionSources/";

// The process root's acquisition service ready for writing; null (the root's absence logged by
// GlobalRoot::get) without a root, without that service or for a service of another class.
Acquisition* findService() {
  Root* const root = GlobalRoot::get();
  return root != nullptr ? root->getService<Acquisition>(kServicePath) : nullptr;
}

// A shadow field: computed by its getter, never stored in the object, and never written.
template <class T>
void addShadowField(Descriptor& descriptor, const char* name, Status (AcquisitionSource::*getter)(T&)) {
  Field* const field = descriptor.addFieldOfType(name, DescriptorHelper<T>::getDescriptor(), 0);
  field->shadow = 1;
  field->setCustomGetter(getter);
}

}  // namespace

const bool AcquisitionSource::registrator = AcquisitionSource::getClassDescriptor() != nullptr;

// The activation flag is left to its default, so a copy of an active source starts inactive.
AcquisitionSource::AcquisitionSource(const AcquisitionSource& other) : Object(other), userBuffer(other.userBuffer) {}

// The target keeps its own activation flag, which only tells whether the service is updating that
// very object.
AcquisitionSource& AcquisitionSource::operator=(const AcquisitionSource& other) {
  Object::operator=(other);
  userBuffer = other.userBuffer;  // guarded against self-assignment by the list
  return *this;
}

const Descriptor* AcquisitionSource::getDescriptor() const { return getClassDescriptor(); }

bool AcquisitionSource::isPeriodic() { return false; }

Status AcquisitionSource::update(const unsigned long long&) { return STATUS_FAILURE; }

// Keeps nothing of the callback; the failure status tells the caller that this source will not
// call it.
Status AcquisitionSource::addCallback(Delegate<Status(AcquisitionSource&)>&) { return STATUS_FAILURE; }

Status AcquisitionSource::setCapacity(int) { return STATUS_FAILURE; }

int AcquisitionSource::getCount() const { return 0; }

Status AcquisitionSource::fillUserBuffer() { return STATUS_FAILURE; }

Status AcquisitionSource::getLastSample(double&) { return STATUS_FAILURE; }

Status AcquisitionSource::getLastValue(double& value) {
  Acquisition* const service = findService();
  if (service == nullptr) return STATUS_FAILURE;
  // The source is passed as const and the result by address, so the called method writes straight
  // into the caller's value.
  const AcquisitionSource& self = *this;
  return service->call("getLastSourceValue", self, &value);
}

Status AcquisitionSource::getMemento(MementoMap& memento) {
  const String path = getName().getObjectPath();
  // The folder text is 20 characters long. For the path "root/acquisitionSources/Axis/speed" it is
  // found at 4, so the id starts at 24 and is "Axis/speed".
  const Integer folder = path.indexOf(kSourcesFolder);
  // A source outside the registry's folder is known by its whole path.
  const String id = folder >= 0 ? path.getSubString(folder + static_cast<int>(std::strlen(kSourcesFolder))) : path;
  memento.insertItem(String("type"), String("acquisition source"));
  memento.insertItem(String("path"), path);
  memento.insertItem(String("id"), id);
  // The direction is judged from the path text alone: a path with an element that starts with
  // "DriverInterface{" below some parent gives "in", any other path "out".
  memento.insertItem(String("direction"), String(path.contains("/DriverInterface{") ? "in" : "out"));
  return STATUS_SUCCESS;
}

Status AcquisitionSource::getHandlerMemento(MementoMap& memento) {
  Acquisition* const service = findService();
  // A missing service counts as success here, unlike in getLastValue: the view is then just empty
  // of service entries.
  if (service == nullptr) return STATUS_SUCCESS;
  // held stays in scope until the reflected read below has finished.
  const ObjectPtr held(service);
  const ObjectRef reference(*service);
  (void)reference.get(String("memento"), memento);  // a service without one simply adds nothing
  return STATUS_SUCCESS;
}

const Descriptor* AcquisitionSource::getClassDescriptor() {
  return ClassDescriptor<AcquisitionSource>::get("Vorn::AcquisitionSource", &Object::getClassDescriptor,
                                                 [](Descriptor& d) {
                                                   addShadowField(d, "memento", &AcquisitionSource::getMemento);
                                                   addShadowField(d, "handlerMemento",
                                                                  &AcquisitionSource::getHandlerMemento);
                                                   // Reading "value" goes through the service's method
                                                   // and not through getLastSample, so it fails while
                                                   // there is no service.
                                                   addShadowField(d, "value", &AcquisitionSource::getLastValue);
                                                 });
}

}  // namespace Vorn
