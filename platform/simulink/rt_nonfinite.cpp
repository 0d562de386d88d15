/*
 * Fills the run time's infinity and NaN globals from fixed bit patterns and tests values for both;
 * the globals read as zero until rt_InitInfAndNaN() has run, so call it before using them.
 */
#include "platform/simulink/rt_nonfinite.h"

#include <bit>
#include <cmath>

real_T rtInf = 0.0;
real_T rtMinusInf = 0.0;
real_T rtNaN = 0.0;
real32_T rtInfF = 0.0F;
real32_T rtMinusInfF = 0.0F;
real32_T rtNaNF = 0.0F;

void rt_InitInfAndNaN(size_t realSize) {
  (void)realSize;  // real_T is 64-bit in every build of this run time
  rtInf = std::bit_cast<real_T>(RT_INF_BITS);
  rtMinusInf = std::bit_cast<real_T>(RT_MINUS_INF_BITS);
  rtNaN = std::bit_cast<real_T>(RT_NAN_BITS);
  rtInfF = std::bit_cast<real32_T>(RT_INF_F_BITS);
  rtMinusInfF = std::bit_cast<real32_T>(RT_MINUS_INF_F_BITS);
  rtNaNF = std::bit_cast<real32_T>(RT_NAN_F_BITS);
}

boolean_T rtIsInf(real_T value) { return std::isinf(value) ? 1 : 0; }
boolean_T rtIsNaN(real_T value) { return std::isnan(value) ? 1 : 0; }
