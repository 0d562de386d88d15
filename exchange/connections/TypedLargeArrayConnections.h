// The large-array shape of the typed connections: a point of Vorn::LargeArray<T> is a run of
// count elements at the address of element 0, connected as a whole. Each form keeps the number
// of elements its transfer moves, fixed at construction: mDataCount in the single and the
// exchanger-to-exchanger forms, mListDataCount in each consolidated entry. The single and the
// consolidated forms of a triple share one static transfer over (pointers, extra data, modifier
// data, count); same-type None and Copy and the exchanger-to-exchanger copies move the bytes.
//
// The count of a pair is the smaller of its two points' counts (one warning when they differ),
// so that no step writes past the shorter destination or reads past the shorter source; an
// exchanger-to-exchanger copy takes the count of the connection it is made from. A count of 0
// or less moves nothing.
#pragma once

#include "exchange/connections/TypedConnectionShapes.h"
#include "exchange/connections/TypedConsolidatedConnections.h"

namespace Vorn {

// Single None and Scale (and any modifier with data).
template <class S, class D, class M>
class BaseTypedConnection<LargeArray<S>, LargeArray<D>, M, Connection> : public Connection {
 public:
  typedef TypedConnectionPoint<LargeArray<S>, M> PointFrom;
  typedef TypedConnectionPoint<LargeArray<D>, M> PointTo;
  typedef typename PointFrom::ExtraData ExtraDataFrom;
  typedef typename PointTo::ExtraData ExtraDataTo;
  typedef typename M::Data ModifierData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData& modifierData,
                      ConnectionGroup& group)
      : Connection(group),
        mDataFrom(from.instance.instance),
        mDataTo(to.instance.instance),
        mModifierData(modifierData),
        mDataCount(Internal::commonCount(from, to, "connection")) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraDataFrom);
    PointTo::retreiveExtraDataFromQueryResult(to, mExtraDataTo);
  }

  static void transfer(const void* from, const ExtraDataFrom& extraFrom, const ModifierData& modifierData, void* to,
                       const ExtraDataTo& extraTo, Integer count) {
    Internal::RunTransfer<S, D, M>::transfer(from, extraFrom, modifierData, to, extraTo, count);
  }

  ConnectionPoint rebuildDataPointFrom() const override {
    return Internal::rebuiltRange(PointFrom::rebuildDataPoint(mDataFrom, mExtraDataFrom), mDataCount);
  }
  ConnectionPoint rebuildDataPointTo() const override {
    return Internal::rebuiltRange(PointTo::rebuildDataPoint(mDataTo, mExtraDataTo), mDataCount);
  }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return M::rebuild(mModifierData); }
  void doTransfer() override { transfer(mDataFrom, mExtraDataFrom, mModifierData, mDataTo, mExtraDataTo, mDataCount); }

  void* mDataFrom;
  void* mDataTo;
  [[no_unique_address]] ExtraDataFrom mExtraDataFrom{};
  [[no_unique_address]] ExtraDataTo mExtraDataTo{};
  [[no_unique_address]] ModifierData mModifierData;
  Integer mDataCount;
};

// Single Copy.
template <class S, class D>
class BaseTypedConnection<LargeArray<S>, LargeArray<D>, Modifiers::Copy, BaseCopyConnection> : public BaseCopyConnection {
  static_assert(std::is_same_v<S, D>, "Copy joins ends of one type");

