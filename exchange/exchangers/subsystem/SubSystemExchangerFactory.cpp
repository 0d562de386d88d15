// Exchanger ids, the peer manager's name, the interface selector and the "subsystem" factory.
#include "exchange/exchangers/subsystem/SubSystemExchangerFactory.h"

#include <new>

#include "exchange/SyncExchangerManager.h"
#include "exchange/exchangers/subsystem/LocalMemoryExchanger.h"
#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

namespace {

// The item whose name is exactly text; UNKNOWN for any other text.
ThreadModes readThreadMode(const String& text) {
  // UNKNOWN is not tried, since the fallback below yields it anyway: "UHP" matches on the second
  // turn, while "UNKNOWN" and a misspelt mode both end as UNKNOWN, which makes create ask the peer
  // instead.
  for (ThreadModes::Type mode : {ThreadModes::NON_UHP, ThreadModes::UHP}) {
    String name;
    (void)valueToString(ThreadModes(mode), name);
    if (name == text) return ThreadModes(mode);
  }
  return ThreadModes(ThreadModes::UNKNOWN);
}

// Construction happens in place in memory from createNew, so the null test must come first. A null
// result travels through the selector to create, which then gives up. The new exchanger is not
// linked yet.
template <class Made>
Vorn::SyncExchanger* newExchanger(const Vorn::ExchangerId& id, const char* tag) {
  void* const memory = createNew(sizeof(Made), 1, tag, "Common/SimCoreLib/SubSystemExchangerFactory", __LINE__);
  return memory != nullptr ? new (memory) Made(id) : nullptr;
}

template <class Variant>
Vorn::SyncExchanger* newLocalMemoryExchanger(const Vorn::ExchangerId& id) {
  return newExchanger<LocalMemoryExchanger<Variant>>(id, "Local Memory Exchanger");
}

template <class Variant>
Vorn::SyncExchanger* newSharedMemoryExchanger(const Vorn::ExchangerId& id) {
  return newExchanger<SharedMemoryExchanger<Variant>>(id, "Shared Memory Exchanger");
}

}  // namespace

Status decodeExchangerId(const Vorn::ExchangerId& exchangerId, String& exchangerType, String& hostName,
                         String& modelBaseName, Guid& clentId, ThreadModes& remoteThreadMode) {
  if (exchangerId.getCount() < 3) return STATUS_FAILURE;
  exchangerType = exchangerId[0];
  hostName = exchangerId[1];
  modelBaseName = exchangerId[2];
  // An id of four items passes as one of three: the Guid stays as the caller set it, so create,
  // which hands in a fresh one, takes the connect path and not activate.
  if (exchangerId.getCount() >= 5) {
    clentId = Guid(exchangerId[3]);
    remoteThreadMode = readThreadMode(exchangerId[4]);
  }
  return STATUS_SUCCESS;
}

String getRemoteManagerName(const String& hostName, const String& modelBaseName) {
  // A separate form is needed because an empty core name in the longer pattern would leave
  // "root//" in the path. With host "h:1" and core "a" the longer one gives
  // "h:1/resources/root/a/" followed by BASE_NAME.
  if (modelBaseName.isEmpty()) return String::format("%0/resources/root/%1", hostName, SyncExchangerManager::BASE_NAME);
  return String::format("%0/resources/root/%1/%2", hostName, modelBaseName, SyncExchangerManager::BASE_NAME);
}

// The transport through which the name is found matters beyond the lookup: the returned pointer
// later selects the kind of exchanger in selectInterface.
ObjectPtr getRemoteManagerPtr(const String& hostName, const String& modelBaseName) {
  return SubSystemExchanger::findPeerObject(Name(getRemoteManagerName(hostName, modelBaseName)));
}

// Describes this side as the peer must see it: when the peer decodes items 1 and 2 and passes them
// to getRemoteManagerName, it gets the name of this manager, not its own. The Guid and the thread
// mode are not added here.
Vorn::ExchangerId buildLocalExchangerId(SyncExchangerManager* manager, const String& exchangerType) {
  Vorn::ExchangerId id;
  id.pushBackItem(exchangerType);
  id.pushBackItem(manager->name.getOwnerName());
  id.pushBackItem(manager->mSimcoreName);
  return id;
}

// Calls the peer's method by its name, and turns every status other than success into the one
// failure value.
Status getRemoteThreadMode(ObjectRef remoteManager, ThreadModes& threadMode) {
  return remoteManager.call(String("getCurrentThreadMode"), &threadMode) == STATUS_SUCCESS ? STATUS_SUCCESS
                                                                                           : STATUS_FAILURE;
}

// ---- InterfaceSelector ----

void InterfaceSelector::onLocal() {
  const ThreadModes local = mUserData.localThreadMode;
  const ThreadModes remote = mUserData.remoteThreadMode;
  const Vorn::ExchangerId& id = mUserData.exchangerId;
  // The order of the pair matters. If this side is UHP and the peer NON_UHP, this end is
  // UhpToNonUhp; the peer, making the same choice with the modes swapped, gets NonUhpToUhp, its
  // counterpart. With UNKNOWN on either side no branch matches and syncExchanger stays null.
  if (local == ThreadModes::UHP && remote == ThreadModes::UHP) {
    mUserData.syncExchanger = newLocalMemoryExchanger<LocalMemoryExchangerUhpToUhp>(id);
  } else if (local == ThreadModes::UHP && remote == ThreadModes::NON_UHP) {
    mUserData.syncExchanger = newLocalMemoryExchanger<LocalMemoryExchangerUhpToNonUhp>(id);
  } else if (local == ThreadModes::NON_UHP && remote == ThreadModes::UHP) {
    mUserData.syncExchanger = newLocalMemoryExchanger<LocalMemoryExchangerNonUhpToUhp>(id);
  } else if (local == ThreadModes::NON_UHP && remote == ThreadModes::NON_UHP) {
    mUserData.syncExchanger = newLocalMemoryExchanger<LocalMemoryExchangerNonUhpToNonUhp>(id);
  }
}

