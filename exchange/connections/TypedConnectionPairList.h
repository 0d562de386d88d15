// The vocabulary of the lists of type pairs from which the typed connections' creators are
// instantiated and registered. A list of pairs is an X-macro: LIST(PAIR) expands PAIR(S, D,
// MODIFIERS) for each pair, where MODIFIERS names one of the modifier lists below, an X-macro
// itself: MODIFIERS(X, S, D) expands X(S, D, M) for each modifier M of the pair, in order.
//
//   VORN_NONE_SCALE, VORN_NONE_COPY_SCALE   the modifier lists: None and Scale for two types,
//                                           None, Copy and Scale for one type
//   VORN_TYPED_CREATORS(KIND, S, D, M)      "KIND class Creator<...>;" for the five shapes of
//                                           (S, D, M): with KIND template the explicit
//                                           instantiations, with extern template their
//                                           declarations, so that a program instantiates each
//                                           creator (and the connections it makes) once
//   VORN_TYPED_PAIR_CREATORS(KIND, S, D, MODIFIERS)   the same for every modifier of a pair
//   registerConnectionPair<S, D, M...>(r)   the creators of a pair under their keys (the shapes'
//                                           descriptors, the modifier's class descriptor), each
//                                           shape in the order scalar, Vector of 2, 3 and 4,
//                                           LargeArray, and within a shape the modifiers in order
//   VORN_REGISTER_TYPED_PAIR(S, D, MODIFIERS)   registerConnectionPair over a registrator named
//                                           registrator, as the PAIR of a list
#pragma once

#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "numeric/LargeArray.h"
#include "numeric/TypeLists.h"
#include "numeric/Vector.h"

#define VORN_NONE_SCALE(X, S, D) X(S, D, ::Vorn::Modifiers::None) X(S, D, ::Vorn::Modifiers::Scale)
#define VORN_NONE_COPY_SCALE(X, S, D) \
  X(S, D, ::Vorn::Modifiers::None) X(S, D, ::Vorn::Modifiers::Copy) X(S, D, ::Vorn::Modifiers::Scale)

#define VORN_TYPED_CREATORS(KIND, S, D, M)                                                  \
  KIND class ::Vorn::ConnectionFactory::Creator<S, D, M>;                                   \
  KIND class ::Vorn::ConnectionFactory::Creator<::Vector<S, 2>, ::Vector<D, 2>, M>;         \
  KIND class ::Vorn::ConnectionFactory::Creator<::Vector<S, 3>, ::Vector<D, 3>, M>;         \
  KIND class ::Vorn::ConnectionFactory::Creator<::Vector<S, 4>, ::Vector<D, 4>, M>;         \
  KIND class ::Vorn::ConnectionFactory::Creator<::Vorn::LargeArray<S>, ::Vorn::LargeArray<D>, M>;

#define VORN_TYPED_INSTANTIATE_CREATORS(S, D, M) VORN_TYPED_CREATORS(template, S, D, M)
#define VORN_TYPED_DECLARE_CREATORS(S, D, M) VORN_TYPED_CREATORS(extern template, S, D, M)
// PAIRs of a list: the instantiations, or their declarations, of every creator of a pair.
#define VORN_TYPED_INSTANTIATE_PAIR(S, D, MODIFIERS) MODIFIERS(VORN_TYPED_INSTANTIATE_CREATORS, S, D)
#define VORN_TYPED_DECLARE_PAIR(S, D, MODIFIERS) MODIFIERS(VORN_TYPED_DECLARE_CREATORS, S, D)

#define VORN_TYPED_MODIFIER_ARGUMENT(S, D, M) , M
#define VORN_REGISTER_TYPED_PAIR(S, D, MODIFIERS) \
  ::Vorn::registerConnectionPair<S, D MODIFIERS(VORN_TYPED_MODIFIER_ARGUMENT, S, D)>(registrator);

namespace Vorn {

namespace Internal {

template <class From, class To, class... M>
void registerShape(ConnectionFactoryRegistrator& registrator) {
  (registrator.registerModifier<From, To, M>(DescriptorHelper<From>::getDescriptor(), DescriptorHelper<To>::getDescriptor(),
                                             M::getClassDescriptor()),
   ...);
}

}  // namespace Internal

template <class S, class D, class... M>
void registerConnectionPair(ConnectionFactoryRegistrator& registrator) {
  Internal::registerShape<S, D, M...>(registrator);
  VornNumeric::forEachSize<VornNumeric::VectorSizes>(
      [&registrator]<int N>() { Internal::registerShape<Vector<S, N>, Vector<D, N>, M...>(registrator); });
  Internal::registerShape<LargeArray<S>, LargeArray<D>, M...>(registrator);
}

}  // namespace Vorn
