// The compile-time lists of the numeric value types: every instance table of vectors, large
// arrays and (later) quantized values, bit arrays and typed connections is generated from these
// lists, never written out type by type. A new element type or size goes here and nowhere else.
//
//   forEachType<List>(f)            f.template operator()<T>() for each T of List, in order
//   forEachSize<Sizes>(f)           f.template operator()<N>() for each N of Sizes
//   forEachVectorType<List, Sizes>  f.template operator()<T, N>() for each T, then each N
#pragma once

#include <type_traits>

#include "platform/base/BasicTypes.h"

namespace BinaryQuantizer {
namespace Unsigned {
class Fast;
class FastSaturated;
class Accurate;
}  // namespace Unsigned
namespace Signed {
class Fast;
class FastSaturated;
class Accurate;
}  // namespace Signed
}  // namespace BinaryQuantizer

template <class TType, class TMemory>
class TypedQuantizedValue;

namespace VornNumeric {

template <class... Types>
struct TypeList {
  static constexpr int count = sizeof...(Types);
};

template <class A, class B>
struct ConcatTypes;
template <class... A, class... B>
struct ConcatTypes<TypeList<A...>, TypeList<B...>> {
  typedef TypeList<A..., B...> type;
};

template <int... Sizes>
struct SizeList {
  static constexpr int count = sizeof...(Sizes);
};

// The eleven native element types, in the order of the registry names' table.
using NativeElementTypes = TypeList<F64, F32, I32, U32, I16, U16, I8, U8, S64, U64, Boolean>;

// Items of a fixed-size vector; a longer run of items is a large array.
using VectorSizes = SizeList<2, 3, 4>;
inline constexpr int kLargestVectorSize = 4;

// The quantizer policies that have a value type (FastWithMask has none), and their twelve value
// types: each policy over its natural word and over the crossed one (QuantizedValue.h).
using QuantizerPolicies = TypeList<BinaryQuantizer::Unsigned::Fast, BinaryQuantizer::Unsigned::FastSaturated,
                                   BinaryQuantizer::Unsigned::Accurate, BinaryQuantizer::Signed::Fast,
                                   BinaryQuantizer::Signed::FastSaturated, BinaryQuantizer::Signed::Accurate>;
using QuantizedValueTypes = TypeList<
    TypedQuantizedValue<BinaryQuantizer::Unsigned::Fast, U16>, TypedQuantizedValue<BinaryQuantizer::Unsigned::Fast, I16>,
    TypedQuantizedValue<BinaryQuantizer::Unsigned::FastSaturated, U16>,
    TypedQuantizedValue<BinaryQuantizer::Unsigned::FastSaturated, I16>,
    TypedQuantizedValue<BinaryQuantizer::Unsigned::Accurate, U16>, TypedQuantizedValue<BinaryQuantizer::Unsigned::Accurate, I16>,
    TypedQuantizedValue<BinaryQuantizer::Signed::Fast, U16>, TypedQuantizedValue<BinaryQuantizer::Signed::Fast, I16>,
    TypedQuantizedValue<BinaryQuantizer::Signed::FastSaturated, U16>,
    TypedQuantizedValue<BinaryQuantizer::Signed::FastSaturated, I16>,
    TypedQuantizedValue<BinaryQuantizer::Signed::Accurate, U16>, TypedQuantizedValue<BinaryQuantizer::Signed::Accurate, I16>>;

// The element types of vectors and large arrays.
using VectorElementTypes = ConcatTypes<NativeElementTypes, QuantizedValueTypes>::type;
using LargeArrayElementTypes = VectorElementTypes;

// The words a bit array lies in, narrowest first.
using BitArrayWordTypes = TypeList<U8, U16, U32, U64>;

template <class T, class List>
inline constexpr bool isInList = false;
template <class T, class... Types>
inline constexpr bool isInList<T, TypeList<Types...>> = (std::is_same_v<T, Types> || ...);

template <class List>
struct ForEachType;
template <class... Types>
struct ForEachType<TypeList<Types...>> {
  template <class F>
  static void run(F&& f) {
    (f.template operator()<Types>(), ...);
  }
};

template <class Sizes>
struct ForEachSize;
template <int... Sizes>
struct ForEachSize<SizeList<Sizes...>> {
  template <class F>
  static void run(F&& f) {
    (f.template operator()<Sizes>(), ...);
  }
};

template <class List, class F>
void forEachType(F&& f) {
  ForEachType<List>::run(f);
}

template <class Sizes, class F>
void forEachSize(F&& f) {
  ForEachSize<Sizes>::run(f);
}

template <class List, class Sizes, class F>
void forEachVectorType(F&& f) {
  forEachType<List>([&f]<class T>() { forEachSize<Sizes>([&f]<int N>() { f.template operator()<T, N>(); }); });
}

}  // namespace VornNumeric
