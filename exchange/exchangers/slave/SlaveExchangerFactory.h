// The factories of the slave links, "slave" (synchronous: every value taken exactly once) and
// "slave_async" (each side at its own pace). They take the generic creation of the subsystem
// exchangers (SubSystemExchangerFactory.h) and always make a local-memory SlaveExchanger: the
// peer manager must be an object of this process. The variant follows the two thread modes,
// this end's first:
//
//   local    remote   "slave"                       "slave_async"
//   UHP      UHP      LocalMemoryExchangerUhpToUhp        ...UhpToUhpAsync
//   UHP      NON_UHP  LocalMemoryExchangerUhpToNonUhp     ...UhpToNonUhpAsync
//   NON_UHP  NON_UHP  LocalMemoryExchangerNonUhpToNonUhp  ...NonUhpToNonUhpAsync
//   NON_UHP  UHP      LocalMemoryExchangerNonUhpToUhp     ...NonUhpToUhpAsync
//   UNKNOWN on either side: none
//
// The link id of a separate task names the slave's own manager, so both ends are made by it
// with its thread mode on both sides; the end that connects is then stepped by the owning
// manager (SyncExchangerManagerExchangers.cpp). With a UHP slave that end spins as well.
#pragma once

#include "exchange/exchangers/subsystem/SubSystemExchangerFactory.h"

class SlaveExchangerFactory : public SubSystemExchangerFactory {
 public:
  ~SlaveExchangerFactory() override = default;
  // A new SlaveExchanger of the synchronous variant, neither activated nor connected; null for
  // a peer manager outside this process (level 4), an UNKNOWN mode, or no memory.
  SubSystemExchanger* createExchangerBaseOnCommunicationInterface(const Vorn::ExchangerId& exchangerId,
                                                                  ObjectPtr remoteManagerPtr,
                                                                  ThreadModes localThreadMode,
                                                                  ThreadModes remoteThreadMode) override;
};

class SlaveAsyncExchangerFactory : public SubSystemExchangerFactory {
 public:
  ~SlaveAsyncExchangerFactory() override = default;
  // The same with the asynchronous variants.
  SubSystemExchanger* createExchangerBaseOnCommunicationInterface(const Vorn::ExchangerId& exchangerId,
                                                                  ObjectPtr remoteManagerPtr,
                                                                  ThreadModes localThreadMode,
                                                                  ThreadModes remoteThreadMode) override;
};

// 0, set by the registrations of "slave" and "slave_async" during static initialisation.
extern int SlaveExchangerFactory_Registration;
extern int SlaveAsyncExchangerFactory_Registration;
