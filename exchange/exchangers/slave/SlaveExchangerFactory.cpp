// The factories of "slave" and "slave_async".
#include "exchange/exchangers/slave/SlaveExchangerFactory.h"

#include <new>

#include "exchange/exchangers/slave/SlaveExchanger.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"

namespace {

// Gives each SlaveExchanger class a plain function of one common signature, so that the tables
// below can hold them as pointers. Null when createNew yields no memory; the constructor is then
// not run.
template <class Variant>
SubSystemExchanger* newSlaveExchanger(const Vorn::ExchangerId& id) {
  typedef SlaveExchanger<Variant> Made;
  void* const memory = createNew(sizeof(Made), 1, "Slave Exchanger", "Common/SimCoreLib/SlaveExchangerFactory", __LINE__);
  return memory != nullptr ? new (memory) Made(id) : nullptr;
}

// The variants of one form, by the pair of modes.
struct Variants {
  SubSystemExchanger* (*uhpToUhp)(const Vorn::ExchangerId&);
  SubSystemExchanger* (*uhpToNonUhp)(const Vorn::ExchangerId&);
  SubSystemExchanger* (*nonUhpToNonUhp)(const Vorn::ExchangerId&);
  SubSystemExchanger* (*nonUhpToUhp)(const Vorn::ExchangerId&);
};

// Filled by position, in the order of the fields of Variants: the third entry is NonUhpToNonUhp
// and the fourth NonUhpToUhp. All four have the same type, so two swapped entries would compile
// and pick the wrong variant.
const Variants kSynchronous{&newSlaveExchanger<LocalMemoryExchangerUhpToUhp>,
                            &newSlaveExchanger<LocalMemoryExchangerUhpToNonUhp>,
                            &newSlaveExchanger<LocalMemoryExchangerNonUhpToNonUhp>,
                            &newSlaveExchanger<LocalMemoryExchangerNonUhpToUhp>};
const Variants kAsynchronous{&newSlaveExchanger<LocalMemoryExchangerUhpToUhpAsync>,
                             &newSlaveExchanger<LocalMemoryExchangerUhpToNonUhpAsync>,
                             &newSlaveExchanger<LocalMemoryExchangerNonUhpToNonUhpAsync>,
                             &newSlaveExchanger<LocalMemoryExchangerNonUhpToUhpAsync>};

// Shared by both factories, which differ only in the table they pass. The peer is checked before
// the modes, so a peer outside this process is logged even when a mode is unusable too.
SubSystemExchanger* makeVariant(const Variants& variants, const Vorn::ExchangerId& id, const ObjectPtr& remoteManagerPtr,
                                ThreadModes local, ThreadModes remote) {
  // A slave link shares memory with its peer: only a peer of this process will do.
  if (!remoteManagerPtr || remoteManagerPtr.ptrInterface->getLocalReference() == nullptr) {
    // The pointer itself may be null here, so the name is read only when it is set.
    Log::warning(String::format("SlaveExchangerFactory : the peer %0 is not an object of this process; no slave "
                                "exchanger links to it",
                                remoteManagerPtr ? remoteManagerPtr.ptrInterface->getName().getFullName() : String())
                     .get());
    return nullptr;
  }
  const bool localUhp = local == ThreadModes::UHP;
  const bool remoteUhp = remote == ThreadModes::UHP;
  // Past this line a mode that is not UHP is surely NON_UHP, so the two-way choices below suffice.
  // Local UHP with remote NON_UHP, for example, gives uhpToNonUhp. Other modes return null without
  // a log line.
  if ((!localUhp && local != ThreadModes::NON_UHP) || (!remoteUhp && remote != ThreadModes::NON_UHP)) return nullptr;
  if (localUhp) return remoteUhp ? variants.uhpToUhp(id) : variants.uhpToNonUhp(id);
  return remoteUhp ? variants.nonUhpToUhp(id) : variants.nonUhpToNonUhp(id);
}

}  // namespace

SubSystemExchanger* SlaveExchangerFactory::createExchangerBaseOnCommunicationInterface(
    const Vorn::ExchangerId& exchangerId, ObjectPtr remoteManagerPtr, ThreadModes localThreadMode,
    ThreadModes remoteThreadMode) {
  return makeVariant(kSynchronous, exchangerId, remoteManagerPtr, localThreadMode, remoteThreadMode);
}

SubSystemExchanger* SlaveAsyncExchangerFactory::createExchangerBaseOnCommunicationInterface(
    const Vorn::ExchangerId& exchangerId, ObjectPtr remoteManagerPtr, ThreadModes localThreadMode,
    ThreadModes remoteThreadMode) {
  return makeVariant(kAsynchronous, exchangerId, remoteManagerPtr, localThreadMode, remoteThreadMode);
}

// The initialisers do the registering: each makes one factory, which then serves the ids whose
// first item is its key.
int SlaveExchangerFactory_Registration = registerSyncExchangerFactory<SlaveExchangerFactory>("slave");
int SlaveAsyncExchangerFactory_Registration = registerSyncExchangerFactory<SlaveAsyncExchangerFactory>("slave_async");
