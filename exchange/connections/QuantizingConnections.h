// The quantizing connections: a double into a quantized value (TypedQuantizedValue<Q, W>, one
// 16-bit word) of the same shape, for the six policies, in the five shapes (the element, Vector
// of 2, 3 and 4, LargeArray), with None and Scale: every step each double is multiplied by the
// factor (Scale), then quantized by its destination's record into its word. The Fast and
// FastSaturated policies write the whole word; the Accurate ones replace only their field, so
// that several connections, single or consolidated entries, can share one word.
//
// The creators are those of the natural types (the policy's own word); each is entered under the
// key of the policy over unsigned short and over short, one of which is the natural key and the
// other the crossed one, whose points the natural connections write as the natural word
// (QuantizedConnectionPoint.h).
//
// The creators are instantiated once, in one unit for the Unsigned and one for the Signed
// policies; everyone else sees them as extern templates.
#pragma once

#include "exchange/connections/QuantizedConnectionPoint.h"
#include "exchange/connections/TypedConnectionPairList.h"

#define VORN_QUANTIZING_UNSIGNED(PAIR)                              \
  PAIR(F64, ::Vorn::Quantized::UnsignedFast, VORN_NONE_SCALE)          \
  PAIR(F64, ::Vorn::Quantized::UnsignedFastSaturated, VORN_NONE_SCALE) \
  PAIR(F64, ::Vorn::Quantized::UnsignedAccurate, VORN_NONE_SCALE)
#define VORN_QUANTIZING_SIGNED(PAIR)                              \
  PAIR(F64, ::Vorn::Quantized::SignedFast, VORN_NONE_SCALE)          \
  PAIR(F64, ::Vorn::Quantized::SignedFastSaturated, VORN_NONE_SCALE) \
  PAIR(F64, ::Vorn::Quantized::SignedAccurate, VORN_NONE_SCALE)
#define VORN_QUANTIZING_PAIRS(PAIR) VORN_QUANTIZING_UNSIGNED(PAIR) VORN_QUANTIZING_SIGNED(PAIR)

VORN_QUANTIZING_PAIRS(VORN_TYPED_DECLARE_PAIR)

// The lists hold the natural type of every policy that has a value type, once each, in order.
#define VORN_QUANTIZING_LISTED(S, D, MODIFIERS) D,
static_assert(std::is_same_v<::VornNumeric::TypeList<VORN_QUANTIZING_PAIRS(VORN_QUANTIZING_LISTED) void>,
                             ::Vorn::Quantized::NaturalValuesOf<::VornNumeric::QuantizerPolicies>::type>,
              "the instantiation lists are the natural types of the quantizer policies, in order");
#undef VORN_QUANTIZING_LISTED
