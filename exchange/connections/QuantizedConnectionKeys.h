// The registration forms of the quantized pairs: a shape over a word-type tag, QuantizedValue<W>
// with W short or unsigned short, stands for the six quantizer policies over that word. Each
// form enters six keys, the policies in order, under the shape over TypedQuantizedValue<Q, W>
// and the same shape over F64; the creator of every key is the one of the policy's natural type,
// whatever W is (a point of the crossed type is served by the natural connections, which work on
// the natural word). The class descriptor of each natural type's extra data, which peers' texts
// name, is made on the way.
#pragma once

#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "exchange/connections/QuantizedConnectionPoint.h"

namespace Vorn {

namespace Internal {

// The shape of Shape (an element, a Vector, a LargeArray) over the element E.
template <class Shape, class E>
struct ShapeWith {
  typedef E type;
};
template <class T, int N, class E>
struct ShapeWith<Vector<T, N>, E> {
  typedef Vector<E, N> type;
};
template <class T, class E>
struct ShapeWith<LargeArray<T>, E> {
  typedef LargeArray<E> type;
};

enum class QuantizedDirection { kUnquantizing, kQuantizing };

// The six keys of (Doubles over W, Doubles) in direction, with M; Doubles is a shape over F64.
template <QuantizedDirection direction, class Doubles, class W, class M>
void registerQuantizedShape(ConnectionFactoryRegistrator& registrator) {
  const Descriptor* const doubles = DescriptorHelper<Doubles>::getDescriptor();
  const Descriptor* const modifier = M::getClassDescriptor();
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&]<class Q>() {
    const Descriptor* const keyed = DescriptorHelper<typename ShapeWith<Doubles, TypedQuantizedValue<Q, W>>::type>::getDescriptor();
    (void)TypedQuantizedValueExtraData<Q>::getClassDescriptor();
    typedef typename ShapeWith<Doubles, Quantized::NaturalValue<Q>>::type Natural;
    if constexpr (direction == QuantizedDirection::kQuantizing) {
      executeModifierRegistrator<Doubles, Natural, M>(registrator, doubles, keyed, modifier);
    } else {
      executeModifierRegistrator<Natural, Doubles, M>(registrator, keyed, doubles, modifier);
    }
  });
}

template <class W, class M>
struct TypedModifierRegistrator<QuantizedValue<W>, F64, M> {
  static void execute(ConnectionFactoryRegistrator& r) {
    registerQuantizedShape<QuantizedDirection::kUnquantizing, F64, W, M>(r);
  }
};
template <class W, int N, class M>
struct TypedModifierRegistrator<Vector<QuantizedValue<W>, N>, Vector<F64, N>, M> {
  static void execute(ConnectionFactoryRegistrator& r) {
    registerQuantizedShape<QuantizedDirection::kUnquantizing, Vector<F64, N>, W, M>(r);
  }
};
template <class W, class M>
struct TypedModifierRegistrator<LargeArray<QuantizedValue<W>>, LargeArray<F64>, M> {
  static void execute(ConnectionFactoryRegistrator& r) {
    registerQuantizedShape<QuantizedDirection::kUnquantizing, LargeArray<F64>, W, M>(r);
  }
};
template <class W, class M>
struct TypedModifierRegistrator<F64, QuantizedValue<W>, M> {
  static void execute(ConnectionFactoryRegistrator& r) {
    registerQuantizedShape<QuantizedDirection::kQuantizing, F64, W, M>(r);
  }
};
template <class W, int N, class M>
struct TypedModifierRegistrator<Vector<F64, N>, Vector<QuantizedValue<W>, N>, M> {
  static void execute(ConnectionFactoryRegistrator& r) {
    registerQuantizedShape<QuantizedDirection::kQuantizing, Vector<F64, N>, W, M>(r);
  }
};
template <class W, class M>
struct TypedModifierRegistrator<LargeArray<F64>, LargeArray<QuantizedValue<W>>, M> {
  static void execute(ConnectionFactoryRegistrator& r) {
    registerQuantizedShape<QuantizedDirection::kQuantizing, LargeArray<F64>, W, M>(r);
  }
};

}  // namespace Internal

}  // namespace Vorn
