// The unquantizing connections: a quantized value (TypedQuantizedValue<Q, W>, one 16-bit word)
// into a double of the same shape, for the six policies, in the five shapes (the element,
// Vector of 2, 3 and 4, LargeArray), with None and Scale: every step each word is read and
// unquantized by its end's record, then Scale multiplies the double by its factor (no clamp).
//
// The creators are those of the natural types (the policy's own word); each is entered under the
// natural key and under the crossed key (the same policy over the other word), whose points the
// natural connections read as the natural word (QuantizedConnectionPoint.h).
//
// The creators are instantiated once, in one unit for the Unsigned and one for the Signed
// policies; everyone else sees them as extern templates.
#pragma once

#include "exchange/connections/QuantizedConnectionPoint.h"
#include "exchange/connections/TypedConnectionPairList.h"

#define VORN_UNQUANTIZING_UNSIGNED(PAIR)                              \
  PAIR(::Vorn::Quantized::UnsignedFast, F64, VORN_NONE_SCALE)          \
  PAIR(::Vorn::Quantized::UnsignedFastSaturated, F64, VORN_NONE_SCALE) \
  PAIR(::Vorn::Quantized::UnsignedAccurate, F64, VORN_NONE_SCALE)
#define VORN_UNQUANTIZING_SIGNED(PAIR)                              \
  PAIR(::Vorn::Quantized::SignedFast, F64, VORN_NONE_SCALE)          \
  PAIR(::Vorn::Quantized::SignedFastSaturated, F64, VORN_NONE_SCALE) \
  PAIR(::Vorn::Quantized::SignedAccurate, F64, VORN_NONE_SCALE)
#define VORN_UNQUANTIZING_PAIRS(PAIR) VORN_UNQUANTIZING_UNSIGNED(PAIR) VORN_UNQUANTIZING_SIGNED(PAIR)

VORN_UNQUANTIZING_PAIRS(VORN_TYPED_DECLARE_PAIR)

// The lists hold the natural type of every policy that has a value type, once each, in order.
#define VORN_UNQUANTIZING_LISTED(S, D, MODIFIERS) S,
static_assert(std::is_same_v<::VornNumeric::TypeList<VORN_UNQUANTIZING_PAIRS(VORN_UNQUANTIZING_LISTED) void>,
                             ::Vorn::Quantized::NaturalValuesOf<::VornNumeric::QuantizerPolicies>::type>,
              "the instantiation lists are the natural types of the quantizer policies, in order");
#undef VORN_UNQUANTIZING_LISTED
