// The typed connections of Booleans and bytes, in the five shapes (the element, Vector of 2, 3
// and 4, LargeArray):
//
//   Boolean -> Boolean  None, Copy         the byte unchanged (a byte of 2 stays 2)
//   Boolean -> U8       None               the byte unchanged
//   U8 -> Boolean       None               0 for 0, 1 for any other byte
//   U8 -> U8            None, Copy, Scale  the byte unchanged; Scale: the byte times the factor
//                                          in double precision, back by the U8 rule of
//                                          numeric/Conversions.h (the low 8 bits of the
//                                          truncated product)
//
// Booleans are moved and tested as bytes, never loaded as bool (TypedTransfer.h). Same-type
// vectors and runs without Scale move their bytes as one block. The exchanger-to-exchanger slots
// build the copies of the source type; the exchange core asks only the (T, T, Copy) creators.
//
// The creators are instantiated once (BooleanAndBytePairs.cpp); everyone else sees them as extern
// templates.
#pragma once

#include "exchange/connections/TypedConnectionPairList.h"

#define VORN_BOOLEAN_AND_BYTE_PAIRS(PAIR)    \
  PAIR(U8, U8, VORN_NONE_COPY_SCALE)         \
  PAIR(Boolean, Boolean, VORN_NONE_COPY)     \
  PAIR(Boolean, U8, VORN_NONE)               \
  PAIR(U8, Boolean, VORN_NONE)

VORN_BOOLEAN_AND_BYTE_PAIRS(VORN_TYPED_DECLARE_PAIR)
