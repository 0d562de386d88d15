// Placeholder until the typed connections are built: the registration of all data types with the
// few creators that the exchange core needs first, under the keys the full registration uses:
//
//   F64 -> F64   None, Copy, Scale      F32 -> F64   None      F64 -> F32   None
//
// each as a single and a consolidated connection, and the F64 copy between two exchangers'
// buffers (the (F64, F64, Copy) creator), single and consolidated. The connections keep the
// creators' contract: None converts to the destination type, Copy copies, Scale multiplies by
// the factor in the source type; a single connection rebuilds its ends and its modifier, a
// consolidated one its modifier (its ends are the empty point). The typed connections replace
// this file.
#include <cstring>
#include <new>
#include <type_traits>

#include "exchange/connections/ConnectionFactory.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "numeric/Conversions.h"
#include "numeric/NumericTypes.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace {

constexpr const char* kSourcePath = "Common/SimCoreLib/ConnectionTypes";

// Data pages pack their slots without alignment: elements are moved as bytes.
template <class T>
T load(const void* address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

template <class T>
void store(void* address, T value) {
  std::memcpy(address, &value, sizeof value);
}

template <class D, class S>
D convert(S value) {
  if constexpr (std::is_same_v<S, F64> && std::is_same_v<D, F32>) {
    return VornNumeric::Conversions::toF32(value);
  } else {
    return static_cast<D>(value);
  }
}

// What one element becomes under the modifier M: None and Copy take no parameter, Scale its
// factor, applied in the source type before the conversion.
template <class M>
struct Rule {
  static bool take(const Modifiers::Modifier&, F64&) { return true; }
  static SharedPtr<Modifiers::Modifier> rebuild(F64) { return M::rebuild(NoType()); }
  template <class S, class D>
  static void transfer(const void* from, void* to, F64) {
    store<D>(to, convert<D>(load<S>(from)));
  }
};

template <>
struct Rule<Modifiers::Scale> {
  static bool take(const Modifiers::Modifier& modifier, F64& factor) {
    const PolymorphicClass* const scale = modifier.getAsClass(Modifiers::Scale::getClassDescriptor());
    if (scale == nullptr) return false;
    factor = static_cast<const Modifiers::Scale*>(scale)->factor;
    return true;
  }
  static SharedPtr<Modifiers::Modifier> rebuild(F64 factor) { return Modifiers::Scale::rebuild({factor}); }
  template <class S, class D>
  static void transfer(const void* from, void* to, F64 factor) {
    store<D>(to, convert<D>(convert<S>(static_cast<F64>(load<S>(from)) * factor)));
  }
};

// The ends of a single connection, so that an exchanger-to-exchanger copy can take them.
class SingleEnds {
 public:
  SingleEnds(void* from, void* to, const Descriptor* sourceType) : mDataFrom(from), mDataTo(to), mSourceType(sourceType) {}
  virtual ~SingleEnds() = default;

  void* mDataFrom;
  void* mDataTo;
  const Descriptor* mSourceType;
};

ConnectionPoint pointOf(void* address, const Descriptor* type) {
  const DataPoint::QueryResult result(Instance(address, address != nullptr ? type : nullptr), nullptr,
                                      SharedPtr<DataPoint::ExtraData>(), 1);
  return ConnectionPoint(result, false, 0, 0);
}

template <class S, class D, class M>
class SingleConnection : public Connection, public SingleEnds {
 public:
  SingleConnection(const ConnectionPoint& from, const ConnectionPoint& to, F64 factor, ConnectionGroup& group)
      : Connection(group),
        SingleEnds(from.instance.instance, to.instance.instance, DescriptorHelper<S>::getDescriptor()),
        mFactor(factor) {}

  ConnectionPoint rebuildDataPointFrom() const override { return pointOf(mDataFrom, DescriptorHelper<S>::getDescriptor()); }
  ConnectionPoint rebuildDataPointTo() const override { return pointOf(mDataTo, DescriptorHelper<D>::getDescriptor()); }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return Rule<M>::rebuild(mFactor); }
  void doTransfer() override { Rule<M>::template transfer<S, D>(mDataFrom, mDataTo, mFactor); }

  F64 mFactor;
};

struct AddressPair {
  void* from;
  void* to;
};

