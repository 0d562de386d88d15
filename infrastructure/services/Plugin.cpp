#include "infrastructure/services/Plugin.h"

#include <cstring>

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/services/Services.h"
#include "infrastructure/services/ServicesLog.h"

using ServicesInternal::logPlain;

const bool Plugin::registrator = Plugin::getClassDescriptor() != nullptr;

Plugin::Plugin() { transient = 1; }

const Descriptor* Plugin::getDescriptor() const { return getClassDescriptor(); }

Status Plugin::loadLib() {
  if (libPath.isEmpty()) {
    Log::debug("Path is empty");
    return STATUS_FAILURE;
  }
  if (lib.isLoaded()) return STATUS_SUCCESS;
  if (lib.load(libPath) != STATUS_SUCCESS) {
    logPlain("Library %0 cannot be loaded", libPath);
    Log::debug(lib.getError().get());
    return STATUS_FAILURE;
  }
  const auto initialize = reinterpret_cast<VORNPLUGIN_INIT>(lib.getProc(PluginApi::kInitialize));
  if (initialize == nullptr) {
    Log::debug("initialize method cannot be found");
    return STATUS_FAILURE;
  }
  if (Status(initialize(this)) == STATUS_FAILURE) {
    Log::debug("initialize fail");
    return STATUS_FAILURE;
  }
  innerName = getName().getShortName();
  createInstanceFct = reinterpret_cast<VORNPLUGIN_CREATE_SERVICE>(lib.getProc(PluginApi::kCreateInstance));
  return STATUS_SUCCESS;
}

Status Plugin::preload() {
  List<ServiceInfo*> declared;
  {
    const auto held = lockRegistry();
    if (loadLib() != STATUS_SUCCESS) return STATUS_FAILURE;
    for (ServiceInfo* info = services.getBegin(); info != services.getEnd(); ++info) declared.pushBackItem(info);
  }
  // Each made without the registry's lock held, as plug-in code.
  for (Integer i = 0; i < declared.getCount(); ++i) (void)declared[i]->get(true);
  return STATUS_SUCCESS;
}

void Plugin::unload() { (void)lib.unload(); }

Service* Plugin::getService(const String& name, bool& firstGet) {
  return getService(ServiceInfo::Key{name.get(), name.getCount()}, firstGet);
}

Service* Plugin::getService(const ServiceInfo::Key& name, bool& firstGet) {
  ServiceInfo* info = nullptr;
  {
    const auto held = lockRegistry();
    if (loadLib() != STATUS_SUCCESS) return nullptr;
    info = getServiceInfo(name);
    if (info == nullptr) return nullptr;
    firstGet = info->onGet();
    if (Service* const existing = info->getInstance()) return existing;
  }
  return info->get(false);
}

Service* Plugin::createServiceInstance(const String& name) {
  if (loadLib() != STATUS_SUCCESS || createInstanceFct == nullptr) return nullptr;
  Service* made = nullptr;
  if (Status(createInstanceFct(name, &made)) == STATUS_FAILURE) return nullptr;
  return made;
}

ServiceInfo* Plugin::getServiceInfo(const String& name) {
  return getServiceInfo(ServiceInfo::Key{name.get(), name.getCount()});
}

ServiceInfo* Plugin::getServiceInfo(const ServiceInfo::Key& name) {
  const Integer found = services.findIndexOf(name);
  return found >= 0 ? services.getIterator(found) : nullptr;
}

void Plugin::setLibPath(const Path& path) {
  libPath = path;
  libFileTime = DateTime::getFileModificationTime(path);
}

Status Plugin::getInfos() {
  if (loadLib() != STATUS_SUCCESS) return STATUS_FAILURE;
  const auto declare = reinterpret_cast<VORNPLUGIN_GET_SERVICES_INFOS>(lib.getProc(PluginApi::kGetServicesInfos));
  if (declare == nullptr) {
    Log::debug("getServicesInfos method cannot be found");
    return STATUS_FAILURE;
  }
  if (Status(declare(this)) == STATUS_FAILURE) {
    Log::debug("getServicesInfos fail");
    return STATUS_FAILURE;
  }
  updateInfos();
  return STATUS_SUCCESS;
}

void Plugin::updateInfos() {
  for (ServiceInfo* info = services.getBegin(); info != services.getEnd(); ++info) info->plugin = this;
}

void Plugin::registerService(const ServiceInfo& info) { services.insertItem(info); }

void Plugin::startAutorun() {
  List<ServiceInfo*> autorun;
  {
    const auto held = lockRegistry();
    for (ServiceInfo* info = services.getBegin(); info != services.getEnd(); ++info) {
      if (info->autorun) autorun.pushBackItem(info);
    }
  }
  for (Integer i = 0; i < autorun.getCount(); ++i) autorun[i]->initializeInstance(false);
}

std::unique_lock<std::recursive_mutex> Plugin::lockRegistry() const {
  Services* const registry = getRegistry();
  if (registry == nullptr) return std::unique_lock<std::recursive_mutex>();
  return std::unique_lock<std::recursive_mutex>(registry->getLock());
}

Services* Plugin::getRegistry() const {
  const Object* const up = getParent();
  return up != nullptr ? const_cast<Services*>(up->getAs<Services>()) : nullptr;
}

const Descriptor* Plugin::getClassDescriptor() {
  return ClassDescriptor<Plugin>::get("Plugin", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("libFileTime", VORN_FIELD_PLACE(Plugin, libFileTime));
    d.addField("services", VORN_FIELD_PLACE(Plugin, services));
    d.addField("version", VORN_FIELD_PLACE(Plugin, version));
  });
}
