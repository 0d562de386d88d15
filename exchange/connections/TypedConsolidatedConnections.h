// Consolidated typed connections: the work of many single connections of one triple in one
// object, so that a group of many small transfers costs one virtual call per step. The object
// and its entries (one per merged connection, in list order) are one block: the entries lie
// behind the object, aligned for their record, and go with it when it is deleted.
//
//   BaseTypedConsolidatedConnections<S, D, M, Base>   the entries and the loop, in the three
//                                                     forms of BaseTypedConnection (Base
//                                                     Connection, BaseCopyConnection or
//                                                     ExchangerToExchangerConnection)
//   TypedConsolidatedConnections<S, D, M>             what the optimizer's creator makes
//   TypedConsolidatedConnectionsFactory<S, D, M>      its createNew
//   TypedConsolidatedExchangerToExchangerConnection<T>           and its factory: the
//   TypedConsolidatedExchangerToExchangerConnectionsFactory<T>   consolidated copies between two
//                                                                exchangers' buffers
//
// A step runs the single connection's element step on every entry in ascending order, each
// entry read and written before the next, with the object's one modifier data. Where that step
// only moves bytes (same-type None and Copy of a native type), the entries are runs instead: the
// pairs that continue the run before them at both ends are joined to it when it is built, and a
// step copies each run as one block, which reads and writes what the element steps would as long
// as a run's source and destination do not overlap (runs whose ends would overlap are not
// joined). A consolidated connection cannot be described by one point: its rebuilt ends are
// empty points.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "exchange/connections/TypedConnection.h"

namespace Vorn {

namespace Internal {

inline constexpr const char* kConsolidatedSourcePath = "Common/SimCoreLib/TypedConsolidatedConnections";
inline constexpr const char* kConsolidatedCopiesSourcePath =
    "Common/SimCoreLib/TypedConsolidatedExchangerToExchangerConnections";

// One tracked block for an object of objectSize followed by count entries of entrySize and
// entryAlignment; entriesOffset gets where the entries begin. Null (logged) for a negative count
// or a block too large, and when no memory is left.
void* allocateWithEntries(MemSize objectSize, MemSize entryAlignment, MemSize entrySize, Integer count, const char* tag,
                          const char* sourcePath, int line, Integer& entriesOffset);
// True when pointsTo holds a point for every point of pointsFrom; logged otherwise.
bool destinationsCoverSources(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo);
// True when the list is not empty and every member is a copy of type (isCopyOfType) with the
// first member's two groups; logged otherwise.
bool areExchangerCopiesOf(const List<ExchangerToExchangerConnection*>& connections, const Descriptor* type,
                          bool (*isCopyOfType)(const ExchangerToExchangerConnection*));

template <class Entry>
Entry* entriesBehind(void* object, Integer entriesOffset) {
  return reinterpret_cast<Entry*>(static_cast<unsigned char*>(object) + entriesOffset);
}

// Adjacent elements moved as one block of bytes.
struct ByteRun {
  void* mDataFrom;
  void* mDataTo;
  MemSize mByteCount;
};
static_assert(std::is_trivially_destructible_v<ByteRun>, "entries are released with the block");

// Adds the move of one element of elementSize bytes from `from` to `to` to runs[0, count): the
// last run takes it when the element lies right behind that run at both ends and the grown run's
// two ends stay apart; otherwise it opens runs[count] (the caller has room for it).
void appendToRuns(ByteRun* runs, Integer& count, void* from, void* to, MemSize elementSize);

// Runs of elementSize bytes: a run of one element is read whole before it is written, as the
// element step does (its ends may overlap in unaligned slots), without a call; longer runs, whose
// ends never overlap, go through memmove all the same.
template <MemSize elementSize>
inline void copyRuns(const ByteRun* runs, Integer count) {
  for (Integer i = 0; i < count; ++i) {
    if (runs[i].mByteCount == elementSize) {
      unsigned char element[elementSize];
      std::memcpy(element, runs[i].mDataFrom, elementSize);
      std::memcpy(runs[i].mDataTo, element, elementSize);
    } else {
      std::memmove(runs[i].mDataTo, runs[i].mDataFrom, runs[i].mByteCount);
    }
  }
}

}  // namespace Internal

// None, Scale and any modifier with data.
template <class S, class D, class M, class Base>
class BaseTypedConsolidatedConnections : public Base {
  static_assert(std::is_same_v<Base, Connection>, "a modifier connection derives from Connection");

 public:
  typedef TypedConnectionPoint<S, M> PointFrom;
  typedef TypedConnectionPoint<D, M> PointTo;
  typedef typename PointFrom::Data DataFrom;
  typedef typename PointTo::Data DataTo;
  typedef typename PointFrom::ExtraData ExtraDataFrom;
  typedef typename PointTo::ExtraData ExtraDataTo;
  typedef typename M::Data ModifierData;

  // Empty records before the address they go with take no room.
  struct Element {
    [[no_unique_address]] ExtraDataFrom mExtraDataFrom;
    void* mDataFrom;
    [[no_unique_address]] ExtraDataTo mExtraDataTo;
    void* mDataTo;
  };
  static_assert(std::is_trivially_destructible_v<Element>, "entries are released with the block");
  static constexpr bool kMovesRuns = Internal::movesBytes<S, D, M>;
  typedef std::conditional_t<kMovesRuns, Internal::ByteRun, Element> Data;

