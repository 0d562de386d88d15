// Vorn::ConnectionFactory::Creator<Tfrom, Tto, Tmodifier>: the one creator class of every key of
// the connection factory. It only allocates (one tracked block per object) and constructs:
//
//   createConnection                      a TypedConnection<Tfrom, Tto, Tmodifier> ("Connection")
//   createConsolidatedConnections         TypedConsolidatedConnectionsFactory::createNew
//                                         ("TypedConsolidatedConnections")
//   createExchangerToExchangerConnection  a TypedExchangerToExchangerConnection<Tfrom>
//                                         ("ExchangerToExchangerConnection")
//   createConsolidatedExchangerToExchangerConnections
//                                         TypedConsolidatedExchangerToExchangerConnectionsFactory
//                                         ("TypedConsolidatedExchangerToExchangerConnection")
//
// Each answers null, constructing nothing, when no memory is left or when its arguments cannot
// make the object: a modifier that is not a Tmodifier (for a modifier with data; logged), an
// end that its type's policy refuses (a quantized point without valid quantizer data; logged), a
// destination list shorter than the source list, an exchanger-to-exchanger request whose first
// connection is not a single connection with both ends of type Tfrom (the copy takes that
// connection's two addresses; logged), or a source type without exchanger-to-exchanger forms.
// The factory reaches the two exchanger-to-exchanger operations only through the (T, T, Copy)
// keys; every creator whose source is a native type, or a vector or run of one, answers them
// with the forms of that type (TypedVectorConnections.h, TypedLargeArrayConnections.h).
//
// Also here: the factory's createCreator, through which registration enters the creators.
#pragma once

#include <new>

#include "exchange/connections/ConnectionFactory.h"
#include "exchange/connections/TypedConnection.h"
#include "exchange/connections/TypedConsolidatedConnections.h"
#include "exchange/connections/TypedLargeArrayConnections.h"
#include "exchange/connections/TypedVectorConnections.h"

namespace Vorn {

namespace Internal {

inline constexpr const char* kCreatorSourcePath = "Common/SimCoreLib/ConnectionFactory";

// Types whose creators build exchanger-to-exchanger copies: the native elements and their
// vectors and runs.
template <class T>
inline constexpr bool hasExchangerCopies = isNativeShape<T>;

// connection's two rebuilt ends into from and to when it is a single connection whose ends both
// have type; false, with one log line, otherwise.
bool rebuildCopyEnds(const Connection& connection, const Descriptor* type, ConnectionPoint& from, ConnectionPoint& to);
// The log line of a creator asked for an exchanger-to-exchanger copy of a type that has none.
void refuseExchangerCopy(const Descriptor* type);

}  // namespace Internal

template <class Tfrom, class Tto, class Tmodifier>
class ConnectionFactory::Creator : public ConnectionFactory::CreatorBase {
 public:
  typedef TypedConnection<Tfrom, Tto, Tmodifier> Single;

  ~Creator() override = default;

  Connection* createConnection(const ConnectionPoint& pointFrom, const ConnectionPoint& pointTo,
                               const Modifiers::Modifier& modifier, ConnectionGroup& group) override {
    typename Single::ModifierData modifierData{};
    if (!Internal::takeModifierData<Tmodifier>(modifier, modifierData)) return nullptr;
    if (!Internal::acceptsEnd<TypedConnectionPoint<Tfrom, Tmodifier>>(pointFrom) ||
        !Internal::acceptsEnd<TypedConnectionPoint<Tto, Tmodifier>>(pointTo)) {
      return nullptr;
    }
    void* const memory = createNew(sizeof(Single), 1, "Connection", Internal::kCreatorSourcePath, __LINE__);
    return memory != nullptr ? new (memory) Single(pointFrom, pointTo, modifierData, group) : nullptr;
  }

  Connection* createConsolidatedConnections(const List<ConnectionPoint>& pointsFrom,
                                            const List<ConnectionPoint>& pointsTo,
                                            const Modifiers::Modifier& modifier, ConnectionGroup& group) override {
    return TypedConsolidatedConnectionsFactory<Tfrom, Tto, Tmodifier>::createNew(pointsFrom, pointsTo, modifier, group);
  }

  // Sends in connection1's group and receives in connection2's; the addresses are connection1's.
  ExchangerToExchangerConnection* createExchangerToExchangerConnection(Connection& connection1,
                                                                       Connection& connection2) override {
    if constexpr (Internal::hasExchangerCopies<Tfrom>) {
      typedef TypedExchangerToExchangerConnection<Tfrom> Copy;
      // The memory first: rebuilding the ends needs memory as well.
      void* const memory =
          createNew(sizeof(Copy), 1, "ExchangerToExchangerConnection", Internal::kCreatorSourcePath, __LINE__);
      if (memory == nullptr) return nullptr;
      ConnectionPoint from;
      ConnectionPoint to;
      if (!Internal::rebuildCopyEnds(connection1, DescriptorHelper<Tfrom>::getDescriptor(), from, to)) {
        Memory::release(memory);
        return nullptr;
      }
      return new (memory) Copy(from, to, connection1.mGroup, connection2.mGroup);
    } else {
      Internal::refuseExchangerCopy(DescriptorHelper<Tfrom>::getDescriptor());
      return nullptr;
    }
  }

  ExchangerToExchangerConnection* createConsolidatedExchangerToExchangerConnections(
      const List<ExchangerToExchangerConnection*>& connections) override {
    if constexpr (Internal::hasExchangerCopies<Tfrom>) {
      return TypedConsolidatedExchangerToExchangerConnectionsFactory<Tfrom>::createNew(connections);
    } else {
      Internal::refuseExchangerCopy(DescriptorHelper<Tfrom>::getDescriptor());
      return nullptr;
    }
  }
};

template <class Type1, class Type2, class TModifier>
void ConnectionFactory::createCreator(const Descriptor* descriptor1, const Descriptor* descriptor2,
                                      const Descriptor* descriptorModifier) {
  typedef Creator<Type1, Type2, TModifier> Made;
  TypePairCreator* const pair = findPairWithout(descriptor1, descriptor2, descriptorModifier);
  if (pair == nullptr) return;
  void* const memory = allocateCreator(sizeof(Made));
  if (memory == nullptr) return;
  enterCreator(*pair, descriptorModifier, new (memory) Made());
}

}  // namespace Vorn