// The pairs lie behind the object, in its allocation.
template <class S, class D, class M>
class ConsolidatedConnection : public Connection {
 public:
  ConsolidatedConnection(const List<ConnectionPoint>& from, const List<ConnectionPoint>& to, F64 factor,
                         ConnectionGroup& group)
      : Connection(group), mCount(from.getCount()), mPairs(reinterpret_cast<AddressPair*>(this + 1)), mFactor(factor) {
    for (Integer i = 0; i < mCount; ++i) new (mPairs + i) AddressPair{from[i].instance.instance, to[i].instance.instance};
  }

  static size_t sizeFor(Integer count) { return sizeof(ConsolidatedConnection) + sizeof(AddressPair) * count; }

  ConnectionPoint rebuildDataPointFrom() const override { return ConnectionPoint(); }
  ConnectionPoint rebuildDataPointTo() const override { return ConnectionPoint(); }
  SharedPtr<Modifiers::Modifier> rebuildModifier() const override { return Rule<M>::rebuild(mFactor); }
  void doTransfer() override {
    const AddressPair* const end = mPairs + mCount;
    for (const AddressPair* pair = mPairs; pair != end; ++pair) {
      Rule<M>::template transfer<S, D>(pair->from, pair->to, mFactor);
    }
  }

  Integer mCount;
  AddressPair* mPairs;
  F64 mFactor;
};

template <class T>
class ExchangerCopy : public ExchangerToExchangerConnection {
 public:
  ExchangerCopy(const SingleEnds& ends, ConnectionGroup& sender, ConnectionGroup& receiver)
      : ExchangerToExchangerConnection(sender, receiver), mDataFrom(ends.mDataFrom), mDataTo(ends.mDataTo) {}

  const Descriptor* getDataType() const override { return DescriptorHelper<T>::getDescriptor(); }
  void doTransfer() override { std::memcpy(mDataTo, mDataFrom, sizeof(T)); }

  void* mDataFrom;
  void* mDataTo;
};

template <class T>
class ConsolidatedExchangerCopy : public ExchangerToExchangerConnection {
 public:
  explicit ConsolidatedExchangerCopy(const List<ExchangerToExchangerConnection*>& connections)
      : ExchangerToExchangerConnection(connections[0]->mGroupSender, connections[0]->mGroupReceiver),
        mCount(connections.getCount()),
        mPairs(reinterpret_cast<AddressPair*>(this + 1)) {
    for (Integer i = 0; i < mCount; ++i) {
      const ExchangerCopy<T>& copy = static_cast<const ExchangerCopy<T>&>(*connections[i]);
      new (mPairs + i) AddressPair{copy.mDataFrom, copy.mDataTo};
    }
  }

  static size_t sizeFor(Integer count) { return sizeof(ConsolidatedExchangerCopy) + sizeof(AddressPair) * count; }

  const Descriptor* getDataType() const override { return DescriptorHelper<T>::getDescriptor(); }
  void doTransfer() override {
    const AddressPair* const end = mPairs + mCount;
    for (const AddressPair* pair = mPairs; pair != end; ++pair) std::memcpy(pair->to, pair->from, sizeof(T));
  }

  Integer mCount;
  AddressPair* mPairs;
};

template <class S, class D, class M>
class Creator : public ConnectionFactory::CreatorBase {
 public:
  Connection* createConnection(const ConnectionPoint& pointFrom, const ConnectionPoint& pointTo,
                               const Modifiers::Modifier& modifier, ConnectionGroup& group) override {
    F64 factor = 1.0;
    if (!takeModifier(modifier, factor)) return nullptr;
    void* const memory = createNew(sizeof(SingleConnection<S, D, M>), 1, "Connection", kSourcePath, __LINE__);
    return memory != nullptr ? new (memory) SingleConnection<S, D, M>(pointFrom, pointTo, factor, group) : nullptr;
  }

  Connection* createConsolidatedConnections(const List<ConnectionPoint>& pointsFrom,
                                            const List<ConnectionPoint>& pointsTo,
                                            const Modifiers::Modifier& modifier, ConnectionGroup& group) override {
    F64 factor = 1.0;
    if (pointsTo.getCount() < pointsFrom.getCount() || !takeModifier(modifier, factor)) return nullptr;
    typedef ConsolidatedConnection<S, D, M> Made;
    void* const memory = createNew(static_cast<unsigned>(Made::sizeFor(pointsFrom.getCount())), 1,
                                   "TypedConsolidatedConnections", kSourcePath, __LINE__);
    return memory != nullptr ? new (memory) Made(pointsFrom, pointsTo, factor, group) : nullptr;
  }

