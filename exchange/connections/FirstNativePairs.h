// The first half of the native type pairs of the typed connections: double, float and int to
// themselves, double with the 32-bit integers both ways, double into unsigned short and unsigned
// char, unsigned short into double, unsigned int to itself and into unsigned long long, and
// unsigned long long into double; every pair in the five shapes (TypedConnectionPairList.h).
//
// The element rules are those of the templates, over numeric/Conversions.h: nothing here is
// particular to a pair but its list of modifiers. One list per source file that instantiates it,
// so that no one translation unit carries all the creators.
#pragma once

#include "exchange/connections/TypedConnectionPairList.h"

// Same-type double.
#define VORN_FIRST_NATIVE_PAIRS_DOUBLE(PAIR) PAIR(F64, F64, VORN_NONE_COPY_SCALE)

// Same-type float and int.
#define VORN_FIRST_NATIVE_PAIRS_SAME_TYPE(PAIR) \
  PAIR(F32, F32, VORN_NONE_COPY_SCALE)          \
  PAIR(I32, I32, VORN_NONE_COPY_SCALE)

// Double and the 32-bit integers.
#define VORN_FIRST_NATIVE_PAIRS_DOUBLE_32(PAIR) \
  PAIR(I32, F64, VORN_NONE_SCALE)               \
  PAIR(F64, I32, VORN_NONE_SCALE)               \
  PAIR(U32, F64, VORN_NONE_SCALE)               \
  PAIR(F64, U32, VORN_NONE_SCALE)

// Unsigned short, unsigned char and unsigned int.
#define VORN_FIRST_NATIVE_PAIRS_UNSIGNED(PAIR) \
  PAIR(F64, U16, VORN_NONE_SCALE)              \
  PAIR(U16, F64, VORN_NONE_SCALE)              \
  PAIR(F64, U8, VORN_NONE_SCALE)               \
  PAIR(U32, U32, VORN_NONE_COPY_SCALE)

// Unsigned int, unsigned long long and double.
#define VORN_FIRST_NATIVE_PAIRS_UNSIGNED_64(PAIR) \
  PAIR(U32, U64, VORN_NONE_SCALE)                 \
  PAIR(U64, F64, VORN_NONE_SCALE)

#define VORN_FIRST_NATIVE_PAIRS(PAIR)    \
  VORN_FIRST_NATIVE_PAIRS_DOUBLE(PAIR)    \
  VORN_FIRST_NATIVE_PAIRS_SAME_TYPE(PAIR) \
  VORN_FIRST_NATIVE_PAIRS_DOUBLE_32(PAIR) \
  VORN_FIRST_NATIVE_PAIRS_UNSIGNED(PAIR)  \
  VORN_FIRST_NATIVE_PAIRS_UNSIGNED_64(PAIR)

// Instantiated in the list's own source files only.
VORN_FIRST_NATIVE_PAIRS(VORN_TYPED_DECLARE_PAIR)
