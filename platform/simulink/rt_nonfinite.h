// The non-finite constants of the generated-code run time. The model's initialisation and the
// process entry set them; blocks compare against them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simulink/rt_types.h"

extern real_T rtInf;
extern real_T rtMinusInf;
extern real_T rtNaN;
extern real32_T rtInfF;
extern real32_T rtMinusInfF;
extern real32_T rtNaNF;

// Bit patterns: infinity is the all-ones exponent with a zero fraction; NaN has the sign clear
// and the exponent and every fraction bit set.
inline constexpr uint64_t RT_INF_BITS = 0x7FF0000000000000ULL;
inline constexpr uint64_t RT_MINUS_INF_BITS = 0xFFF0000000000000ULL;
inline constexpr uint64_t RT_NAN_BITS = 0x7FFFFFFFFFFFFFFFULL;
inline constexpr uint32_t RT_INF_F_BITS = 0x7F800000U;
inline constexpr uint32_t RT_MINUS_INF_F_BITS = 0xFF800000U;
inline constexpr uint32_t RT_NAN_F_BITS = 0x7FFFFFFFU;

// Sets the six constants; realSize is the size of real_T the model was generated for (8).
void rt_InitInfAndNaN(size_t realSize);

boolean_T rtIsInf(real_T value);
boolean_T rtIsNaN(real_T value);
