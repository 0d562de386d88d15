#include "infrastructure/services/Service.h"

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/MainExecution.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Services.h"

const bool Service::registrator = Service::getClassDescriptor() != nullptr;

const Descriptor* Service::getDescriptor() const { return getClassDescriptor(); }

Status Service::initialize() { return STATUS_SUCCESS; }

Service* Service::getService(const String& name) const {
  const Object* const up = getParent();
  const Plugin* const plugin = up != nullptr ? up->getAs<Plugin>() : nullptr;
  Services* const registry = plugin != nullptr ? plugin->getRegistry() : nullptr;
  return registry != nullptr ? registry->getService(name) : nullptr;
}

const Descriptor* Service::getClassDescriptor() {
  return ClassDescriptor<Service>::get("Service", &Object::getClassDescriptor, [](Descriptor&) {});
}

namespace Vorn {

const bool MainExecution::registrator = MainExecution::getClassDescriptor() != nullptr;

const Descriptor* MainExecution::getDescriptor() const { return getClassDescriptor(); }

Status MainExecution::update() { return STATUS_SUCCESS; }

void MainExecution::uninitialize() {}

Status MainExecution::setRunning(const bool& value) {
  std::atomic_ref<bool>(running).store(value, std::memory_order_release);
  return STATUS_SUCCESS;
}

const Descriptor* MainExecution::getClassDescriptor() {
  return ClassDescriptor<MainExecution>::get("Vorn::MainExecution", &Service::getClassDescriptor, [](Descriptor& d) {
    d.addField("running", VORN_FIELD_PLACE(MainExecution, running))->setCustomSetter(&MainExecution::setRunning);
  });
}

}  // namespace Vorn
