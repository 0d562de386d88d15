// The vector shape of the typed connections: a point of Vector<T, N> (N = 2 to 4) is connected
// as a whole, one record (Internal::ConnectionVectorData) per pair of vectors, moved by
// Internal::VectorSetter: one byte copy of the N elements for same-type None and Copy and for
// the exchanger-to-exchanger copies, the element rule on each element in ascending order
// otherwise. N is part of the type: no element count is read in a step.
//
// The single, consolidated and exchanger-to-exchanger forms are those of the scalar shape
// (TypedConnection.h, TypedConsolidatedConnections.h) with a record in place of the two
// addresses; a single connection's rebuilt ends are Vector<T, N> points at element 0, a
// consolidated connection's are empty.
#pragma once

#include "exchange/connections/TypedConnectionShapes.h"
#include "exchange/connections/TypedConsolidatedConnections.h"

namespace Vorn {

// Single None and Scale (and any modifier with data).
template <class S, class D, int N, class M>
class BaseTypedConnection<Vector<S, N>, Vector<D, N>, M, Connection> : public Connection {
 public:
  typedef Internal::ConnectionVectorData<S, D, N, M, Connection> Record;
  typedef typename M::Data ModifierData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData& modifierData,
                      ConnectionGroup& group)
      : Connection(group), mData(from, to, modifierData) {}

  static void transfer(const Record& record) { Internal::VectorSetter<S, D, N, M>::transfer(record, record.mModifierData); }

  ConnectionPoint rebuildDataPointFrom() const override {
    return Internal::rebuiltRange(Record::PointFrom::rebuildDataPoint(mData.mDataFrom, mData.mExtraDataFrom), N);
  }
  ConnectionPoint rebuildDataPointTo() const override {
    return Internal::rebuiltRange(Record::PointTo::rebuildDataPoint(mData.mDataTo, mData.mExtraDataTo), N);
  }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return M::rebuild(mData.mModifierData); }
  void doTransfer() override { transfer(mData); }

  Record mData;
};

// Single Copy.
template <class S, class D, int N>
class BaseTypedConnection<Vector<S, N>, Vector<D, N>, Modifiers::Copy, BaseCopyConnection> : public BaseCopyConnection {
 public:
  typedef Internal::ConnectionVectorData<S, D, N, Modifiers::Copy, BaseCopyConnection> Record;
  typedef NoType ModifierData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData&, ConnectionGroup& group)
      : BaseCopyConnection(group), mData(from, to) {}

  static void transfer(const Record& record) { Internal::VectorSetter<S, S, N, Modifiers::Copy>::copy(record); }

  ConnectionPoint rebuildDataPointFrom() const override {
    return Internal::rebuiltRange(Record::PointFrom::rebuildDataPoint(mData.mDataFrom, mData.mExtraData), N);
  }
  ConnectionPoint rebuildDataPointTo() const override {
    return Internal::rebuiltRange(Record::PointFrom::rebuildDataPoint(mData.mDataTo, mData.mExtraData), N);
  }
  void doTransfer() override { transfer(mData); }

  Record mData;
};

// The copy of a vector from the receiver group's buffer into the sender group's.
template <class S, class D, int N>
class BaseTypedConnection<Vector<S, N>, Vector<D, N>, Modifiers::Copy, ExchangerToExchangerConnection>
    : public ExchangerToExchangerConnection {
 public:
  typedef Internal::ConnectionVectorData<S, D, N, Modifiers::Copy, ExchangerToExchangerConnection> Record;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, ConnectionGroup& sender,
                      ConnectionGroup& receiver)
      : ExchangerToExchangerConnection(sender, receiver), mData(from, to) {}

  static void transfer(const Record& record) { Internal::VectorSetter<S, S, N, Modifiers::Copy>::copy(record); }
  void doTransfer() override { transfer(mData); }

  Record mData;
};

// Consolidated None and Scale: one modifier data for the object, copied into every record.
template <class S, class D, int N, class M>
class BaseTypedConsolidatedConnections<Vector<S, N>, Vector<D, N>, M, Connection> : public Connection {
 public:
  typedef Internal::ConnectionVectorData<S, D, N, M, Connection> Data;
  typedef typename M::Data ModifierData;
  static_assert(std::is_trivially_destructible_v<Data>, "entries are released with the block");

  BaseTypedConsolidatedConnections(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                                   const ModifierData& modifierData, ConnectionGroup& group, Integer entriesOffset)
      : Connection(group),
        mModifierData(modifierData),
        mDataCount(pointsFrom.getCount()),
        mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < mDataCount; ++i) new (mData + i) Data(pointsFrom[i], pointsTo[i], modifierData);
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return M::rebuild(mModifierData); }
  void doTransfer() override {
    const Integer count = mDataCount;
    const Data* const entries = mData;
    for (Integer i = 0; i < count; ++i) Internal::VectorSetter<S, D, N, M>::transfer(entries[i], mModifierData);
  }

  [[no_unique_address]] ModifierData mModifierData;
  Integer mDataCount;
  Data* mData;
};

// Consolidated Copy.
template <class S, class D, int N>
class BaseTypedConsolidatedConnections<Vector<S, N>, Vector<D, N>, Modifiers::Copy, BaseCopyConnection>
    : public BaseCopyConnection {
 public:
  typedef Internal::ConnectionVectorData<S, D, N, Modifiers::Copy, BaseCopyConnection> Data;
  typedef NoType ModifierData;
  static_assert(std::is_trivially_destructible_v<Data>, "entries are released with the block");

  BaseTypedConsolidatedConnections(const List<ConnectionPoint>& pointsFrom, const List<ConnectionPoint>& pointsTo,
                                   const ModifierData&, ConnectionGroup& group, Integer entriesOffset)
      : BaseCopyConnection(group), mDataCount(pointsFrom.getCount()), mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < mDataCount; ++i) new (mData + i) Data(pointsFrom[i], pointsTo[i]);
  }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  void doTransfer() override {
    for (Integer i = 0; i < mDataCount; ++i) Internal::VectorSetter<S, S, N, Modifiers::Copy>::copy(mData[i]);
  }

  Integer mDataCount;
  Data* mData;
};

// Consolidated exchanger-to-exchanger copies: entry i is the record of connections[i].
template <class S, class D, int N>
class BaseTypedConsolidatedConnections<Vector<S, N>, Vector<D, N>, Modifiers::Copy, ExchangerToExchangerConnection>
    : public ExchangerToExchangerConnection {
 public:
  typedef Internal::ConnectionVectorData<S, D, N, Modifiers::Copy, ExchangerToExchangerConnection> Data;
  static_assert(std::is_trivially_destructible_v<Data>, "entries are released with the block");

  BaseTypedConsolidatedConnections(const List<ExchangerToExchangerConnection*>& connections, ConnectionGroup& sender,
                                   ConnectionGroup& receiver, Integer entriesOffset)
      : ExchangerToExchangerConnection(sender, receiver),
        mDataCount(connections.getCount()),
        mData(Internal::entriesBehind<Data>(this, entriesOffset)) {
    for (Integer i = 0; i < mDataCount; ++i) {
      new (mData + i) Data(static_cast<const TypedExchangerToExchangerConnection<Vector<S, N>>&>(*connections[i]).mData);
    }
  }

  void doTransfer() override {
    for (Integer i = 0; i < mDataCount; ++i) Internal::VectorSetter<S, S, N, Modifiers::Copy>::copy(mData[i]);
  }

  Integer mDataCount;
  Data* mData;
};

}  // namespace Vorn