// Same choice by mode pair as onLocal; a new thread mode needs its branches in both methods.
void InterfaceSelector::onSharedMemory() {
  const ThreadModes local = mUserData.localThreadMode;
  const ThreadModes remote = mUserData.remoteThreadMode;
  const Vorn::ExchangerId& id = mUserData.exchangerId;
  if (local == ThreadModes::UHP && remote == ThreadModes::UHP) {
    mUserData.syncExchanger = newSharedMemoryExchanger<SharedMemoryExchangerUhpToUhp>(id);
  } else if (local == ThreadModes::UHP && remote == ThreadModes::NON_UHP) {
    mUserData.syncExchanger = newSharedMemoryExchanger<SharedMemoryExchangerUhpToNonUhp>(id);
  } else if (local == ThreadModes::NON_UHP && remote == ThreadModes::UHP) {
    mUserData.syncExchanger = newSharedMemoryExchanger<SharedMemoryExchangerNonUhpToUhp>(id);
  } else if (local == ThreadModes::NON_UHP && remote == ThreadModes::NON_UHP) {
    mUserData.syncExchanger = newSharedMemoryExchanger<SharedMemoryExchangerNonUhpToNonUhp>(id);
  }
}

// Leaves syncExchanger null, so create fails and this warning tells why. The pointer is tested
// before its name is read.
void InterfaceSelector::onHttp() {
  Log::warning(String::format("SubSystemExchangerFactory : the peer %0 is reached only over the network; no "
                              "exchanger links to it",
                              mUserData.remoteManager ? mUserData.remoteManager.ptrInterface->getName().getFullName()
                                                      : String())
                   .get());
}

// ---- SubSystemExchangerFactory ----

Vorn::SyncExchanger* SubSystemExchangerFactory::create(SyncExchangerManager* manager,
                                                       const Vorn::ExchangerId& exchangerId) {
  if (manager == nullptr) return nullptr;
  String exchangerType;
  String hostName;
  String modelBaseName;
  Guid clentId;
  ThreadModes remoteThreadMode(ThreadModes::UNKNOWN);
  if (decodeExchangerId(exchangerId, exchangerType, hostName, modelBaseName, clentId, remoteThreadMode) !=
      STATUS_SUCCESS) {
    return nullptr;
  }
  const ObjectPtr remoteManagerPtr = getRemoteManagerPtr(hostName, modelBaseName);
  if (!remoteManagerPtr) return nullptr;
  const ObjectRef remoteManager = *remoteManagerPtr;
  // A mode carried in the id spares the call, so an end made at a peer's request normally does not
  // call back to it. An id from a configuration has no mode and always asks.
  if (remoteThreadMode == ThreadModes::UNKNOWN && getRemoteThreadMode(remoteManager, remoteThreadMode) != STATUS_SUCCESS) {
    return nullptr;
  }
  const ThreadModes localThreadMode = manager->mThreadMode.mMode;
  SubSystemExchanger* const exchanger =
      createExchangerBaseOnCommunicationInterface(exchangerId, remoteManagerPtr, localThreadMode, remoteThreadMode);
  if (exchanger == nullptr) return nullptr;
  // Built on both paths, but only connect uses it; activate needs just the Guid.
  const Vorn::ExchangerId localExchangerId = buildLocalExchangerId(manager, exchangerType);
  const Status connectStatus = clentId.isNull() ? exchanger->connect(manager, remoteManager, localExchangerId)
                                                : exchanger->activate(manager, clentId);
  if (connectStatus != STATUS_SUCCESS) {
    // Deleting through the virtual destructor also removes a client that activate may already have
    // published, so a failed link-up leaves no name behind in the tree. On success ownership
    // passes to the caller.
    delete exchanger;
    return nullptr;
  }
  return exchanger;
}

SubSystemExchanger* SubSystemExchangerFactory::createExchangerBaseOnCommunicationInterface(
    const Vorn::ExchangerId& exchangerId, ObjectPtr remoteManagerPtr, ThreadModes localThreadMode,
    ThreadModes remoteThreadMode) {
  if (!remoteManagerPtr) return nullptr;
  // syncExchanger starts as null, and that is how a refused transport or an unmatched mode pair is
  // reported.
  InterfaceSelectorUserData selectorUserData{exchangerId, remoteManagerPtr, nullptr, localThreadMode, remoteThreadMode};
  // The selector keeps a reference to this struct, not a copy, so the struct must outlive it, and
  // the result is read from the struct once selectInterface has called back.
  InterfaceSelector selector(selectorUserData);
  remoteManagerPtr.ptrInterface->selectInterface(&selector);
  // The cast is unchecked: every class the selector makes must derive from SubSystemExchanger.
  // Null stays null.
  return static_cast<SubSystemExchanger*>(selectorUserData.syncExchanger);
}

// The initialiser does the registering; the key is the text expected as item 0 of an exchanger id.
int SubSystemExchangerFactory_Registration = registerSyncExchangerFactory<SubSystemExchangerFactory>("subsystem");
