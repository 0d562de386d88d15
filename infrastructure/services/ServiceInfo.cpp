#include "infrastructure/services/ServiceInfo.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "framework/collections/Collections.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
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
struct RegistryLock {
  explicit RegistryLock(const Plugin* plugin)
      : registry(plugin != nullptr ? plugin->getRegistry() : nullptr),
        held(plugin != nullptr ? plugin->lockRegistry() : std::unique_lock<std::recursive_mutex>()) {}

  Services* registry;
  std::unique_lock<std::recursive_mutex> held;
};

// How long a request waits for another thread's attempt at the same service: long enough for
// any service's initialize(), bounded all the same.
constexpr auto kMakeWait = std::chrono::seconds(120);

}  // namespace

bool operator<(const ServiceInfo& one, const ServiceInfo& other) { return one.service.compare(other.service) < 0; }
bool operator<(const ServiceInfo& one, const ServiceInfo::Key& key) { return compareKey(one.service, key) < 0; }
bool operator<(const ServiceInfo::Key& key, const ServiceInfo& one) { return compareKey(one.service, key) > 0; }

ServiceInfo& ServiceInfo::operator=(const ServiceInfo& other) {
  if (this == &other) return *this;
  service = other.service;
  category = other.category;
  description = other.description;
  visible = other.visible;
  autorun = other.autorun;
  firstGet = other.firstGet;
  className = other.className;
  instance = other.instance;
  activated = other.activated;
  plugin = other.plugin;
  return *this;
}

int valueToString(const ServiceInfo& value, String& text) {
  return Collections::appendText(ServiceInfo::getClassDescriptor(), &value, text);
}

bool ServiceInfo::onGet() {
  const bool first = firstGet;
  firstGet = false;
  return first;
}

Service* ServiceInfo::get(bool preloadOnly) {
  {
    RegistryLock held(plugin);
    waitWhileMade(held.registry, held.held);
    if (Service* const existing = instance.get()) return existing;
  }
  initializeInstance(preloadOnly);
  // Another thread may have begun the attempt first: its result is this request's too.
  RegistryLock held(plugin);
  waitWhileMade(held.registry, held.held);
  return instance.get();
}

Status ServiceInfo::setActivated(const bool& value) {
  if (plugin == nullptr) return STATUS_SUCCESS;
  if (value) {
    initializeInstance(false);
    return STATUS_SUCCESS;
  }
  const RegistryLock held(plugin);
  if (!activated) return STATUS_SUCCESS;
  // Not waited for: the service's initialize() may itself wait for the thread that writes.
  if (mMaking) {
    Log::error("Service %0 is being made and stays activated", service);
    return STATUS_FAILURE;
  }
  if (instance.get() != nullptr && !firstGet) {
    const Name& path = instance->getName();
    Log::error("Service %0 was handed out and stays activated", path.getFullName());
    return STATUS_FAILURE;
  }
  releaseInstance();
  return STATUS_SUCCESS;
}

void ServiceInfo::waitWhileMade(Services* registry, std::unique_lock<std::recursive_mutex>& held) {
  if (registry == nullptr || !mMaking || mMaker == std::this_thread::get_id()) return;
  const auto deadline = std::chrono::steady_clock::now() + kMakeWait;
  while (mMaking) {
    if (registry->getMadeSignal().wait_until(held, deadline) == std::cv_status::timeout && mMaking) {
      Log::error("Service %0 is still being made by another thread: this request gets no instance", service);
      return;
    }
  }
}

void ServiceInfo::initializeInstance(bool preloadOnly) {
  Plugin* owner = nullptr;
  String name;
  {
    const RegistryLock held(plugin);
    if (activated) return;
    activated = true;
    if (plugin == nullptr || plugin->loadLib() != STATUS_SUCCESS) return;
    owner = plugin;
    name = service;
    mMaking = true;
    mMaker = std::this_thread::get_id();
  }
  // Plug-in code runs without the registry's lock: a service's initialize() may wait for a
  // thread that requests another service, or for the command thread that writes "activated".
  Service* const made = owner->createServiceInstance(name);
  if (made != nullptr) {
    made->parent = owner;
    (void)made->setName(Name(name));
    made->notPersistent = 1;
    if (!preloadOnly) (void)made->initialize();
  }
  const RegistryLock held(owner);
  if (made != nullptr) instance = made;
  mMaking = false;
  if (held.registry != nullptr) held.registry->getMadeSignal().notify_all();
}

void ServiceInfo::uninitializeInstance() {
  const RegistryLock held(plugin);
  if (mMaking) {
    Log::error("Service %0 is being made and stays activated", service);
    return;
  }
  if (activated) releaseInstance();
}

void ServiceInfo::releaseInstance() {
  if (Service* const made = instance.get()) {
    instance.detach();
    // Only what this declaration made goes: "instance" is a reflected link that a command may
    // have pointed at another declaration's service, which its callers still hold.
    if (made->getParent() == plugin && made->getName().getShortName() == service) {
      (void)made->replaceWith(nullptr);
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
