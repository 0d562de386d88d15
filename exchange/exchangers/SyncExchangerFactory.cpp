/*
 * Turns the first item of an exchanger id into the factory that makes the exchanger. A request
 * searches the registry, loads a plug-in library if the key is absent, and searches again, because
 * the library adds its factories through registerSyncExchangerFactory while it is being loaded.
 * Registrations and lookups share the one map that smFactories hands out.
 */
#include "exchange/exchangers/SyncExchangerFactory.h"

#include <atomic>

#include "exchange/SyncExchangerManager.h"
#include "framework/system/Global.h"
#include "infrastructure/services/PluginFiles.h"
#include "platform/base/Log.h"
#include "platform/base/Posix.h"

namespace {

std::atomic<SyncExchangerPlugins::LoadObserver> gLoadObserver{nullptr};

// Compares ASCII ranges, so the locale plays no part. "/" and "." fail: a key such as "../x" is
// refused at its first character and cannot lead out of the "Drivers" folder.
bool isKeyCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

SyncExchangerAbstractFactory* findFactory(const String& key) {
  const SyncExchangerFactoryList* const factories = SyncExchangerManager::smFactories();
  const SyncExchangerFactoryList::Accessor found = factories->findItem(key);
  return found != factories->getEnd() ? found->value : nullptr;
}

// Loads the plug-in library of key when the rule allows it; true when it loaded.
bool loadPlugin(const String& key) {
  if (!SyncExchangerPlugins::isPluginKey(key)) return false;
  const Path folder = Path::join(Path::getModulePath(), "Drivers");
  if (!PluginFiles::isFolderTrusted(folder, "Drivers")) return false;
  const Path library = SyncExchangerPlugins::getPluginPath(key);
  if (!PluginFiles::isLibraryTrusted(library)) return false;
  // Runs after both checks and before the load, so the observer hears of a library that then fails
  // to load, but not of a refused one.
  if (const SyncExchangerPlugins::LoadObserver observer = gLoadObserver.load(std::memory_order_acquire)) {
    observer(library);
  }
  // Never unloaded (Lib leaves the library loaded when it goes): the factories it registered
  // stay in the registry.
  Posix::Lib lib;
  if (lib.load(library) != STATUS_SUCCESS) {
    Log::debug(lib.getError().get());
    return false;
  }
  return true;
}

}  // namespace

int registerSyncExchangerFactory(const String& key, SyncExchangerAbstractFactory* factory) {
  if (factory == nullptr) {
    Log::error("SyncExchangerManager : no factory registered under \"%0\": no memory", key);
    return 0;
  }
  (*SyncExchangerManager::smFactories())[key] = factory;
  // 0 on both paths: the value does not tell whether the factory was stored.
  return 0;
}

SyncExchangerFactoryList* SyncExchangerManager::smFactories() {
  // Built at the first call, so a registration in another file's static initialisation finds the
  // map whatever the order of the files.
  static Global<SyncExchangerFactoryList> gSyncExchangerFactoryList(String("gSyncExchangerFactoryList"));
  return gSyncExchangerFactoryList.get();
}

SyncExchangerAbstractFactory* SyncExchangerManager::getSyncExchangerFactory(const Vorn::ExchangerId& id) {
  if (id.isEmpty()) return nullptr;
  const String& key = id[0];
  if (SyncExchangerAbstractFactory* const factory = findFactory(key)) return factory;
  if (!loadPlugin(key)) return nullptr;
  // A library may load without registering this key; the result is then null.
  return findFactory(key);
}

namespace SyncExchangerPlugins {

bool isPluginKey(const String& key) {
  if (key.isEmpty()) return false;
  const char* const text = key.get();
  for (Integer i = 0; i < key.getCount(); ++i) {
    if (!isKeyCharacter(text[i])) return false;
  }
  return true;
}

Path getPluginPath(const String& key) {
  return Path::join(Path::join(Path::getModulePath(), "Drivers"), String::format("lib%0.so", key));
}

void setLoadObserver(LoadObserver observer) { gLoadObserver.store(observer, std::memory_order_release); }

}  // namespace SyncExchangerPlugins
