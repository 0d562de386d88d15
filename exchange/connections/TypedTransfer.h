// The step of one element of a typed connection of (S, D, M), shared by its single, consolidated
// and exchanger-to-exchanger forms:
//
//   1. Setter<S, D, M>::get reads the source element as the value the modifier works on
//      (ModifierToData: the source type itself for a native source);
//   2. the modifier's Setter<ModifierToData>::apply computes the modified value in that type
//      (None and Copy: unchanged; Scale: the value as F64 times the factor, back in the type);
//   3. Setter<S, D, M>::set converts it into the destination element (numeric/Conversions.h).
//
// Same-type None and Copy move the element's bytes instead, with no floating-point operation, so
// NaN payloads, signalling NaNs, -0.0 and subnormals arrive unchanged and a Boolean is never
// loaded as a bool. Elements are read and written through memcpy: exchanged-data slots are packed
// without alignment, so an element address need not be aligned for its type.
//
// Quantized and bit ends, and Boolean with a byte, specialise Setter (their own reading, writing
// and ModifierToData).
#pragma once

#include <cstring>
#include <type_traits>

#include "exchange/connections/TypedConnectionPoint.h"
#include "framework/reflection/NativeDescriptor.h"
#include "numeric/Conversions.h"

namespace Vorn {

template <class S, class D, class M>
struct Setter {
  typedef S ModifierToData;
  typedef typename TypedConnectionPoint<S, M>::ExtraData ExtraDataFrom;
  typedef typename TypedConnectionPoint<D, M>::ExtraData ExtraDataTo;

  static ModifierToData get(const void* from, const ExtraDataFrom&) { return NativeConversion::load<S>(from); }
  static void set(const ModifierToData& value, void* to, const ExtraDataTo&) {
    NativeConversion::store<D>(to, VornNumeric::Conversions::convert<D>(value));
  }
};

// Boolean with a byte: the Boolean's byte is read and written as a byte, never as a bool. A
// Boolean into a byte arrives unchanged (a byte of 2 stays 2); a byte into a Boolean becomes 0
// or 1.
template <>
struct Setter<Boolean, U8, Modifiers::None> {
  typedef U8 ModifierToData;
  typedef NoType ExtraDataFrom;
  typedef NoType ExtraDataTo;

  static U8 get(const void* from, const NoType&) { return NativeConversion::load<U8>(from); }
  static void set(U8 value, void* to, const NoType&) { NativeConversion::store<U8>(to, value); }
};
template <>
struct Setter<U8, Boolean, Modifiers::None> {
  typedef U8 ModifierToData;
  typedef NoType ExtraDataFrom;
  typedef NoType ExtraDataTo;

  static U8 get(const void* from, const NoType&) { return NativeConversion::load<U8>(from); }
  static void set(U8 value, void* to, const NoType&) {
    NativeConversion::store<U8>(to, VornNumeric::Conversions::byteToBoolean(value));
  }
};

namespace Internal {

template <class S, class D, class M>
inline constexpr bool movesBytes = std::is_same_v<S, D> && isNativeElement<S> &&
                                   (std::is_same_v<M, Modifiers::None> || std::is_same_v<M, Modifiers::Copy>);

template <class S, class D, class M>
struct TypedTransfer {
  typedef Vorn::Setter<S, D, M> ElementSetter;
  typedef typename ElementSetter::ModifierToData Value;

  static void transfer(const void* from, const typename ElementSetter::ExtraDataFrom& extraFrom,
                       const typename M::Data& modifierData, void* to,
                       const typename ElementSetter::ExtraDataTo& extraTo) {
    if constexpr (movesBytes<S, D, M>) {
      std::memcpy(to, from, sizeof(S));
    } else {
      Value modified;
      M::template Setter<Value>::apply(ElementSetter::get(from, extraFrom), modified, modifierData);
      ElementSetter::set(modified, to, extraTo);
    }
  }
};

}  // namespace Internal
}  // namespace Vorn