 public:
  typedef TypedConnectionPoint<LargeArray<S>, Modifiers::Copy> PointFrom;
  typedef typename PointFrom::ExtraData ExtraData;
  typedef NoType ModifierData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData&, ConnectionGroup& group)
      : BaseCopyConnection(group),
        mDataFrom(from.instance.instance),
        mDataTo(to.instance.instance),
        mDataCount(Internal::commonCount(from, to, "copy connection")) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraData);
  }

  static void transfer(const void* from, void* to, const ExtraData& extra, Integer count) {
    Internal::RunTransfer<S, S, Modifiers::Copy>::transfer(from, extra, NoType(), to, extra, count);
  }

  ConnectionPoint rebuildDataPointFrom() const override {
    return Internal::rebuiltRange(PointFrom::rebuildDataPoint(mDataFrom, mExtraData), mDataCount);
  }
  ConnectionPoint rebuildDataPointTo() const override {
    return Internal::rebuiltRange(PointFrom::rebuildDataPoint(mDataTo, mExtraData), mDataCount);
  }
  void doTransfer() override { transfer(mDataFrom, mDataTo, mExtraData, mDataCount); }

  void* mDataFrom;
  void* mDataTo;
  [[no_unique_address]] ExtraData mExtraData{};
  Integer mDataCount;
};

// The copy of a run from the receiver group's buffer into the sender group's; from and to are
// the rebuilt ends of a single connection, which carry its count.
template <class S, class D>
class BaseTypedConnection<LargeArray<S>, LargeArray<D>, Modifiers::Copy, ExchangerToExchangerConnection>
    : public ExchangerToExchangerConnection {
  static_assert(std::is_same_v<S, D>, "an exchanger-to-exchanger copy joins ends of one type");

 public:
  typedef TypedConnectionPoint<LargeArray<S>, Modifiers::Copy> PointFrom;
  typedef typename PointFrom::ExtraData ExtraData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, ConnectionGroup& sender,
                      ConnectionGroup& receiver)
      : ExchangerToExchangerConnection(sender, receiver),
        mDataFrom(from.instance.instance),
        mDataTo(to.instance.instance),
        mDataCount(from.numDataPoint) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraData);
  }

  static void transfer(const void* from, void* to, const ExtraData& extra, Integer count) {
    Internal::RunTransfer<S, S, Modifiers::Copy>::transfer(from, extra, NoType(), to, extra, count);
  }
  void doTransfer() override { transfer(mDataFrom, mDataTo, mExtraData, mDataCount); }

  void* mDataFrom;
  void* mDataTo;
  [[no_unique_address]] ExtraData mExtraData{};
  Integer mDataCount;
};

// Consolidated None and Scale: the object's one modifier data for every entry.
template <class S, class D, class M>
class BaseTypedConsolidatedConnections<LargeArray<S>, LargeArray<D>, M, Connection> : public Connection {
 public:
  typedef BaseTypedConnection<LargeArray<S>, LargeArray<D>, M, Connection> Single;
  typedef typename Single::ExtraDataFrom ExtraDataFrom;
  typedef typename Single::ExtraDataTo ExtraDataTo;
  typedef typename M::Data ModifierData;

  struct Data {
    void* mDataFrom;
    void* mDataTo;
    [[no_unique_address]] ExtraDataFrom mExtraDataFrom;
    [[no_unique_address]] ExtraDataTo mExtraDataTo;
    Integer mListDataCount;
  };
  static_assert(std::is_trivially_destructible_v<Data>, "entries are released with the block");

  BaseTypedConsolidatedConnections(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                                   const ModifierData& modifierData, ConnectionGroup& group, Integer entriesOffset)
      : Connection(group),
        mModifierData(modifierData),
        mDataCount(pointsFrom.getCount()),
        mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < mDataCount; ++i) {
      Data* const entry =
          new (mData + i) Data{pointsFrom[i].instance.instance, pointsTo[i].instance.instance, {}, {},
                               Internal::commonCount(pointsFrom[i], pointsTo[i], "consolidated connection")};
      Single::PointFrom::retreiveExtraDataFromQueryResult(pointsFrom[i], entry->mExtraDataFrom);
      Single::PointTo::retreiveExtraDataFromQueryResult(pointsTo[i], entry->mExtraDataTo);
    }
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return M::rebuild(mModifierData); }
  void doTransfer() override {
    const Integer count = mDataCount;
    const Data* const entries = mData;
    for (Integer i = 0; i < count; ++i) {
      Single::transfer(entries[i].mDataFrom, entries[i].mExtraDataFrom, mModifierData, entries[i].mDataTo,
                       entries[i].mExtraDataTo, entries[i].mListDataCount);
    }
  }

  [[no_unique_address]] ModifierData mModifierData;
  Integer mDataCount;
  Data* mData;
};

