#include "exchange/connections/ConnectionFactory.h"

#include <atomic>
#include <new>

#include "exchange/modifiers/Modifiers.h"
#include "framework/reflection/Descriptor.h"
#include "framework/system/Global.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace {

constexpr const char* kSourcePath = "Common/SimCoreLib/ConnectionFactory";

// The class name of a type, empty for none.
String nameOf(const Descriptor* descriptor) { return descriptor != nullptr ? descriptor->getClassName() : String(); }

// The value of key in map, inserting a new empty map (tagged tag) when absent; null when no
// memory is left (nothing inserted).
template <class Map, class Value>
Value* findOrCreate(Map& map, const Descriptor* key, const char* tag) {
  const typename Map::Iterator found = map.findItem(key);
  if (found != map.getEnd()) return found->value;
  void* const memory = createNew(sizeof(Value), 1, tag, kSourcePath, __LINE__);
  if (memory == nullptr) return nullptr;
  Value* const value = new (memory) Value();
  if (map.insertItem(key, value) == nullptr) {
    value->~Value();
    Memory::release(memory);
    return nullptr;
  }
  return value;
}

// Destroys and frees a map made by findOrCreate.
template <class Map>
void release(Map* map) {
  map->~Map();
  Memory::release(map);
}

}  // namespace

ConnectionFactory::~ConnectionFactory() {
  for (Integer s = 0; s < mTypeCreators.getCount(); ++s) {
    TypeCreator* const destinations = mTypeCreators.getValueAt(s);
    for (Integer d = 0; d < destinations->getCount(); ++d) {
      TypePairCreator* const modifiers = destinations->getValueAt(d);
      for (Integer m = 0; m < modifiers->getCount(); ++m) delete modifiers->getValueAt(m);
      release(modifiers);
    }
    release(destinations);
  }
}

ConnectionFactory* ConnectionFactory::getFactory() {
  static Global<ConnectionFactory> gConnectionFactory(String("GlobalConnectionFactory"));
  return gConnectionFactory.get();
}

void ConnectionFactory::registerAllDataTypes() {
  // A whole run walks some 650 keys and composes the names of every vector type: each manager
  // paid for it at its initialisation.
  static std::atomic<bool> whole{false};
  if (whole.load(std::memory_order_acquire)) return;
  if (ConnectionFactoryregisterAllDataTypes(*getFactory())) whole.store(true, std::memory_order_release);
}

ConnectionFactory::CreatorBase* ConnectionFactory::getCreator(const Descriptor* descriptor1,
                                                              const Descriptor* descriptor2,
                                                              const Descriptor* descriptorModifier) const {
  const auto source = mTypeCreators.findItem(descriptor1);
  if (source == mTypeCreators.getEnd() || source->value == nullptr) return nullptr;
  const TypeCreator& destinations = *source->value;
  const auto pair = destinations.findItem(descriptor2);
  if (pair == destinations.getEnd() || pair->value == nullptr) return nullptr;
  const TypePairCreator& modifiers = *pair->value;
  const auto creator = modifiers.findItem(descriptorModifier);
  return creator != modifiers.getEnd() ? creator->value : nullptr;
}

ConnectionFactory::TypeCreator* ConnectionFactory::createTypeCreator(const Descriptor* descriptor) {
  return findOrCreate<decltype(mTypeCreators), TypeCreator>(mTypeCreators, descriptor,
                                                              "ConnectionFactory Type Creator");
}

ConnectionFactory::TypePairCreator* ConnectionFactory::createTypePairCreator(const Descriptor* descriptor1,
                                                                             const Descriptor* descriptor2) {
  TypeCreator* const destinations = createTypeCreator(descriptor1);
  if (destinations == nullptr) return nullptr;
  return findOrCreate<TypeCreator, TypePairCreator>(*destinations, descriptor2, "ConnectionFactory Type Pair Creator");
}

ConnectionFactory::TypePairCreator* ConnectionFactory::findPairWithout(const Descriptor* descriptor1,
                                                                      const Descriptor* descriptor2,
                                                                      const Descriptor* descriptorModifier) {
  TypePairCreator* const pair = createTypePairCreator(descriptor1, descriptor2);
  if (pair == nullptr || pair->findItem(descriptorModifier) != pair->getEnd()) return nullptr;
  return pair;
}

