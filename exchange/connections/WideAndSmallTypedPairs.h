// The typed connections of the 64-bit integers, of double and float and of the 8- and 16-bit
// integers, as one list of type pairs with their modifiers:
//
//   into U64            F64 -> U64, S64 -> U64 (None, Scale); U64 -> U64 (None, Copy, Scale)
//   same-type S64       S64 -> S64 (None, Copy, Scale)
//   double and float    F64 -> F32, F32 -> F64 (None, Scale)
//   same-type small     U16 -> U16, I8 -> I8, I16 -> I16 (None, Copy, Scale)
//   from double         F64 -> I8, F64 -> I16, F64 -> S64 (None, Scale)
//   into double         U8 -> F64, I8 -> F64, I16 -> F64, S64 -> F64 (None, Scale)
//
// Every pair exists in the five shapes (the element, Vector of 2, 3 and 4, LargeArray) and is
// entered in that order, each shape with its modifiers in the order listed. The connections are
// those of the templates (ConnectionCreator.h): each element converts by the pair's rule in
// numeric/Conversions.h, which gives every input a value (the processor's: a value that does not
// fit wraps or takes the integer indefinite, it is not saturated). The exchanger-to-exchanger
// slots of every creator build the copies of its source type; the exchange core asks only the
// (T, T, Copy) creators.
//
// The creators are instantiated once, spread over a few translation units (one X-macro list
// each, below); everyone else sees them as extern templates, so code that enters a key does not
// compile the connections again. The lists are checked against the pair lists at compile time.
#pragma once

#include "exchange/connections/ConnectionCreator.h"
#include "exchange/connections/ConnectionFactoryRegistrator.h"