// The entry record and loop of the two consolidated copy forms.
template <class T>
struct ConsolidatedRunCopies {
  typedef TypedConnectionPoint<LargeArray<T>, Modifiers::Copy> PointFrom;
  typedef typename PointFrom::ExtraData ExtraData;

  struct Data {
    void* mDataFrom;
    void* mDataTo;
    [[no_unique_address]] ExtraData mExtraData;
    Integer mListDataCount;
  };
  static_assert(std::is_trivially_destructible_v<Data>, "entries are released with the block");

  static void transfer(const Data* entries, Integer count) {
    for (Integer i = 0; i < count; ++i) {
      Internal::RunTransfer<T, T, Modifiers::Copy>::transfer(entries[i].mDataFrom, entries[i].mExtraData, NoType(),
                                                             entries[i].mDataTo, entries[i].mExtraData,
                                                             entries[i].mListDataCount);
    }
  }
};

// Consolidated Copy.
template <class S, class D>
class BaseTypedConsolidatedConnections<LargeArray<S>, LargeArray<D>, Modifiers::Copy, BaseCopyConnection>
    : public BaseCopyConnection {
  static_assert(std::is_same_v<S, D>, "Copy joins ends of one type");

 public:
  typedef typename ConsolidatedRunCopies<S>::Data Data;
  typedef NoType ModifierData;

  BaseTypedConsolidatedConnections(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                                   const ModifierData&, ConnectionGroup& group, Integer entriesOffset)
      : BaseCopyConnection(group), mData(Internal::entriesBehind<Data>(this, entriesOffset)), mDataCount(pointsFrom.getCount()) {
    for (Integer i = 0; i < mDataCount; ++i) {
      Data* const entry =
          new (mData + i) Data{pointsFrom[i].instance.instance, pointsTo[i].instance.instance, {},
                               Internal::commonCount(pointsFrom[i], pointsTo[i], "consolidated copy connection")};
      ConsolidatedRunCopies<S>::PointFrom::retreiveExtraDataFromQueryResult(pointsFrom[i], entry->mExtraData);
    }
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  void doTransfer() override { ConsolidatedRunCopies<S>::transfer(mData, mDataCount); }

  Data* mData;
  Integer mDataCount;
};

// Consolidated exchanger-to-exchanger copies: entry i copies as connections[i], with its count.
template <class S, class D>
class BaseTypedConsolidatedConnections<LargeArray<S>, LargeArray<D>, Modifiers::Copy, ExchangerToExchangerConnection>
    : public ExchangerToExchangerConnection {
  static_assert(std::is_same_v<S, D>, "an exchanger-to-exchanger copy joins ends of one type");

 public:
  typedef typename ConsolidatedRunCopies<S>::Data Data;

  BaseTypedConsolidatedConnections(const List<ExchangerToExchangerConnection*>& connections, ConnectionGroup& sender,
                                   ConnectionGroup& receiver, Integer entriesOffset)
      : ExchangerToExchangerConnection(sender, receiver),
        mData(Internal::entriesBehind<Data>(this, entriesOffset)),
        mDataCount(connections.getCount()) {
    for (Integer i = 0; i < mDataCount; ++i) {
      const auto& copy = static_cast<const TypedExchangerToExchangerConnection<LargeArray<S>>&>(*connections[i]);
      new (mData + i) Data{copy.mDataFrom, copy.mDataTo, copy.mExtraData, copy.mDataCount};
    }
  }

  void doTransfer() override { ConsolidatedRunCopies<S>::transfer(mData, mDataCount); }

  Data* mData;
  Integer mDataCount;
};

}  // namespace Vorn
