// The single typed connections: one element moved from a source to a destination per step, by
// the element step of its (source type, destination type, modifier) triple (TypedTransfer.h).
//
//   BaseCopyConnection                       rebuildModifier of every Copy connection
//   BaseTypedConnection<S, D, M, Base>       the fields and operations, in three forms:
//     Base = Connection                      None and Scale: both addresses, both ends' extra
//                                            data, the modifier's data
//     Base = BaseCopyConnection (M = Copy)   both addresses and the source end's extra data
//     Base = ExchangerToExchangerConnection  the copy from one exchanger's buffer into
//            (M = Copy)                      another's; it counts itself in both groups
//   TypedConnection<S, D, M>                 what a creator makes
//   TypedExchangerToExchangerConnection<T>   the exchanger-to-exchanger copy of one T
//
// A connection keeps, from its construction on, everything a step needs: the two addresses
// (borrowed from the data points and buffers, never freed or moved), the ends' extra data and a
// copy of the modifier's data. A step touches no point, descriptor or modifier object: it
// allocates nothing, takes no lock and cannot fail. A later change of the modifier object does
// not reach the connection. The addresses are kept untyped because exchanged-data slots need not
// be aligned for their type; the elements are reached through memcpy only.
//
// Connections are allocated by the creators (ConnectionCreator.h) through the tracked allocator
// and freed by the deleting destructor through the base's operator delete.
#pragma once

#include "exchange/connections/Connection.h"
#include "exchange/connections/TypedTransfer.h"

namespace Vorn {

class BaseCopyConnection : public Connection {
 public:
  using Connection::Connection;
  // A new Copy modifier: a copy has no parameter.
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override;
};

namespace Internal {

template <class M>
struct ConnectionBaseOf {
  typedef Connection type;
};
template <>
struct ConnectionBaseOf<Modifiers::Copy> {
  typedef BaseCopyConnection type;
};

// The rebuilt end: the query result as a point of its own type, translated over nothing.
inline ConnectionPoint rebuiltPoint(const DataPoint::QueryResult& result) { return ConnectionPoint(result, false, 0, 0); }

// modifier viewed as an instance of type (getAsClass); null, with one log line, when it is of
// another class.
const Modifiers::Modifier* viewModifier(const Modifiers::Modifier& modifier, const Descriptor* type);

// The data of modifier viewed as an M; false (logged) when it is of another class. A modifier
// without data (None, Copy) is not looked at.
template <class M>
bool takeModifierData(const Modifiers::Modifier& modifier, typename M::Data& data) {
  if constexpr (std::is_same_v<typename M::Data, NoType>) {
    return true;
  } else {
    const Modifiers::Modifier* const viewed = viewModifier(modifier, M::getClassDescriptor());
    if (viewed == nullptr) return false;
    static_cast<const M*>(viewed)->getModifierData(data);
    return true;
  }
}

}  // namespace Internal

// None, Scale and any modifier with data.
template <class S, class D, class M, class Base>
class BaseTypedConnection : public Base {
  static_assert(std::is_same_v<Base, Connection>, "a modifier connection derives from Connection");

 public:
  typedef TypedConnectionPoint<S, M> PointFrom;
  typedef TypedConnectionPoint<D, M> PointTo;
  typedef typename PointFrom::Data DataFrom;
  typedef typename PointTo::Data DataTo;
  typedef typename PointFrom::ExtraData ExtraDataFrom;
  typedef typename PointTo::ExtraData ExtraDataTo;
  typedef typename M::Data ModifierData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData& modifierData,
                      ConnectionGroup& group)
      : Base(group), mModifierData(modifierData), mDataFrom(from.instance.instance), mDataTo(to.instance.instance) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraDataFrom);
    PointTo::retreiveExtraDataFromQueryResult(to, mExtraDataTo);
  }

  static void transfer(const void* from, const ExtraDataFrom& extraFrom, const ModifierData& modifierData, void* to,
                       const ExtraDataTo& extraTo) {
    Internal::TypedTransfer<S, D, M>::transfer(from, extraFrom, modifierData, to, extraTo);
  }

  ConnectionPoint rebuildDataPointFrom() const override {
    return Internal::rebuiltPoint(PointFrom::rebuildDataPoint(mDataFrom, mExtraDataFrom));
  }
  ConnectionPoint rebuildDataPointTo() const override {
    return Internal::rebuiltPoint(PointTo::rebuildDataPoint(mDataTo, mExtraDataTo));
  }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return M::rebuild(mModifierData); }
  void doTransfer() override { transfer(mDataFrom, mExtraDataFrom, mModifierData, mDataTo, mExtraDataTo); }

  // Empty records first, each before the address it goes with: so they take no room.
  [[no_unique_address]] ModifierData mModifierData;
  [[no_unique_address]] ExtraDataFrom mExtraDataFrom;
  void* mDataFrom;
  [[no_unique_address]] ExtraDataTo mExtraDataTo;
  void* mDataTo;
};