namespace Vorn {

// Enters every creator of the list above under its key; keys already present keep their
// creators.
void registerWideAndSmallTypedPairs(ConnectionFactoryRegistrator& registrator);

namespace WideAndSmallPairs {

template <class S, class D, class... M>
struct Pair {
  typedef S Source;
  typedef D Destination;
  typedef VornNumeric::TypeList<M...> ModifierList;
};

using Modifiers::Copy;
using Modifiers::None;
using Modifiers::Scale;

using IntoU64 = VornNumeric::TypeList<Pair<F64, U64, None, Scale>, Pair<S64, U64, None, Scale>,
                                      Pair<U64, U64, None, Copy, Scale>>;
using SameTypeS64 = VornNumeric::TypeList<Pair<S64, S64, None, Copy, Scale>>;
using DoubleAndFloat = VornNumeric::TypeList<Pair<F64, F32, None, Scale>, Pair<F32, F64, None, Scale>>;
using SameTypeSmall = VornNumeric::TypeList<Pair<U16, U16, None, Copy, Scale>, Pair<I8, I8, None, Copy, Scale>,
                                            Pair<I16, I16, None, Copy, Scale>>;
using FromDouble = VornNumeric::TypeList<Pair<F64, I8, None, Scale>, Pair<F64, I16, None, Scale>, Pair<F64, S64, None, Scale>>;
using IntoDouble = VornNumeric::TypeList<Pair<U8, F64, None, Scale>, Pair<I8, F64, None, Scale>, Pair<I16, F64, None, Scale>,
                                         Pair<S64, F64, None, Scale>>;

// In the order of registration.
using AllPairs = VornNumeric::ConcatTypes<
    VornNumeric::ConcatTypes<VornNumeric::ConcatTypes<IntoU64, DoubleAndFloat>::type,
                             VornNumeric::ConcatTypes<SameTypeS64, SameTypeSmall>::type>::type,
    VornNumeric::ConcatTypes<FromDouble, IntoDouble>::type>::type;

// f.template operator()<S, D, M>() for every shape of P and every modifier of P, shapes in the
// order element, Vector 2, 3, 4, LargeArray.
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

template <class S, class D, class M>
void enter(ConnectionFactoryRegistrator& registrator) {
  registrator.registerModifier<S, D, M>(DescriptorHelper<S>::getDescriptor(), DescriptorHelper<D>::getDescriptor(),
                                        M::getClassDescriptor());
}

template <class Pairs>
void enterAll(ConnectionFactoryRegistrator& registrator) {
  forEachTripleOf<Pairs>([&registrator]<class S, class D, class M>() { enter<S, D, M>(registrator); });
}

// For the check of the instantiation lists: every (pair, modifier) of Pairs is in Listed, a
// list of Triple<S, D, M> of element types closed by void, and Listed holds as many.
template <class S, class D, class M>
struct Triple {};
template <class P, class Listed>
inline constexpr bool isListed = false;
template <class S, class D, class... M, class Listed>
inline constexpr bool isListed<Pair<S, D, M...>, Listed> = (VornNumeric::isInList<Triple<S, D, M>, Listed> && ...);
template <class Pairs, class Listed>
inline constexpr bool listsAgree = false;
template <class... P, class Listed>
inline constexpr bool listsAgree<VornNumeric::TypeList<P...>, Listed> =
    (isListed<P, Listed> && ...) && (0 + ... + P::ModifierList::count) == Listed::count - 1;

template <class T>
using Vector2 = Vector<T, 2>;
template <class T>
using Vector3 = Vector<T, 3>;
template <class T>
using Vector4 = Vector<T, 4>;

}  // namespace WideAndSmallPairs

// The element triples of each translation unit, (source, destination, modifier).
#define VORN_WIDE_AND_SMALL_INTO_U64(X) \
  X(F64, U64, None) X(F64, U64, Scale) X(S64, U64, None) X(S64, U64, Scale) X(U64, U64, None) X(U64, U64, Copy) \
  X(U64, U64, Scale) X(S64, S64, None) X(S64, S64, Copy) X(S64, S64, Scale)
#define VORN_WIDE_AND_SMALL_DOUBLE_AND_FLOAT(X) \
  X(F64, F32, None) X(F64, F32, Scale) X(F32, F64, None) X(F32, F64, Scale)
#define VORN_WIDE_AND_SMALL_SAME_TYPE(X) \
  X(U16, U16, None) X(U16, U16, Copy) X(U16, U16, Scale) X(I8, I8, None) X(I8, I8, Copy) X(I8, I8, Scale) \
  X(I16, I16, None) X(I16, I16, Copy) X(I16, I16, Scale)
#define VORN_WIDE_AND_SMALL_FROM_DOUBLE(X) \
  X(F64, I8, None) X(F64, I8, Scale) X(F64, I16, None) X(F64, I16, Scale) X(F64, S64, None) X(F64, S64, Scale)
#define VORN_WIDE_AND_SMALL_INTO_DOUBLE(X) \
  X(U8, F64, None) X(U8, F64, Scale) X(I8, F64, None) X(I8, F64, Scale) X(I16, F64, None) X(I16, F64, Scale) \
  X(S64, F64, None) X(S64, F64, Scale)
#define VORN_WIDE_AND_SMALL_PAIRS(X)                                                                             \
  VORN_WIDE_AND_SMALL_INTO_U64(X) VORN_WIDE_AND_SMALL_DOUBLE_AND_FLOAT(X) VORN_WIDE_AND_SMALL_SAME_TYPE(X)                    \
  VORN_WIDE_AND_SMALL_FROM_DOUBLE(X) VORN_WIDE_AND_SMALL_INTO_DOUBLE(X)

// The creator of (S, D, M) in the five shapes, after how (extern template or template).
#define VORN_WIDE_AND_SMALL_CREATORS(how, S, D, M)                                                                       \
  how class ConnectionFactory::Creator<S, D, Modifiers::M>;                                                              \
  how class ConnectionFactory::Creator<WideAndSmallPairs::Vector2<S>, WideAndSmallPairs::Vector2<D>, Modifiers::M>;      \
  how class ConnectionFactory::Creator<WideAndSmallPairs::Vector3<S>, WideAndSmallPairs::Vector3<D>, Modifiers::M>;      \
  how class ConnectionFactory::Creator<WideAndSmallPairs::Vector4<S>, WideAndSmallPairs::Vector4<D>, Modifiers::M>;      \
  how class ConnectionFactory::Creator<LargeArray<S>, LargeArray<D>, Modifiers::M>;
#define VORN_WIDE_AND_SMALL_EXTERN(S, D, M) VORN_WIDE_AND_SMALL_CREATORS(extern template, S, D, M)
#define VORN_WIDE_AND_SMALL_INSTANTIATE(S, D, M) VORN_WIDE_AND_SMALL_CREATORS(template, S, D, M)

VORN_WIDE_AND_SMALL_PAIRS(VORN_WIDE_AND_SMALL_EXTERN)

// The instantiation lists hold exactly the triples of the pair lists, each once.
#define VORN_WIDE_AND_SMALL_TRIPLE(S, D, M) WideAndSmallPairs::Triple<S, D, Modifiers::M>,
static_assert(WideAndSmallPairs::listsAgree<
                  WideAndSmallPairs::AllPairs,
                  VornNumeric::TypeList<VORN_WIDE_AND_SMALL_PAIRS(VORN_WIDE_AND_SMALL_TRIPLE) void>>,
              "the instantiation lists are those of the pair lists");
#undef VORN_WIDE_AND_SMALL_TRIPLE

}  // namespace Vorn
