/*
 * Holds the defaults of an exchanger's settings, their reflection data and the path by which a
 * changed field reaches whoever listens. The listener is stored with
 * setPropertyTreeFieldChangedCallback; propertyModifierChanged later finds the configuration
 * behind the changed instance and calls it.
 */
#include "exchange/exchangers/SyncExchangerConfig.h"

#include "framework/reflection/ClassDescriptor.h"

namespace Vorn {

const Descriptor* ExecutionMode::getClassDescriptor() {
  return ClassDescriptor<ExecutionMode>::get("Vorn::ExecutionMode", nullptr, nullptr);
}

const Descriptor* SyncExchangerConfig::getDescriptor() const { return getClassDescriptor(); }

void SyncExchangerConfig::fillDefaultValues() {}

Status SyncExchangerConfig::initialize() { return STATUS_SUCCESS; }

ExecutionMode SyncExchangerConfig::getDesiredExecutionMode() const {
  return ExecutionMode(ExecutionMode::RUN_IN_PROCESS_THREAD, ExecutionMode::SYNCHRONOUS_WITH_MAIN_PROCESS,
                       ThreadMode(ThreadModes::UNKNOWN, 0));
}

bool SyncExchangerConfig::needToBeConnectedForPropertyTree() const { return false; }

// getDescriptor is virtual, so the fields of a derived configuration are examined, provided that
// class overrides it.
bool SyncExchangerConfig::isDynamicPropertyTreeChanger() const {
  const Descriptor* const descriptor = getDescriptor();
  return descriptor != nullptr && descriptor->hasFieldWithChangeCallback();
}

void SyncExchangerConfig::setPropertyTreeFieldChangedCallback(const Delegate<Status()>& callback) {
  mPropertyModifierFieldChanged = callback;
}

void SyncExchangerConfig::propertyModifierChanged(const Instance& instance, const Field&) {
  // The static_cast below checks nothing at run time, so the type must be established here first.
  // An instance of another type or without data is ignored.
  if (instance.descriptor == nullptr || !instance.descriptor->isADescriptor(getClassDescriptor())) return;
  if (instance.instance == nullptr) return;
  // The data of an object's instance is the object (Object first in every reflected class).
  const SyncExchangerConfig* const config =
      static_cast<const SyncExchangerConfig*>(static_cast<const Object*>(instance.instance));
  // No callback is bound until one is set, and a change before that is silently accepted.
  if (!config->mPropertyModifierFieldChanged) return;
  // The change has happened whatever the callback answers: a failure is only worth a line.
  if (config->mPropertyModifierFieldChanged() != STATUS_SUCCESS) {
    Log::debug("SyncExchangerConfig : the property-tree callback failed");
  }
}

const Descriptor* SyncExchangerConfig::getClassDescriptor() {
  return ClassDescriptor<SyncExchangerConfig>::get("Vorn::SyncExchangerConfig", &Object::getClassDescriptor,
                                                   [](Descriptor& d) {
                                                     // Only isValid is reflected at this level; the
                                                     // callback and configFile are left out of the
                                                     // descriptor.
                                                     d.addField("isValid", VORN_FIELD_PLACE(SyncExchangerConfig, isValid));
                                                   });
}

// Registered during static initialisation, so that configuration files name them.
const bool ExecutionMode::registrator = ExecutionMode::getClassDescriptor() != nullptr;
const bool SyncExchangerConfig::registrator = SyncExchangerConfig::getClassDescriptor() != nullptr;

}  // namespace Vorn
