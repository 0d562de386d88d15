// The element types that the exchange core keeps in its lists, sorted maps and hash maps, each
// with its kind: what an item owns, and so what its relocation must keep. One row per type
// drives the explicit instantiations (ExchangeContainers.cpp) and the typed relocation test.
//
// Relocation follows each type's traits (platform/base/Buffer.h): bytes for relocatable types,
// a move for those that declare one (the page owners: pages have one owner, so they pass and
// are never released twice), else a copy then the destruction of the old item (links, which
// re-hook into their target's ring from the new place).
#pragma once

#include "exchange/DriverInterface.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/DataPointTranslator.h"
#include "exchange/Slave.h"
#include "exchange/connections/ConnectionsOptimizer.h"
#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/datapoints/DataPointInfo.h"
#include "exchange/datapoints/DataPointResolver.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "exchange/exchangers/subsystem/SharedMemoryExchanger.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/objects/ObjectLink.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/reflection/Argument.h"
#include "framework/system/Pair.h"
#include "platform/base/Guid.h"

namespace ExchangeElements {

// What an item owns.
enum class Kind {
  Plain,    // numbers only: moved as bytes, nothing to release
  Pointer,  // a pointer the list does not own: nothing released, the object lives on
  Text,     // owned texts
  Lists,    // owned texts and inner lists
  Shared,   // shared pointers: a relocation leaves every reference count as it was
  Link,     // links: one back-link per item in the target's ring, wherever the item lies
  Pages,    // data pages or shared-memory mappings: one owner, passed by move
};

typedef const Argument* ArgumentAddress;
typedef Vorn::Connection* ConnectionPointer;
typedef Object* ObjectPointer;
typedef Sim::Slave* SlavePointer;
typedef Vorn::ConnectionsOptimizer::Candidate* CandidatePointer;
typedef Pair<String, String> StringEntry;
typedef Pair<String, SyncExchangerAbstractFactory*> FactoryEntry;
typedef Pair<String, Vorn::SyncExchanger*> ExchangerEntry;
typedef Pair<String, List<Vorn::Connection*>> ConnectionsEntry;
typedef Pair<unsigned int, List<Vorn::ConnectionsOptimizer::Candidate*>> CandidatesEntry;
typedef Pair<unsigned int, List<Vorn::ExchangerToExchangerConnection*>> ExchangerConnectionsEntry;
typedef Vorn::SharedPtr<Vorn::Modifiers::Modifier> ModifierPointer;
typedef Pair<String, Vorn::SharedPtr<SyncExchangerManager::CallbackList>> CallbacksEntry;
typedef Pair<String, Vorn::ConnectionPoint> PointEntry;
typedef Pair<String, Link<Vorn::DataPointTranslator>> TranslatorEntry;
typedef Pair<String, DriverInterface> DriverEntry;
typedef BaseSharedMemoryExchanger::SharedPage SharedPage;
typedef Pair<Guid, BaseSharedMemoryExchanger::SharedPage> PageEntry;

}  // namespace ExchangeElements

// EACH(type, kind): every element type of the exchange core's containers.
#define VORN_EXCHANGE_ELEMENT_TYPES(EACH)                        \
  EACH(IndexingData, Plain)                                      \
  EACH(ExchangeElements::ArgumentAddress, Pointer)               \
  EACH(ExchangeElements::ConnectionPointer, Pointer)             \
  EACH(ExchangeElements::ObjectPointer, Pointer)                 \
  EACH(ExchangeElements::SlavePointer, Pointer)                  \
  EACH(ExchangeElements::CandidatePointer, Pointer)              \
  EACH(Guid, Text)                                               \
  EACH(ExchangeElements::StringEntry, Text)                      \
  EACH(ExchangeElements::FactoryEntry, Text)                     \
  EACH(ExchangeElements::ExchangerEntry, Text)                   \
  EACH(List<int>, Lists)                                         \
  EACH(DataPointInfo, Lists)                                     \
  EACH(DataPointsResolver::DataPointPair, Lists)                 \
  EACH(ExchangeElements::ConnectionsEntry, Lists)                \
  EACH(ExchangeElements::CandidatesEntry, Lists)                 \
  EACH(ExchangeElements::ExchangerConnectionsEntry, Lists)       \
  EACH(ExchangeElements::ModifierPointer, Shared)                \
  EACH(ExchangeElements::CallbacksEntry, Shared)                 \
  EACH(Vorn::ConnectionPoint, Shared)                            \
  EACH(ExchangeElements::PointEntry, Shared)                     \
  EACH(ObjectPtr, Shared)                                        \
  EACH(ObjectsInternal::ObjectLink, Link)                        \
  EACH(ExchangeElements::TranslatorEntry, Link)                  \
  EACH(ExchangeElements::DriverEntry, Pages)                     \
  EACH(ExchangeElements::SharedPage, Pages)                      \
  EACH(ExchangeElements::PageEntry, Pages)

// The relocation of every element type is compiled once, in ExchangeContainers.cpp, which does
// not see these declarations: clang leaves out the vtables of an explicit instantiation that an
// extern declaration in the same unit precedes.
#ifndef VORN_EXCHANGE_CONTAINERS_INSTANTIATED_HERE
#define VORN_EXCHANGE_ELEMENT_EXTERN(TYPE, KIND) extern template class Buffer<TYPE>::CodeGeneric;
VORN_EXCHANGE_ELEMENT_TYPES(VORN_EXCHANGE_ELEMENT_EXTERN)
#undef VORN_EXCHANGE_ELEMENT_EXTERN

// The sorted and hash maps of the exchange core over these types, compiled once as well.
extern template class ListMap<String, String, LessThan<String>>;
extern template class ListMap<String, Vorn::SyncExchanger*, LessThan<String>>;
extern template class ListMap<String, List<Vorn::Connection*>, LessThan<String>>;
extern template class ListMap<String, Vorn::SharedPtr<SyncExchangerManager::CallbackList>, LessThan<String>>;
extern template class ListMap<String, Vorn::ConnectionPoint, LessThan<String>>;
extern template class ListMap<String, SyncExchangerAbstractFactory*, LessThan<String>>;
extern template class HashMap<String, Link<Vorn::DataPointTranslator>>;
#endif
