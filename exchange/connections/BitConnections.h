// The single-bit connections: one bit of a byte (an end of type Bit, one bit of a Bitset<8u>
// chosen by its position 0 to 7) joined to a Boolean or a double, in the scalar shape only:
//
//   Bit -> Boolean  None        the Boolean becomes 1 when the bit is set, else 0
//   Boolean -> Bit  None        the bit is set when the Boolean's byte is not 0 (tested as a byte)
//   F64 -> Bit      None        the bit is set when the value is above 0.0 (NaN clears it)
//   F64 -> Bit      Threshold   the bit is set when the value reaches the threshold
//   Bit -> F64      None        the double becomes exactly 1.0 or 0.0
//
//   BitExtraData                            the record of a bit end: its position
//   TypedConnectionPoint<Bit, M>            the end: the byte's address and the position, read
//                                           once, at construction, from the positioned
//                                           descriptor of the point; rebuilt as the byte with the
//                                           descriptor "PositionedBit<p>" (Bit::getOffsetInstance)
//   Setter<Bit, ...>, Setter<..., Bit>      the five element rules
//
// Writing a bit reads its whole byte and stores it back with only that bit changed, so the other
// seven bits keep their values; connections writing bits of one byte run on one thread, one after
// another. A consolidated connection holds one position per entry. Bits have no
// exchanger-to-exchanger copies: the factory asks them only under (T, T, Copy), which no bit key
// has, and the creators answer null (logged).
//
// The five creators are instantiated once (BitConnections.cpp); everyone else sees them as extern
// templates.
#pragma once

#include "exchange/connections/ConnectionCreator.h"
#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "framework/reflection/BitDescriptor.h"

namespace Vorn {

struct BitExtraData {
  I32 position = 0;
};

namespace Internal {

// The position of a bit point's descriptor; -1 for a point that is no positioned bit.
I32 bitPosition(const ConnectionPoint& point);
// The bit at position of the byte at address as a query result: the byte with its position's
// descriptor, no group, no extra data, one data point.
DataPoint::QueryResult bitDataPoint(void* address, I32 position);

inline bool readBit(const void* byte, I32 position) {
  Bitset<8u> bits;
  bits.field = NativeConversion::load<U8>(byte);
  return bits.get(static_cast<unsigned int>(position));
}
inline void writeBit(void* byte, I32 position, bool value) {
  Bitset<8u> bits;
  bits.field = NativeConversion::load<U8>(byte);
  bits.set(static_cast<unsigned int>(position), value);
  NativeConversion::store<U8>(byte, bits.field);
}

}  // namespace Internal

template <class M>
struct TypedConnectionPoint<Bit, M> {
  typedef Bitset<8u> Data;
  typedef BitExtraData ExtraData;
  typedef BitExtraData SerializedExtraData;

  static void retreiveExtraDataFromQueryResult(const ConnectionPoint& point, ExtraData& extra) {
    extra.position = Internal::bitPosition(point);
  }
  static DataPoint::QueryResult rebuildDataPoint(void* const& address, const ExtraData& extra) {
    return Internal::bitDataPoint(address, extra.position);
  }
};

template <>
struct Setter<Bit, Boolean, Modifiers::None> {
  typedef U8 ModifierToData;
  typedef BitExtraData ExtraDataFrom;
  typedef NoType ExtraDataTo;

  static U8 get(const void* from, const BitExtraData& extra) { return Internal::readBit(from, extra.position) ? 1 : 0; }
  static void set(U8 value, void* to, const NoType&) { NativeConversion::store<U8>(to, value); }
};

template <>
struct Setter<Boolean, Bit, Modifiers::None> {
  typedef U8 ModifierToData;
  typedef NoType ExtraDataFrom;
  typedef BitExtraData ExtraDataTo;

  static U8 get(const void* from, const NoType&) { return NativeConversion::load<U8>(from); }
  static void set(U8 value, void* to, const BitExtraData& extra) { Internal::writeBit(to, extra.position, value != 0); }
};

// None passes the double on; Threshold makes it 1.0 or 0.0 first: either way the bit is set for
// a value above 0.
template <class M>
struct Setter<F64, Bit, M> {
  typedef F64 ModifierToData;
  typedef NoType ExtraDataFrom;
  typedef BitExtraData ExtraDataTo;

  static F64 get(const void* from, const NoType&) { return NativeConversion::load<F64>(from); }
  static void set(F64 value, void* to, const BitExtraData& extra) { Internal::writeBit(to, extra.position, value > 0.0); }
};

template <>
struct Setter<Bit, F64, Modifiers::None> {
  typedef F64 ModifierToData;
  typedef BitExtraData ExtraDataFrom;
  typedef NoType ExtraDataTo;

  static F64 get(const void* from, const BitExtraData& extra) { return Internal::readBit(from, extra.position) ? 1.0 : 0.0; }
  static void set(F64 value, void* to, const NoType&) { NativeConversion::store<F64>(to, value); }
};

namespace Internal {

// A pair with a Bit end: one key per position 0 to 7, in increasing order, under the positioned
// descriptors; the other end's key and the modifier's are taken once.
template <class D, class M>
struct TypedModifierRegistrator<Bit, D, M> {
  static void execute(ConnectionFactoryRegistrator& registrator) {
    const Descriptor* const to = DescriptorHelper<D>::getDescriptor();
    const Descriptor* const modifier = M::getClassDescriptor();
    for (int position = 0; position < 8; ++position) {
      executeModifierRegistrator<Bit, D, M>(registrator, PositionedBitDescriptor::getPositionDescriptor(position), to,
                                            modifier);
    }
  }
};
template <class S, class M>
struct TypedModifierRegistrator<S, Bit, M> {
  static void execute(ConnectionFactoryRegistrator& registrator) {
    const Descriptor* const from = DescriptorHelper<S>::getDescriptor();
    const Descriptor* const modifier = M::getClassDescriptor();
    for (int position = 0; position < 8; ++position) {
      executeModifierRegistrator<S, Bit, M>(registrator, from, PositionedBitDescriptor::getPositionDescriptor(position),
                                            modifier);
    }
  }
};

}  // namespace Internal

}  // namespace Vorn

// The descriptor of the bit type, which the creators' refusals of exchanger-to-exchanger copies
// name.
template <>
struct DescriptorHelper<Bit> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() { return getUniqueDescriptor<BitDescriptor>("Bit"); }
};

// The five kinds, (source, destination, modifier).
#define VORN_BIT_CREATORS(KIND)                                                   \
  KIND class ::Vorn::ConnectionFactory::Creator<Bit, Boolean, ::Vorn::Modifiers::None>; \
  KIND class ::Vorn::ConnectionFactory::Creator<Boolean, Bit, ::Vorn::Modifiers::None>; \
  KIND class ::Vorn::ConnectionFactory::Creator<F64, Bit, ::Vorn::Modifiers::None>;     \
  KIND class ::Vorn::ConnectionFactory::Creator<F64, Bit, ::Vorn::Modifiers::Threshold>; \
  KIND class ::Vorn::ConnectionFactory::Creator<Bit, F64, ::Vorn::Modifiers::None>;

VORN_BIT_CREATORS(extern template)