  // Entry i joins pointsFrom[i] to pointsTo[i] (runs: at most one entry per pair); pointsTo holds
  // at least as many points.
  BaseTypedConsolidatedConnections(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                                   const ModifierData& modifierData, ConnectionGroup& group, Integer entriesOffset)
      : Base(group), mModifierData(modifierData), mDataCount(0), mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < pointsFrom.getCount(); ++i) {
      void* const from = pointsFrom[i].instance.instance;
      void* const to = pointsTo[i].instance.instance;
      if constexpr (kMovesRuns) {
        Internal::appendToRuns(mData, mDataCount, from, to, sizeof(S));
      } else {
        Data* const entry = new (mData + mDataCount++) Data{{}, from, {}, to};
        PointFrom::retreiveExtraDataFromQueryResult(pointsFrom[i], entry->mExtraDataFrom);
        PointTo::retreiveExtraDataFromQueryResult(pointsTo[i], entry->mExtraDataTo);
      }
    }
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return M::rebuild(mModifierData); }
  void doTransfer() override {
    const Integer count = mDataCount;
    const Data* const entries = mData;
    if constexpr (kMovesRuns) {
      Internal::copyRuns<sizeof(S)>(entries, count);
    } else {
      for (Integer i = 0; i < count; ++i) {
        Internal::TypedTransfer<S, D, M>::transfer(entries[i].mDataFrom, entries[i].mExtraDataFrom, mModifierData,
                                                   entries[i].mDataTo, entries[i].mExtraDataTo);
      }
    }
  }

  [[no_unique_address]] ModifierData mModifierData;
  Integer mDataCount;  // entries in use: runs, or one per pair
  Data* mData;
};

// The entry record and loop of the two copy forms: runs where the copy only moves bytes.
template <class T>
struct ConsolidatedCopies {
  typedef TypedConnectionPoint<T, Modifiers::Copy> PointFrom;
  typedef typename PointFrom::ExtraData ExtraData;

  struct Element {
    [[no_unique_address]] ExtraData mExtraData;
    void* mDataFrom;
    void* mDataTo;
  };
  static_assert(std::is_trivially_destructible_v<Element>, "entries are released with the block");
  static constexpr bool kMovesRuns = Internal::movesBytes<T, T, Modifiers::Copy>;
  typedef std::conditional_t<kMovesRuns, Internal::ByteRun, Element> Data;

  // Adds the copy from `from` to `to` to entries[0, count).
  static void append(Data* entries, Integer& count, const ExtraData& extra, void* from, void* to) {
    if constexpr (kMovesRuns) {
      Internal::appendToRuns(entries, count, from, to, sizeof(T));
    } else {
      new (entries + count++) Data{extra, from, to};
    }
  }

  static void transfer(const Data* entries, Integer count) {
    if constexpr (kMovesRuns) {
      Internal::copyRuns<sizeof(T)>(entries, count);
    } else {
      for (Integer i = 0; i < count; ++i) {
        Internal::TypedTransfer<T, T, Modifiers::Copy>::transfer(entries[i].mDataFrom, entries[i].mExtraData, NoType(),
                                                                 entries[i].mDataTo, entries[i].mExtraData);
      }
    }
  }
};

template <class S, class D>
class BaseTypedConsolidatedConnections<S, D, Modifiers::Copy, BaseCopyConnection> : public BaseCopyConnection {
  static_assert(std::is_same_v<S, D>, "Copy joins ends of one type");

 public:
  typedef typename ConsolidatedCopies<S>::PointFrom PointFrom;
  typedef typename ConsolidatedCopies<S>::ExtraData ExtraData;
  typedef typename ConsolidatedCopies<S>::Data Data;
  typedef NoType ModifierData;

  BaseTypedConsolidatedConnections(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                                   const ModifierData&, ConnectionGroup& group, Integer entriesOffset)
      : BaseCopyConnection(group), mDataCount(0), mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < pointsFrom.getCount(); ++i) {
      ExtraData extra{};
      PointFrom::retreiveExtraDataFromQueryResult(pointsFrom[i], extra);
      ConsolidatedCopies<S>::append(mData, mDataCount, extra, pointsFrom[i].instance.instance,
                                    pointsTo[i].instance.instance);
    }
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  void doTransfer() override { ConsolidatedCopies<S>::transfer(mData, mDataCount); }

  Integer mDataCount;  // entries in use
  Data* mData;
};

template <class T>
class TypedExchangerToExchangerConnection;

