#include "infrastructure/services/ServiceInfo.h"

#include <cstring>
#include <mutex>

#include "framework/collections/LinkDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/services/Plugin.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/services/ServicesLog.h"

namespace {

int compareKey(const String& name, const ServiceInfo::Key& key) {
  const int shorter = name.getCount() < key.count ? name.getCount() : key.count;
  const int c = shorter > 0 ? std::memcmp(name.get(), key.text, static_cast<size_t>(shorter)) : 0;
  if (c != 0) return c;
  return name.getCount() < key.count ? -1 : (name.getCount() > key.count ? 1 : 0);
}

// The registry's lock when the declaration's plug-in stands under a registry; none otherwise.
std::unique_lock<std::recursive_mutex> lockRegistry(const Plugin* plugin) {
  Services* const registry = plugin != nullptr ? plugin->getRegistry() : nullptr;
  if (registry == nullptr) return std::unique_lock<std::recursive_mutex>();
  return std::unique_lock<std::recursive_mutex>(registry->getLock());
}

}  // namespace

bool operator<(const ServiceInfo& one, const ServiceInfo& other) { return one.service.compare(other.service) < 0; }
bool operator<(const ServiceInfo& one, const ServiceInfo::Key& key) { return compareKey(one.service, key) < 0; }
bool operator<(const ServiceInfo::Key& key, const ServiceInfo& one) { return compareKey(one.service, key) > 0; }

bool ServiceInfo::onGet() {
  const bool first = firstGet;
  firstGet = false;
  return first;
}

Service* ServiceInfo::get(bool preloadOnly) {
  if (Service* const existing = getInstance()) return existing;
  initializeInstance(preloadOnly);
  return getInstance();
}

Status ServiceInfo::setActivated(const bool& value) {
  if (plugin == nullptr) return STATUS_SUCCESS;
  const auto held = lockRegistry(plugin);
  if (value) {
    initializeInstance(false);
    return STATUS_SUCCESS;
  }
  if (!activated) return STATUS_SUCCESS;
  if (instance.get() != nullptr && !firstGet) {
    const Name& path = instance->getName();
    Log::error("Service %0 was handed out and stays activated", path.getFullName());
    return STATUS_FAILURE;
  }
  releaseInstance();
  return STATUS_SUCCESS;
}

void ServiceInfo::initializeInstance(bool preloadOnly) {
  const auto held = lockRegistry(plugin);
  if (activated) return;
  activated = true;
  if (plugin == nullptr) return;
  Service* const made = plugin->createServiceInstance(service);
  if (made == nullptr) return;
  made->parent = plugin;
  made->setName(Name(service));
  made->notPersistent = 1;
  if (!preloadOnly) (void)made->initialize();
  instance = made;
}

void ServiceInfo::uninitializeInstance() {
  const auto held = lockRegistry(plugin);
  if (activated) releaseInstance();
}

void ServiceInfo::releaseInstance() {
  if (Service* const made = instance.get()) {
    instance.detach();
    // Only what this declaration made goes: "instance" is a reflected link that a command may
    // have pointed at another declaration's service, which its callers still hold.
    if (made->getParent() == plugin && made->getName().getShortName() == service) {
      made->replaceWith(nullptr);
      delete made;
    }
  }
  activated = false;
}

const Descriptor* ServiceInfo::getClassDescriptor() {
  return ClassDescriptor<ServiceInfo>::get("ServiceInfo", nullptr, [](Descriptor& d) {
    d.addField("service", VORN_FIELD_PLACE(ServiceInfo, service));
    d.addField("description", VORN_FIELD_PLACE(ServiceInfo, description));
    d.addField("category", VORN_FIELD_PLACE(ServiceInfo, category));
    d.addField("visible", VORN_FIELD_PLACE(ServiceInfo, visible));
    d.addField("autorun", VORN_FIELD_PLACE(ServiceInfo, autorun));
    d.addField("instance", VORN_FIELD_PLACE(ServiceInfo, instance));
    d.addField("activated", VORN_FIELD_PLACE(ServiceInfo, activated))->setCustomSetter(&ServiceInfo::setActivated);
  });
}
