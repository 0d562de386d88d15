// Vorn::ConnectionFactory: the process-wide table ("GlobalConnectionFactory") that maps the
// triple (source type, destination type, modifier class) to the creator of the typed
// connection of that triple, so that the generic code (groups, exchangers, blocks) connects two
// points without knowing their types. Three sorted maps keyed by descriptor address, each
// searched by binary search:
//   mTypeCreators      source type       -> TypeCreator
//   TypeCreator        destination type  -> TypePairCreator
//   TypePairCreator    modifier class    -> CreatorBase*
// Every type has one descriptor, so a key is the descriptor's address. The table is filled by
// the registration of all data types before the first connection is made and only read
// afterwards: lookups take no lock. The global factory, its maps and its creators live as long
// as the process.
#pragma once

#include "exchange/connections/Connection.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"

namespace Vorn {

class ConnectionFactory {
 public:
  // Builds the connections of one triple. A creator returns a new connection owned by the
  // caller (null when it cannot make one), whose ends have the triple's types; the two
  // consolidated operations accept lists of two or more entries of the triple's types and keep
  // their order.
  class CreatorBase {
   public:
    virtual ~CreatorBase() = default;
    // A new connection of group from pointFrom to pointTo.
    virtual Connection* createConnection(const ConnectionPoint& pointFrom, const ConnectionPoint& pointTo,
                                         const Modifiers::Modifier& modifier, ConnectionGroup& group) = 0;
    // One connection of group that moves element i of pointsFrom to element i of pointsTo.
    virtual Connection* createConsolidatedConnections(const List<ConnectionPoint>& pointsFrom,
                                                      const List<ConnectionPoint>& pointsTo,
                                                      const Modifiers::Modifier& modifier, ConnectionGroup& group) = 0;
    // The copy from connection1's source to its destination, sending in connection1's group and
    // receiving in connection2's.
    virtual ExchangerToExchangerConnection* createExchangerToExchangerConnection(Connection& connection1,
                                                                                 Connection& connection2) = 0;
    // One exchanger-to-exchanger connection doing the work of all.
    virtual ExchangerToExchangerConnection* createConsolidatedExchangerToExchangerConnections(
        const List<ExchangerToExchangerConnection*>& connections) = 0;
  };

  // The creator of one triple, stateless: one object per key serves every request
  // (ConnectionCreator.h).
  template <class Tfrom, class Tto, class Tmodifier>
  class Creator;

  typedef ListMap<const Descriptor*, CreatorBase*, LessThan<const Descriptor*>> TypePairCreator;
  typedef ListMap<const Descriptor*, TypePairCreator*, LessThan<const Descriptor*>> TypeCreator;

  ConnectionFactory() = default;
  // Frees the maps and the creators they hold (a creator belongs to its entry). The global
  // factory is never destroyed.
  ~ConnectionFactory();
  ConnectionFactory(const ConnectionFactory&) = delete;
  ConnectionFactory& operator=(const ConnectionFactory&) = delete;

  // The global factory, made empty on first use.
  static ConnectionFactory* getFactory();
  // Fills the global factory with the registration of all type pairs. Once a run has entered
  // every key, later calls (each manager's initialisation makes one) return at once: a run
  // would change nothing. A run that missed a key (no memory left) is repeated by the next call.
  static void registerAllDataTypes();

  // The creator of (source type, destination type, modifier class); null at the first level
  // that has no entry, or when the entry holds no creator.
  CreatorBase* getCreator(const Descriptor* descriptor1, const Descriptor* descriptor2,
                          const Descriptor* descriptorModifier) const;
  // The level-2 map of a source type, made empty when absent; null when no memory is left.
  TypeCreator* createTypeCreator(const Descriptor* descriptor);
  // The level-3 map of a pair, made empty (with its level-2 map) when absent; registration
  // stores each creator in it under the modifier's class descriptor. Null when no memory is left.
  TypePairCreator* createTypePairCreator(const Descriptor* descriptor1, const Descriptor* descriptor2);

  // The connection of the points' types and the modifier's class, made by its creator; null,
  // with the level-8 message "Cannot create connection for <from> to <to> using <modifier>"
  // (class names; a point without a type prints empty), when there is no creator.
  static Connection* createConnection(const ConnectionPoint& pointFrom, const ConnectionPoint& pointTo,
                                      const Modifiers::Modifier& modifier, ConnectionGroup& group);
  // The same for the types of the first points, with "Cannot create consolidated connection for
  // <from> to <to> using <modifier>". Null (logged) for empty lists and lists of different
  // lengths, which a creator would read past their ends.
  static Connection* createConsolidatedConnections(const List<ConnectionPoint>& pointsFrom,
                                                   const List<ConnectionPoint>& pointsTo,
                                                   const Modifiers::Modifier& modifier, ConnectionGroup& group);
  // The copy of pointRef's type (the creator of (type, type, Copy)); null with "Cannot create
  // exchanger to exchanger connection for <type>" when there is none.
  static ExchangerToExchangerConnection* createExchangerToExchangerConnection(const ConnectionPoint& pointRef,
                                                                              Connection& connection1,
                                                                              Connection& connection2);
  // The same for the data type of the first connection; null (logged) for an empty list.
  static ExchangerToExchangerConnection* createConsolidatedExchangerToExchangerConnections(
      const List<ExchangerToExchangerConnection*>& connections);

  ListMap<const Descriptor*, TypeCreator*, LessThan<const Descriptor*>> mTypeCreators;

 private:
  friend class ConnectionFactoryRegistrator;

  // Enters a new Creator<Type1, Type2, TModifier> under (descriptor1, descriptor2,
  // descriptorModifier) unless that key has an entry already, whatever creator it holds. When
  // no memory is left for the creator the key is not entered, so a later registration retries
  // (ConnectionCreator.h).
  template <class Type1, class Type2, class TModifier>
  void createCreator(const Descriptor* descriptor1, const Descriptor* descriptor2, const Descriptor* descriptorModifier);

  // The per-pair map of (descriptor1, descriptor2) when it has no entry for descriptorModifier
  // yet; null when it has one, or when no memory is left for the maps.
  TypePairCreator* findPairWithout(const Descriptor* descriptor1, const Descriptor* descriptor2,
                                   const Descriptor* descriptorModifier);
  // Whether (descriptor1, descriptor2, descriptorModifier) has an entry, whatever it holds.
  bool hasKey(const Descriptor* descriptor1, const Descriptor* descriptor2, const Descriptor* descriptorModifier) const;
  // A creator's memory ("ConnectionFactory Connection Creator"); null when none is left.
  static void* allocateCreator(MemSize size);
  // Enters creator under descriptorModifier in pair; the map owns it from here on, or it is
  // freed when the map cannot grow.
  static void enterCreator(TypePairCreator& pair, const Descriptor* descriptorModifier, CreatorBase* creator);
};

// Registers one creator for every supported (source, destination, modifier) triple on factory;
// a triple already present keeps its creator, so running it again changes nothing. Whether
// every triple has its key afterwards (false when a type or a creator could not be made).
bool ConnectionFactoryregisterAllDataTypes(ConnectionFactory& factory);

}  // namespace Vorn