  // The copy takes both addresses from connection1, which must be a single connection of the
  // source type; connection2 gives only its group.
  ExchangerToExchangerConnection* createExchangerToExchangerConnection(Connection& connection1,
                                                                       Connection& connection2) override {
    const SingleEnds* const ends = dynamic_cast<const SingleEnds*>(&connection1);
    if (ends == nullptr || ends->mSourceType != DescriptorHelper<S>::getDescriptor()) {
      Log::error("Cannot create exchanger to exchanger connection for %0 from another kind of connection",
                 DescriptorHelper<S>::getDescriptor()->getClassName());
      return nullptr;
    }
    void* const memory = createNew(sizeof(ExchangerCopy<S>), 1, "ExchangerToExchangerConnection", kSourcePath, __LINE__);
    return memory != nullptr ? new (memory) ExchangerCopy<S>(*ends, connection1.mGroup, connection2.mGroup) : nullptr;
  }

  // Every member must be a copy of the source type sharing the first one's groups.
  ExchangerToExchangerConnection* createConsolidatedExchangerToExchangerConnections(
      const List<ExchangerToExchangerConnection*>& connections) override {
    if (connections.isEmpty()) return nullptr;
    for (Integer i = 0; i < connections.getCount(); ++i) {
      const ExchangerToExchangerConnection* const member = connections[i];
      if (dynamic_cast<const ExchangerCopy<S>*>(member) == nullptr ||
          &member->mGroupSender != &connections[0]->mGroupSender ||
          &member->mGroupReceiver != &connections[0]->mGroupReceiver) {
        return nullptr;
      }
    }
    typedef ConsolidatedExchangerCopy<S> Made;
    void* const memory = createNew(static_cast<unsigned>(Made::sizeFor(connections.getCount())), 1,
                                   "TypedConsolidatedExchangerToExchangerConnection", kSourcePath, __LINE__);
    return memory != nullptr ? new (memory) Made(connections) : nullptr;
  }

 private:
  static bool takeModifier(const Modifiers::Modifier& modifier, F64& factor) {
    if (Rule<M>::take(modifier, factor)) return true;
    Log::error("Cannot create connection using %0 where %1 is registered", modifier.getDescriptor()->getClassName(),
               M::getClassDescriptor()->getClassName());
    return false;
  }
};

// Enters Creator<S, D, M> under its triple unless the triple has a creator already.
template <class S, class D, class M>
void registerCreator(ConnectionFactory& factory) {
  const Descriptor* const modifier = M::getClassDescriptor();
  ConnectionFactory::TypePairCreator* const creators =
      factory.createTypePairCreator(DescriptorHelper<S>::getDescriptor(), DescriptorHelper<D>::getDescriptor());
  if (creators == nullptr || creators->findItem(modifier) != creators->getEnd()) return;
  void* const memory = createNew(sizeof(Creator<S, D, M>), 1, "ConnectionFactory Connection Creator", kSourcePath, __LINE__);
  if (memory == nullptr) return;
  Creator<S, D, M>* const creator = new (memory) Creator<S, D, M>();
  if (creators->insertItem(modifier, creator) == nullptr) {
    creator->~Creator();
    Memory::release(memory);
  }
}

}  // namespace

void ConnectionFactoryregisterAllDataTypes(ConnectionFactory& factory) {
  // The vector and large-array types, which connection points name when they regroup elements.
  if (VornNumeric::createDescriptors() != STATUS_SUCCESS) {
    Log::error("ConnectionFactory : some vector or large-array types could not be made");
  }
  registerCreator<F64, F64, Modifiers::None>(factory);
  registerCreator<F64, F64, Modifiers::Copy>(factory);
  registerCreator<F64, F64, Modifiers::Scale>(factory);
  registerCreator<F32, F64, Modifiers::None>(factory);
  registerCreator<F64, F32, Modifiers::None>(factory);
}

}  // namespace Vorn
