// The factory registered under "subsystem": turns an exchanger id into a linked
// SubSystemExchanger. It decodes the id, finds the manager at the other end by name, learns both
// thread modes, lets the pointer to that manager choose the transport (this process: local
// memory; another process of the node: shared memory; the network: refused) and links the new
// end: connect when the id came from a configuration, activate when a peer asked for this end.
//
// An exchanger id, as decoded:
//   [0] the factory key, passed on in the id this end sends to its peer
//   [1] the owner part of the peer manager's object name ("host:port")
//   [2] the simulation core name of the peer manager; empty for a main manager
//   [3] only from a peer: the Guid under which this end publishes its client
//   [4] only from a peer: the peer manager's thread mode, "UNKNOWN", "NON_UHP" or "UHP"
// Fewer than three items are no id; with three or four, [3] and [4] are not read.
#pragma once

#include "exchange/ThreadMode.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "exchange/exchangers/subsystem/SubSystemExchanger.h"

// 0, or -1 for fewer than three items (nothing written). clentId is item 3 upper-cased and
// remoteThreadMode item 4 by its exact item name (anything else UNKNOWN), both only from five
// items on; otherwise they keep what the caller gave.
Status decodeExchangerId(const Vorn::ExchangerId& exchangerId, String& exchangerType, String& hostName,
                         String& modelBaseName, Guid& clentId, ThreadModes& remoteThreadMode);
// "<host>/resources/root/<core>/sync_exchanger_manager", or without "<core>/" for an empty core
// name: the name by which a peer manager is found.
String getRemoteManagerName(const String& hostName, const String& modelBaseName);
// The peer manager through any transport; not valid when nothing has that name.
ObjectPtr getRemoteManagerPtr(const String& hostName, const String& modelBaseName);
// [exchangerType, owner part of the manager's name, the manager's core name].
Vorn::ExchangerId buildLocalExchangerId(SyncExchangerManager* manager, const String& exchangerType);
// The peer's "getCurrentThreadMode".
Status getRemoteThreadMode(ObjectRef remoteManager, ThreadModes& threadMode);

// What the interface selector works with, for one call.
struct InterfaceSelectorUserData {
  Vorn::ExchangerId exchangerId;
  ObjectPtr remoteManager;
  Vorn::SyncExchanger* syncExchanger;
  ThreadModes localThreadMode;
  ThreadModes remoteThreadMode;
};

// Makes the variant for the transport that reaches the peer manager: local memory in this
// process, shared memory in another process of the node, one class per pair of modes (this
// side's first); nothing over the network (level 4) or when either mode is UNKNOWN.
class InterfaceSelector : public ObjectPtr::SelectorInterface {
 public:
  explicit InterfaceSelector(InterfaceSelectorUserData& userData) : mUserData(userData) {}
  void onLocal() override;
  void onSharedMemory() override;
  void onHttp() override;

  InterfaceSelectorUserData& mUserData;
};

class SubSystemExchangerFactory : public SyncExchangerAbstractFactory {
 public:
  ~SubSystemExchangerFactory() override = default;
  // A new, linked exchanger owned by the caller; null when the id, the peer, the modes, the
  // transport or the link-up fail (a failed link-up deletes the new exchanger).
  Vorn::SyncExchanger* create(SyncExchangerManager* manager, const Vorn::ExchangerId& exchangerId) override;
  // The variant for the transport, not linked yet; null when none serves.
  virtual SubSystemExchanger* createExchangerBaseOnCommunicationInterface(const Vorn::ExchangerId& exchangerId,
                                                                          ObjectPtr remoteManagerPtr,
                                                                          ThreadModes localThreadMode,
                                                                          ThreadModes remoteThreadMode);
};

// 0, set by the registration of "subsystem" during static initialisation.
extern int SubSystemExchangerFactory_Registration;