template <class S, class D>
class BaseTypedConsolidatedConnections<S, D, Modifiers::Copy, ExchangerToExchangerConnection>
    : public ExchangerToExchangerConnection {
  static_assert(std::is_same_v<S, D>, "an exchanger-to-exchanger copy joins ends of one type");

 public:
  typedef typename ConsolidatedCopies<S>::Data Data;

  // Entry i copies as connections[i], a TypedExchangerToExchangerConnection<S>; sender and
  // receiver count this connection from here on.
  BaseTypedConsolidatedConnections(const List<ExchangerToExchangerConnection*>& connections, ConnectionGroup& sender,
                                   ConnectionGroup& receiver, Integer entriesOffset)
      : ExchangerToExchangerConnection(sender, receiver),
        mDataCount(0),
        mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < connections.getCount(); ++i) {
      const auto& copy = static_cast<const TypedExchangerToExchangerConnection<S>&>(*connections[i]);
      ConsolidatedCopies<S>::append(mData, mDataCount, copy.mExtraData, copy.mDataFrom, copy.mDataTo);
    }
  }

  void doTransfer() override { ConsolidatedCopies<S>::transfer(mData, mDataCount); }

  Integer mDataCount;  // entries in use
  Data* mData;
};

template <class S, class D, class M>
class TypedConsolidatedConnections
    : public BaseTypedConsolidatedConnections<S, D, M, typename Internal::ConnectionBaseOf<M>::type> {
 public:
  typedef BaseTypedConsolidatedConnections<S, D, M, typename Internal::ConnectionBaseOf<M>::type> BaseType;
  using BaseType::BaseType;
  ~TypedConsolidatedConnections() override = default;
};

template <class S, class D, class M>
struct TypedConsolidatedConnectionsFactory {
  typedef TypedConsolidatedConnections<S, D, M> Made;

  // One connection over the pairs (pointsFrom[i], pointsTo[i]) in list order, with the data of
  // modifier (viewed as M); null when pointsTo is shorter than pointsFrom, when modifier is not
  // an M, when an end's policy refuses its point, or when no memory is left. Lists of no points make a connection that does nothing.
  static Connection* createNew(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                               const Modifiers::Modifier& modifier, ConnectionGroup& group);
};

template <class S, class D, class M>
Connection* TypedConsolidatedConnectionsFactory<S, D, M>::createNew(const List<ConnectionPoint>& pointsFrom,
                                                                  const List<ConnectionPoint>& pointsTo,
                                                                  const Modifiers::Modifier& modifier,
                                                                  ConnectionGroup& group) {
  typename Made::ModifierData modifierData{};
  if (!Internal::destinationsCoverSources(pointsFrom, pointsTo) || !Internal::takeModifierData<M>(modifier, modifierData) ||
      !Internal::acceptsEnds<TypedConnectionPoint<S, M>>(pointsFrom) || !Internal::acceptsEnds<TypedConnectionPoint<D, M>>(pointsTo)) {
    return nullptr;
  }
  Integer entriesOffset = 0;
  void* const memory = Internal::allocateWithEntries(sizeof(Made), alignof(typename Made::Data), sizeof(typename Made::Data),
                                                     pointsFrom.getCount(), "TypedConsolidatedConnections",
                                                     Internal::kConsolidatedSourcePath, __LINE__, entriesOffset);
  return memory != nullptr ? new (memory) Made(pointsFrom, pointsTo, modifierData, group, entriesOffset) : nullptr;
}

template <class T>
class TypedConsolidatedExchangerToExchangerConnection
    : public BaseTypedConsolidatedConnections<T, T, Modifiers::Copy, ExchangerToExchangerConnection> {
 public:
  typedef BaseTypedConsolidatedConnections<T, T, Modifiers::Copy, ExchangerToExchangerConnection> BaseType;

  // The groups are those of the first connection, which all share.
  TypedConsolidatedExchangerToExchangerConnection(const List<ExchangerToExchangerConnection*>& connections,
                                                  Integer entriesOffset)
      : BaseType(connections, connections[0]->mGroupSender, connections[0]->mGroupReceiver, entriesOffset) {}
  ~TypedConsolidatedExchangerToExchangerConnection() override = default;

  const Descriptor* getDataType() const override { return DescriptorHelper<T>::getDescriptor(); }
};

template <class T>
struct TypedConsolidatedExchangerToExchangerConnectionsFactory {
  typedef TypedConsolidatedExchangerToExchangerConnection<T> Made;

  // One copy doing the work of connections, single copies of T sharing their two groups; null
  // (logged) for an empty list or another member, and when no memory is left.
  static ExchangerToExchangerConnection* createNew(const List<ExchangerToExchangerConnection*>& connections) {
    if (!Internal::areExchangerCopiesOf(connections, DescriptorHelper<T>::getDescriptor(), &isCopyOfT)) return nullptr;
    Integer entriesOffset = 0;
    void* const memory = Internal::allocateWithEntries(
        sizeof(Made), alignof(typename Made::Data), sizeof(typename Made::Data), connections.getCount(),
        "TypedConsolidatedExchangerToExchangerConnection", Internal::kConsolidatedCopiesSourcePath, __LINE__,
        entriesOffset);
    return memory != nullptr ? new (memory) Made(connections, entriesOffset) : nullptr;
  }

 private:
  static bool isCopyOfT(const ExchangerToExchangerConnection* connection) {
    return dynamic_cast<const TypedExchangerToExchangerConnection<T>*>(connection) != nullptr;
  }
};

}  // namespace Vorn