bool ConnectionFactory::hasKey(const Descriptor* descriptor1, const Descriptor* descriptor2,
                               const Descriptor* descriptorModifier) const {
  const auto source = mTypeCreators.findItem(descriptor1);
  if (source == mTypeCreators.getEnd() || source->value == nullptr) return false;
  const auto pair = source->value->findItem(descriptor2);
  return pair != source->value->getEnd() && pair->value != nullptr &&
         pair->value->findItem(descriptorModifier) != pair->value->getEnd();
}

void* ConnectionFactory::allocateCreator(MemSize size) {
  return createNew(static_cast<unsigned>(size), 1, "ConnectionFactory Connection Creator", kSourcePath, __LINE__);
}

void ConnectionFactory::enterCreator(TypePairCreator& pair, const Descriptor* descriptorModifier, CreatorBase* creator) {
  if (pair.insertItem(descriptorModifier, creator) == nullptr) delete creator;
}

Connection* ConnectionFactory::createConnection(const ConnectionPoint& pointFrom, const ConnectionPoint& pointTo,
                                                const Modifiers::Modifier& modifier, ConnectionGroup& group) {
  const Descriptor* const from = pointFrom.instance.descriptor;
  const Descriptor* const to = pointTo.instance.descriptor;
  CreatorBase* const creator = getFactory()->getCreator(from, to, modifier.getDescriptor());
  if (creator == nullptr) {
    Log::error("Cannot create connection for %0 to %1 using %2", nameOf(from), nameOf(to),
               nameOf(modifier.getDescriptor()));
    return nullptr;
  }
  return creator->createConnection(pointFrom, pointTo, modifier, group);
}

Connection* ConnectionFactory::createConsolidatedConnections(const List<ConnectionPoint>& pointsFrom,
                                                             const List<ConnectionPoint>& pointsTo,
                                                             const Modifiers::Modifier& modifier,
                                                             ConnectionGroup& group) {
  // A creator reads both lists in step: an empty or shorter list would be read past its end.
  if (pointsFrom.isEmpty() || pointsTo.getCount() != pointsFrom.getCount()) {
    Log::error("Cannot create consolidated connection from %0 source points to %1 destination points",
               pointsFrom.getCount(), pointsTo.getCount());
    return nullptr;
  }
  const Descriptor* const from = pointsFrom[0].instance.descriptor;
  const Descriptor* const to = pointsTo[0].instance.descriptor;
  CreatorBase* const creator = getFactory()->getCreator(from, to, modifier.getDescriptor());
  if (creator == nullptr) {
    Log::error("Cannot create consolidated connection for %0 to %1 using %2", nameOf(from), nameOf(to),
               nameOf(modifier.getDescriptor()));
    return nullptr;
  }
  return creator->createConsolidatedConnections(pointsFrom, pointsTo, modifier, group);
}

ExchangerToExchangerConnection* ConnectionFactory::createExchangerToExchangerConnection(const ConnectionPoint& pointRef,
                                                                                        Connection& connection1,
                                                                                        Connection& connection2) {
  const Descriptor* const type = pointRef.instance.descriptor;
  CreatorBase* const creator = getFactory()->getCreator(type, type, Modifiers::Copy::getClassDescriptor());
  if (creator == nullptr) {
    Log::error("Cannot create exchanger to exchanger connection for %0", nameOf(type));
    return nullptr;
  }
  return creator->createExchangerToExchangerConnection(connection1, connection2);
}

ExchangerToExchangerConnection* ConnectionFactory::createConsolidatedExchangerToExchangerConnections(
    const List<ExchangerToExchangerConnection*>& connections) {
  if (connections.isEmpty()) {
    Log::error("Cannot create exchanger to exchanger connection for no connection");
    return nullptr;
  }
  const Descriptor* const type = connections[0]->getDataType();
  CreatorBase* const creator = getFactory()->getCreator(type, type, Modifiers::Copy::getClassDescriptor());
  if (creator == nullptr) {
    Log::error("Cannot create exchanger to exchanger connection for %0", nameOf(type));
    return nullptr;
  }
  return creator->createConsolidatedExchangerToExchangerConnections(connections);
}

}  // namespace Vorn
