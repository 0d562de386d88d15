// The keys of the quantized connections of one direction over one word type: every shape (the
// element, Vector of 2, 3 and 4, LargeArray, in that order), None and then Scale within a shape,
// and the six policies in order within a modifier. The key names the quantized side over the
// word W; its creator is the one of the policy's natural type, whatever W is (a point of the
// crossed type is served by the natural connections, which work on the natural word).
#pragma once

#include "exchange/connections/QuantizedConnectionPoint.h"
#include "exchange/connections/TypedConnectionPairList.h"

namespace Vorn {

namespace Internal {

enum class QuantizedDirection { kUnquantizing, kQuantizing };

template <class T>
using QuantizedElement = T;
template <class T>
using QuantizedVector2 = Vector<T, 2>;
template <class T>
using QuantizedVector3 = Vector<T, 3>;
template <class T>
using QuantizedVector4 = Vector<T, 4>;

// The six keys of (Shape over W, Shape<F64>) in direction, with M.
template <QuantizedDirection direction, template <class> class Shape, class W, class M>
void enterQuantizedShape(ConnectionFactoryRegistrator& registrator) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&registrator]<class Q>() {
    // The class of the natural pair's extra data, which peers' texts name.
    (void)TypedQuantizedValueExtraData<Q>::getClassDescriptor();
    typedef Shape<Quantized::NaturalValue<Q>> Natural;
    const Descriptor* const keyed = DescriptorHelper<Shape<TypedQuantizedValue<Q, W>>>::getDescriptor();
    const Descriptor* const doubles = DescriptorHelper<Shape<F64>>::getDescriptor();
    if constexpr (direction == QuantizedDirection::kQuantizing) {
      registrator.registerModifier<Shape<F64>, Natural, M>(doubles, keyed, M::getClassDescriptor());
    } else {
      registrator.registerModifier<Natural, Shape<F64>, M>(keyed, doubles, M::getClassDescriptor());
    }
  });
}

// The 60 keys of direction over the word W.
template <QuantizedDirection direction, class W>
void enterQuantizedKeys(ConnectionFactoryRegistrator& registrator) {
  enterQuantizedShape<direction, QuantizedElement, W, Modifiers::None>(registrator);
  enterQuantizedShape<direction, QuantizedElement, W, Modifiers::Scale>(registrator);
  enterQuantizedShape<direction, QuantizedVector2, W, Modifiers::None>(registrator);
  enterQuantizedShape<direction, QuantizedVector2, W, Modifiers::Scale>(registrator);
  enterQuantizedShape<direction, QuantizedVector3, W, Modifiers::None>(registrator);
  enterQuantizedShape<direction, QuantizedVector3, W, Modifiers::Scale>(registrator);
  enterQuantizedShape<direction, QuantizedVector4, W, Modifiers::None>(registrator);
  enterQuantizedShape<direction, QuantizedVector4, W, Modifiers::Scale>(registrator);
  enterQuantizedShape<direction, LargeArray, W, Modifiers::None>(registrator);
  enterQuantizedShape<direction, LargeArray, W, Modifiers::Scale>(registrator);
}

}  // namespace Internal

}  // namespace Vorn
