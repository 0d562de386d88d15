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
// Every pair exists in the five shapes (the element, Vector of 2, 3 and 4, LargeArray). The
// connections are those of the templates (ConnectionCreator.h): each element converts by the
// pair's rule in numeric/Conversions.h, which gives every input a value (the processor's: a value
// that does not fit wraps or takes the integer indefinite, it is not saturated). The
// exchanger-to-exchanger slots of every creator build the copies of its source type; the exchange
// core asks only the (T, T, Copy) creators.
//
// The creators are instantiated once, one list per translation unit (WideAndSmallPairs*.cpp);
// everyone else sees them as extern templates, so code that enters a key does not compile the
// connections again.
#pragma once

#include "exchange/connections/TypedConnectionPairList.h"

#define VORN_WIDE_AND_SMALL_INTO_U64(PAIR) \
  PAIR(F64, U64, VORN_NONE_SCALE)          \
  PAIR(S64, U64, VORN_NONE_SCALE)          \
  PAIR(U64, U64, VORN_NONE_COPY_SCALE)     \
  PAIR(S64, S64, VORN_NONE_COPY_SCALE)
#define VORN_WIDE_AND_SMALL_DOUBLE_AND_FLOAT(PAIR) \
  PAIR(F64, F32, VORN_NONE_SCALE)                  \
  PAIR(F32, F64, VORN_NONE_SCALE)
#define VORN_WIDE_AND_SMALL_SAME_TYPE(PAIR) \
  PAIR(U16, U16, VORN_NONE_COPY_SCALE)      \
  PAIR(I8, I8, VORN_NONE_COPY_SCALE)        \
  PAIR(I16, I16, VORN_NONE_COPY_SCALE)
#define VORN_WIDE_AND_SMALL_FROM_DOUBLE(PAIR) \
  PAIR(F64, I8, VORN_NONE_SCALE)              \
  PAIR(F64, I16, VORN_NONE_SCALE)             \
  PAIR(F64, S64, VORN_NONE_SCALE)
#define VORN_WIDE_AND_SMALL_INTO_DOUBLE(PAIR) \
  PAIR(U8, F64, VORN_NONE_SCALE)              \
  PAIR(I8, F64, VORN_NONE_SCALE)              \
  PAIR(I16, F64, VORN_NONE_SCALE)             \
  PAIR(S64, F64, VORN_NONE_SCALE)
#define VORN_WIDE_AND_SMALL_PAIRS(PAIR)                                                                  \
  VORN_WIDE_AND_SMALL_INTO_U64(PAIR) VORN_WIDE_AND_SMALL_DOUBLE_AND_FLOAT(PAIR) VORN_WIDE_AND_SMALL_SAME_TYPE(PAIR) \
  VORN_WIDE_AND_SMALL_FROM_DOUBLE(PAIR) VORN_WIDE_AND_SMALL_INTO_DOUBLE(PAIR)

VORN_WIDE_AND_SMALL_PAIRS(VORN_TYPED_DECLARE_PAIR)

namespace Vorn::WideAndSmallPairs {

using TypedPairs::forEachTriple;
using TypedPairs::forEachTripleOf;
using AllPairs = VORN_TYPED_PAIR_TYPES(VORN_WIDE_AND_SMALL_PAIRS);

}  // namespace Vorn::WideAndSmallPairs
