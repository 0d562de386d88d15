// Value conversions of the numeric types and the typed connections: one definition of what a
// double becomes as an integer or a float, defined for every input (NaN, infinities, values out of
// range), with the results of the x86 truncating conversions:
//
//   toI32  truncation toward zero; NaN, infinities and values out of range give -2^31
//   toI64  the same in 64 bits: -2^63
//   toU32  values of 2^31 and above (and NaN) are converted less 2^31, then 2^31 is added back:
//          0 for NaN, +infinity and 2^32 and above; 2^31 for -infinity and below -2^31; a
//          negative value in range gives its two's complement
//   toU64  the same in 64 bits, but NaN takes the direct road: 2^63 for NaN, -infinity and below
//          -2^63; 0 for +infinity and 2^64 and above
//   toI8, toI16  the low bits of toI32;  toU8, toU16  the low bits of toU32 (branch-free)
//   toF32  to nearest, ties to even, overflow to an infinity
//   toF64  of an integer: to nearest, ties to even
//   toBool true exactly when the value is above 0 (NaN is not)
//   byteToBoolean  the byte of a Boolean from a byte: 1 for any byte but 0, else 0
//
// convert<D>(value) picks the rule of a pair of numeric types (Boolean has rules of its own):
// the same type unchanged, anything into F64 by toF64, F64 into F32 by toF32 and into an integer
// by that integer's function, F32 through its exact F64, an integer into another integer modulo
// 2^width. Pairs without a rule (an integer into F32) do not compile.
//
// Inline and free of undefined behaviour (no out-of-range cast is ever made), so the sanitizers'
// float-cast-overflow check stays quiet on the real-time path.
#pragma once

#include <type_traits>

#include "platform/base/BasicTypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VornNumeric {
namespace Conversions {

// The processor's truncating conversion, kept out of the compiler's constant folding (which
// saturates where the processor gives the integer indefinite); range tests elsewhere.
inline I32 toI32(F64 value) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  I32 result;
  __asm__("cvttsd2si %1, %0" : "=r"(result) : "x"(value));
  return result;
#else
  return value > -2147483649.0 && value < 2147483648.0 ? static_cast<I32>(value) : static_cast<I32>(0x80000000u);
#endif
}

inline S64 toI64(F64 value) {
#if defined(__SSE2__) && defined(__x86_64__)
  S64 result;
  __asm__("cvttsd2si %1, %0" : "=r"(result) : "x"(value));
  return result;
#else
  return value >= -9223372036854775808.0 && value < 9223372036854775808.0 ? static_cast<S64>(value)
                                                                          : static_cast<S64>(0x8000000000000000ull);
#endif
}

inline U32 toU32(F64 value) {
  // NaN fails the test and takes the shifted road, which gives 0.
  if (value < 2147483648.0) return static_cast<U32>(toI32(value));
  return static_cast<U32>(toI32(value - 2147483648.0)) + 0x80000000u;
}

inline U64 toU64(F64 value) {
  if (value >= 9223372036854775808.0) return static_cast<U64>(toI64(value - 9223372036854775808.0)) + 0x8000000000000000ull;
  return static_cast<U64>(toI64(value));
}

// The narrow ones keep only low bits, so they need neither the processor's conversion nor a
// branch: what toI32 gives outside its range (-2^31) and what toU32 gives there (0 or 2^31) have
// no low bits, and values from 2^31 up to 2^32 keep theirs when 2^31 is taken off first. Written
// as selects over a conversion that is always in range, a loop of them becomes packed conversions.
// The values from -2^31 - 1 (excluded) to -2^31 truncate to -2^31, whose low bits are 0 too, so
// one test of the magnitude stands for both ends of the range.
inline bool lowBitsKept(F64 value) { return __builtin_fabs(value) < 2147483648.0; }  // false for NaN
inline I16 toI16(F64 value) { return static_cast<I16>(static_cast<I32>(lowBitsKept(value) ? value : 0.0)); }
inline U16 toU16(F64 value) {
  // The subtraction is made for every value (of -0 when below 2^31, which changes no value that
  // reaches the conversion), so that only constants are chosen between: an arithmetic step on one
  // side of a choice would keep the compiler from making a loop of this packed.
  const F64 folded = value - (value >= 2147483648.0 ? 2147483648.0 : -0.0);
  return static_cast<U16>(static_cast<I32>(lowBitsKept(folded) ? folded : 0.0));
}
inline I8 toI8(F64 value) { return static_cast<I8>(toI16(value)); }
inline U8 toU8(F64 value) { return static_cast<U8>(toU16(value)); }

inline F32 toF32(F64 value) {
#if defined(__SSE2__)
  return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(value)));
#else
  return static_cast<F32>(value);
#endif
}

template <class T>
inline F64 toF64(T value) {
  return static_cast<F64>(value);
}

inline bool toBool(F64 value) { return value > 0.0; }

// A byte made a Boolean's byte, 0 or 1; computed on bytes, so no bool is ever loaded from memory.
inline U8 byteToBoolean(U8 value) { return static_cast<U8>(value != 0); }

template <class T>
inline constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, Boolean>;

template <class D, class S>
inline D convert(S value) {
  static_assert((isInteger<S> || std::is_floating_point_v<S>) && (isInteger<D> || std::is_floating_point_v<D>),
                "convert has rules for the numeric types only");
  if constexpr (std::is_same_v<D, S>) {
    return value;
  } else if constexpr (std::is_same_v<D, F64>) {
    return toF64(value);
  } else if constexpr (std::is_same_v<S, F32>) {
    return convert<D>(toF64(value));
  } else if constexpr (std::is_same_v<D, F32>) {
    static_assert(std::is_same_v<S, F64>, "an integer has no rule into F32");
    return toF32(value);
  } else if constexpr (std::is_same_v<S, F64>) {
    if constexpr (std::is_same_v<D, I8>) return toI8(value);
    else if constexpr (std::is_same_v<D, I16>) return toI16(value);
    else if constexpr (std::is_same_v<D, I32>) return toI32(value);
    else if constexpr (std::is_same_v<D, S64>) return toI64(value);
    else if constexpr (std::is_same_v<D, U8>) return toU8(value);
    else if constexpr (std::is_same_v<D, U16>) return toU16(value);
    else if constexpr (std::is_same_v<D, U32>) return toU32(value);
    else {
      static_assert(std::is_same_v<D, U64>, "not one of the native integer types");
      return toU64(value);
    }
  } else {
    return static_cast<D>(value);
  }
}

}  // namespace Conversions
}  // namespace VornNumeric
