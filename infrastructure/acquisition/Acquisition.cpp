#include "infrastructure/acquisition/Acquisition.h"

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/AcquisitionSources.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/Log.h"
#include "platform/base/Name.h"

namespace Vorn {

const bool Acquisition::registrator = Acquisition::getClassDescriptor() != nullptr;

Acquisition::Acquisition() : mStepTime(0) { (void)commandQueue.setCapacity(kCommandNodes); }

Acquisition::Acquisition(const Acquisition& other)
    : Service(other), activeSources(other.activeSources), mStepTime(0) {
  (void)commandQueue.setCapacity(kCommandNodes);
}

Acquisition& Acquisition::operator=(const Acquisition& other) {
  Service::operator=(other);
  activeSources = other.activeSources;
  return *this;
}

Acquisition::~Acquisition() {
  // Nothing updates these sources any more: copies and decodes into them are safe again.
  for (Integer i = 0; i < activeSources.getCount(); ++i) {
    if (AcquisitionSource* const source = activeSources.getValueAt(i).get()) source->setActiveInService(false);
  }
}

const Descriptor* Acquisition::getDescriptor() const { return getClassDescriptor(); }

Status Acquisition::deactivateSource(const AcquisitionSource& source) {
  return deactivateSource(source.getName().getObjectPath());
}

Status Acquisition::connectSink(AcquisitionSource&, AcquisitionSink&, DataAcquisition::Transmitter*) {
  return STATUS_FAILURE;
}

Status Acquisition::disconnectSink(AcquisitionSink&) { return STATUS_FAILURE; }

Status Acquisition::execute(ProcessingItem*) { return STATUS_FAILURE; }

Instance Acquisition::getDataPointInstance(const String&, InOrOut::Type) { return Instance(); }

Status Acquisition::getMemento(MementoMap&) { return STATUS_FAILURE; }

Status Acquisition::restoreObject(MementoMap&, ObjectPtr*) { return STATUS_FAILURE; }

void Acquisition::sourceAdded(AcquisitionSource*) {}

Status Acquisition::activateSource(AcquisitionSource& source) {
  const auto entry = activeSources.insertItem(source.getName().getObjectPath(), Link<AcquisitionSource>(&source));
  if (entry->value.get() == &source) source.setActiveInService(true);
  return STATUS_SUCCESS;
}

Status Acquisition::deactivateSource(const String& key) {
  const Integer index = activeSources.findIndexOf(key);
  if (index >= 0 && activeSources.getValueAt(index).get() != nullptr) {
    activeSources.getValueAt(index).get()->setActiveInService(false);
  }
  activeSources.removeValue(key);
  return STATUS_SUCCESS;
}

bool Acquisition::isActive(const AcquisitionSource& source) const {
  return activeSources.findIndexOf(source.getName().getObjectPath()) >= 0;
}

Link<AcquisitionSource> Acquisition::getActiveSources(const String& name) const {
  const Integer index = activeSources.findIndexOf(Name(name).getObjectPath());
  return index >= 0 ? activeSources.getValueAt(index) : Link<AcquisitionSource>();
}

Link<AcquisitionSource> Acquisition::getSource(const String& name) const {
  const Name sourceName(name);
  const Integer index = activeSources.findIndexOf(sourceName.getObjectPath());
  if (index >= 0) return activeSources.getValueAt(index);
  return getRegisteredSource(sourceName.getFullName());
}

Link<AcquisitionSource> Acquisition::getRegisteredSource(const String& fullName) {
  Root* const root = GlobalRoot::get();  // logs when there is none
  if (root == nullptr) return Link<AcquisitionSource>();
  return root->getAcquisitionSources().getSource(fullName);
}

const Object* Acquisition::beginSourceCreation(const String& path, const Descriptor* type,
                                               AcquisitionSource*& existing) {
  existing = nullptr;
  Root* const root = GlobalRoot::get();  // logs "FATAL ERROR : global root not initialized"
  if (root == nullptr) return nullptr;
  // A second object of the same name would take the first one's place in the tree while the
  // registry still pointed at the first.
  AcquisitionSource* const registered = root->getAcquisitionSources().getSource(path).get();
  if (registered == nullptr) {
    // The tree refuses a taken name: the new source would stay unnamed yet be registered.
    if (root->getChildObject(sourceObjectName(path)) == nullptr) return root;
    String text("Acquisition source ");
    text.append(path);
    text.append(" not made: its name is another object's");
    Log::warning(text.get());
    return nullptr;
  }
  if (registered->getDescriptor() == type) {
    existing = registered;
  } else {
    String text("Acquisition source ");
    text.append(path);
    text.append(" exists already as a ");
    text.append(registered->getDescriptor()->getClassName());
    text.append(", not as a ");
    text.append(type->getClassName());
    Log::warning(text.get());
  }
  return nullptr;
}

void Acquisition::endSourceCreation(const String& path, AcquisitionSource& made) {
  Root* const root = GlobalRoot::get();
  if (root != nullptr) root->getAcquisitionSources().addItem(path, getName().getFullName(), &made);
  sourceAdded(&made);
}

Name Acquisition::sourceObjectName(const String& path) {
  String text("acquisitionSources/");
  text.append(path);
  return Name(text);
}

Status Acquisition::update(const U64& time) {
  mStepTime = time;
  if (commandQueue.getCount() != 0) (void)executePendingCommand();  // the idle step stays without its frame
  const Integer count = activeSources.getCount();
  for (Integer i = 0; i < count; ++i) {
    AcquisitionSource* const source = activeSources.getValueAt(i).edit();
    if (source != nullptr) (void)source->update(time);
  }
  return STATUS_SUCCESS;
}

Status Acquisition::executePendingCommand() {
  // Most steps have no command: the count (two loads of words that seldom change) answers that
  // without the consumer gate's compare-and-swap. A push still under way is taken next step.
  if (commandQueue.getCount() == 0) return STATUS_SUCCESS;
  CommandPointer command = nullptr;
  if (!commandQueue.popItem(command)) return STATUS_SUCCESS;
  const Status status = execute(command);
  oldCommandQueue.pushItem(command);  // not recorded when the record has no node
  return status;
}

const Descriptor* Acquisition::getClassDescriptor() {
  return ClassDescriptor<Acquisition>::get("Vorn::Acquisition", &Service::getClassDescriptor, [](Descriptor&) {});
}

}  // namespace Vorn