// Copy between two ends of one type: the source end's extra data serves both.
template <class S, class D>
class BaseTypedConnection<S, D, Modifiers::Copy, BaseCopyConnection> : public BaseCopyConnection {
  static_assert(std::is_same_v<S, D>, "Copy joins ends of one type");

 public:
  typedef TypedConnectionPoint<S, Modifiers::Copy> PointFrom;
  typedef PointFrom PointTo;
  typedef typename PointFrom::Data DataFrom;
  typedef DataFrom DataTo;
  typedef typename PointFrom::ExtraData ExtraData;
  typedef ExtraData ExtraDataFrom;
  typedef ExtraData ExtraDataTo;
  typedef NoType ModifierData;

  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, const ModifierData&, ConnectionGroup& group)
      : BaseCopyConnection(group), mDataFrom(from.instance.instance), mDataTo(to.instance.instance) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraData);
  }

  static void transfer(const void* from, void* to, const ExtraData& extra) {
    Internal::TypedTransfer<S, S, Modifiers::Copy>::transfer(from, extra, NoType(), to, extra);
  }

  ConnectionPoint rebuildDataPointFrom() const override {
    return Internal::rebuiltPoint(PointFrom::rebuildDataPoint(mDataFrom, mExtraData));
  }
  ConnectionPoint rebuildDataPointTo() const override {
    return Internal::rebuiltPoint(PointTo::rebuildDataPoint(mDataTo, mExtraData));
  }
  void doTransfer() override { transfer(mDataFrom, mDataTo, mExtraData); }

  [[no_unique_address]] ExtraData mExtraData;
  void* mDataFrom;
  void* mDataTo;
};

// The copy from the receiver group's buffer (mDataFrom) into the sender group's (mDataTo).
template <class S, class D>
class BaseTypedConnection<S, D, Modifiers::Copy, ExchangerToExchangerConnection> : public ExchangerToExchangerConnection {
  static_assert(std::is_same_v<S, D>, "an exchanger-to-exchanger copy joins ends of one type");

 public:
  typedef TypedConnectionPoint<S, Modifiers::Copy> PointFrom;
  typedef typename PointFrom::ExtraData ExtraData;

  // from and to are the ends of a single connection of S (its rebuilt points); sender and
  // receiver count this connection from here on.
  BaseTypedConnection(const ConnectionPoint& from, const ConnectionPoint& to, ConnectionGroup& sender,
                      ConnectionGroup& receiver)
      : ExchangerToExchangerConnection(sender, receiver), mDataFrom(from.instance.instance), mDataTo(to.instance.instance) {
    PointFrom::retreiveExtraDataFromQueryResult(from, mExtraData);
  }

  static void transfer(const void* from, void* to, const ExtraData& extra) {
    Internal::TypedTransfer<S, S, Modifiers::Copy>::transfer(from, extra, NoType(), to, extra);
  }

  void doTransfer() override { transfer(mDataFrom, mDataTo, mExtraData); }

  [[no_unique_address]] ExtraData mExtraData;
  void* mDataFrom;
  void* mDataTo;
};

template <class S, class D, class M>
class TypedConnection : public BaseTypedConnection<S, D, M, typename Internal::ConnectionBaseOf<M>::type> {
 public:
  typedef BaseTypedConnection<S, D, M, typename Internal::ConnectionBaseOf<M>::type> BaseType;
  using BaseType::BaseType;
  ~TypedConnection() override = default;
};

template <class T>
class TypedExchangerToExchangerConnection
    : public BaseTypedConnection<T, T, Modifiers::Copy, ExchangerToExchangerConnection> {
 public:
  typedef BaseTypedConnection<T, T, Modifiers::Copy, ExchangerToExchangerConnection> BaseType;
  using BaseType::BaseType;
  ~TypedExchangerToExchangerConnection() override = default;

  const Descriptor* getDataType() const override { return DescriptorHelper<T>::getDescriptor(); }
};

}  // namespace Vorn
