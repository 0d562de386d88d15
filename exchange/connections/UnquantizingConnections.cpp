// The registration of the unquantizing connections (their creators are instantiated in the two
// other units of the list) and the refusal of a quantized end.
#include "exchange/connections/UnquantizingConnections.h"

#include "framework/reflection/Descriptor.h"
#include "platform/base/Log.h"

namespace Vorn {

namespace Internal {

void refuseQuantizedEnd(const ConnectionPoint& point, const Descriptor* extraDataClass, QuantizedEndFault fault,
                        const QuantizedParameters& parameters) {
  const Descriptor* const type = point.instance.descriptor;
  const String typeName = type != nullptr ? type->getClassName() : String("(none)");
  const String expected = extraDataClass != nullptr ? extraDataClass->getClassName() : String("(none)");
  switch (fault) {
    case QuantizedEndFault::kNoExtraData:
      Log::error("Cannot create connection for %0: the point carries no quantizer data (%1)", typeName, expected);
      break;
    case QuantizedEndFault::kOtherExtraData: {
      const Descriptor* const other = point.instanceExtraData->getDescriptor();
      Log::error("Cannot create connection for %0: the point carries %1 where %2 is needed", typeName,
                 other != nullptr ? other->getClassName() : String("(none)"), expected);
      break;
    }
    case QuantizedEndFault::kOutsideLimits: {
      Log::error(String::format("Cannot create connection for %0: nbBits %1, maximum %2, minimum %3, bitsOffset %4 are "
                                "outside the quantizer's limits",
                                typeName, parameters.nbBits, parameters.maximum, parameters.minimum,
                                parameters.bitsOffset)
                     .get());
      break;
    }
    case QuantizedEndFault::kNone:
      break;
  }
}

}  // namespace Internal

namespace {

// The key of (S over W, D, M) with the creator of (S over Q's natural word, D, M); Shape names
// the shape of both ends.
template <template <class> class Shape, class W, class M>
void enterShape(ConnectionFactoryRegistrator& registrator) {
  VornNumeric::forEachType<VornNumeric::QuantizerPolicies>([&registrator]<class Q>() {
    // The class of the natural pair's extra data, which peers' texts name.
    (void)TypedQuantizedValueExtraData<Q>::getClassDescriptor();
    registrator.registerModifier<Shape<Quantized::NaturalValue<Q>>, Shape<F64>, M>(
        DescriptorHelper<Shape<TypedQuantizedValue<Q, W>>>::getDescriptor(), DescriptorHelper<Shape<F64>>::getDescriptor(),
        M::getClassDescriptor());
  });
}

template <class T>
using Element = T;
template <class T>
using Vector2 = Vector<T, 2>;
template <class T>
using Vector3 = Vector<T, 3>;
template <class T>
using Vector4 = Vector<T, 4>;

// Every shape of the word W, in the order element, Vector 2, 3, 4, LargeArray, each with None
// and then Scale.
template <class W>
void enterWord(ConnectionFactoryRegistrator& registrator) {
  enterShape<Element, W, Modifiers::None>(registrator);
  enterShape<Element, W, Modifiers::Scale>(registrator);
  enterShape<Vector2, W, Modifiers::None>(registrator);
  enterShape<Vector2, W, Modifiers::Scale>(registrator);
  enterShape<Vector3, W, Modifiers::None>(registrator);
  enterShape<Vector3, W, Modifiers::Scale>(registrator);
  enterShape<Vector4, W, Modifiers::None>(registrator);
  enterShape<Vector4, W, Modifiers::Scale>(registrator);
  enterShape<LargeArray, W, Modifiers::None>(registrator);
  enterShape<LargeArray, W, Modifiers::Scale>(registrator);
}

}  // namespace

void registerUnquantizingConnections(ConnectionFactoryRegistrator& registrator) {
  enterWord<U16>(registrator);
  enterWord<I16>(registrator);
}

}  // namespace Vorn
