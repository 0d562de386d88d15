// Exchanger factories and their registry. A factory is registered under a key in one
// process-wide sorted map, the named global "gSyncExchangerFactoryList" of the Globals table,
// which plug-in libraries reach too (the executable exports its symbols); the first item of an
// exchanger id is the key of the factory that makes it. The built-in factories register during
// static initialisation; a key that no factory serves is looked for as a plug-in, the library
// "<module path>/Drivers/lib<key>.so", whose own static initialisation registers it.
//
// Plug-ins: only a key of letters, digits and "_" is looked for (keys come from files and
// remote calls); a "Drivers" folder or a library that others may write is not loaded (one
// warning). A library, once loaded, stays loaded; a key it does not register is looked for again
// at every request.
//
// No lock: the registry is written by static initialisation and by the plug-ins loaded on the
// thread that creates exchangers; it is not read from another thread meanwhile.
#pragma once

#include <new>

#include "exchange/exchangers/SyncExchanger.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "platform/base/Memory.h"
#include "platform/base/Path.h"

class SyncExchangerAbstractFactory {
 public:
  virtual ~SyncExchangerAbstractFactory() = default;
  // A new exchanger for id, owned by the caller; null when this factory makes none for it.
  virtual Vorn::SyncExchanger* create(SyncExchangerManager* manager, const Vorn::ExchangerId& id) = 0;
};

// The factory of an exchanger class T constructed from its id alone; manager is not used.
template <class T>
class SyncExchangerFactory : public SyncExchangerAbstractFactory {
 public:
  Vorn::SyncExchanger* create(SyncExchangerManager*, const Vorn::ExchangerId& id) override {
    void* memory = createNew(sizeof(T), 1, "Sync Exchanger", "Common/SimCoreLib/SyncExchangerFactory", __LINE__);
    return memory != nullptr ? new (memory) T(id) : nullptr;
  }
};

typedef ListMap<String, SyncExchangerAbstractFactory*, LessThan<String>> SyncExchangerFactoryList;

// Stores factory under key: a key registered again keeps the later factory (the earlier one is
// not deleted); a null factory (no memory) is logged and not stored. 0, the value of the
// registration's global "<Class>_Registration".
int registerSyncExchangerFactory(const String& key, SyncExchangerAbstractFactory* factory);

// The same with a new Factory, made once and never deleted:
//   int LoopbackExchanger_Registration =
//       registerSyncExchangerFactory<SyncExchangerFactory<LoopbackExchanger>>("self");
template <class Factory>
int registerSyncExchangerFactory(const String& key) {
  void* memory = createNew(sizeof(Factory), 1, "Sync Exchanger Factory", "Common/SimCoreLib/SyncExchangerFactory",
                           __LINE__);
  return registerSyncExchangerFactory(key, memory != nullptr ? new (memory) Factory() : nullptr);
}

namespace SyncExchangerPlugins {

// Whether key may name a plug-in library: one or more of [A-Za-z0-9_].
bool isPluginKey(const String& key);
// "<module path>/Drivers/lib<key>.so".
Path getPluginPath(const String& key);

// Test hook: called with the path of each library about to be loaded. Null removes it.
typedef void (*LoadObserver)(const Path& library);
void setLoadObserver(LoadObserver observer);

}  // namespace SyncExchangerPlugins
