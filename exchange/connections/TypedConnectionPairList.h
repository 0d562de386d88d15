// The vocabulary of the lists of type pairs from which the typed connections' creators are
// instantiated. A list of pairs is an X-macro: LIST(PAIR) expands PAIR(S, D, MODIFIERS) for each
// pair, where MODIFIERS names one of the modifier lists below, an X-macro itself: MODIFIERS(X, S,
// D) expands X(S, D, M) for each modifier M of the pair, in order.
//
//   VORN_NONE, VORN_NONE_COPY, VORN_NONE_SCALE, VORN_NONE_COPY_SCALE   the modifier lists
//   VORN_TYPED_CREATORS(KIND, S, D, M)      "KIND class Creator<...>;" for the five shapes of
//                                           (S, D, M): with KIND template the explicit
//                                           instantiations, with extern template their
//                                           declarations, so that a program instantiates each
//                                           creator (and the connections it makes) once
//   VORN_TYPED_INSTANTIATE_PAIR, VORN_TYPED_DECLARE_PAIR   the same for every modifier of a
//                                           pair, as the PAIR of a list
//   VORN_TYPED_PAIR_TYPES(LIST)             the list as a TypeList of TypedPairs::Pair<S, D, M...>
//   TypedPairs::forEachTriple<P>(f)         f.template operator()<S, D, M>() for every shape and
//                                           modifier of the pair P (shapes in the order scalar,
//                                           Vector of 2, 3 and 4, LargeArray; modifiers in order)
//
// The factory is filled from the registration order (ConnectionTypes.h), not from these lists.
#pragma once

#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "numeric/LargeArray.h"
#include "numeric/TypeLists.h"
#include "numeric/Vector.h"

#define VORN_NONE(X, S, D) X(S, D, ::Vorn::Modifiers::None)
#define VORN_NONE_COPY(X, S, D) X(S, D, ::Vorn::Modifiers::None) X(S, D, ::Vorn::Modifiers::Copy)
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
#define VORN_TYPED_PAIR_TYPE(S, D, MODIFIERS) , ::Vorn::TypedPairs::Pair<S, D MODIFIERS(VORN_TYPED_MODIFIER_ARGUMENT, S, D)>
#define VORN_TYPED_PAIR_TYPES(LIST) \
  ::Vorn::TypedPairs::WithoutFirst<::VornNumeric::TypeList<void LIST(VORN_TYPED_PAIR_TYPE)>>::type

namespace Vorn {

namespace TypedPairs {

template <class S, class D, class... M>
struct Pair {
  typedef S Source;
  typedef D Destination;
  typedef VornNumeric::TypeList<M...> ModifierList;
};

template <class List>
struct WithoutFirst;
template <class First, class... P>
struct WithoutFirst<VornNumeric::TypeList<First, P...>> {
  typedef VornNumeric::TypeList<P...> type;
};

template <class P, class F>
void forEachTriple(F&& f) {
  typedef typename P::Source S;
  typedef typename P::Destination D;
  const auto shape = [&f]<class ShapeS, class ShapeD>() {
    VornNumeric::forEachType<typename P::ModifierList>([&f]<class M>() { f.template operator()<ShapeS, ShapeD, M>(); });
  };
  shape.template operator()<S, D>();
  VornNumeric::forEachSize<VornNumeric::VectorSizes>(
      [&shape]<int N>() { shape.template operator()<Vector<S, N>, Vector<D, N>>(); });
  shape.template operator()<LargeArray<S>, LargeArray<D>>();
}

template <class Pairs, class F>
void forEachTripleOf(F&& f) {
  VornNumeric::forEachType<Pairs>([&f]<class P>() { forEachTriple<P>(f); });
}

}  // namespace TypedPairs

}  // namespace Vorn
