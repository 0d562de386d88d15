/*
 * Checks the bit patterns that the initializer gives the non-finite constants in double and single
 * width, and that the two predicates separate NaN, infinity and large finite values.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

#include "platform/simulink/rt_nonfinite.h"

namespace {

TEST(NonFinite, ConstantsHaveTheirExactBits) {
  rt_InitInfAndNaN(sizeof(real_T));
  EXPECT_EQ(std::bit_cast<uint64_t>(rtInf), 0x7FF0000000000000ULL);
  EXPECT_EQ(std::bit_cast<uint64_t>(rtMinusInf), 0xFFF0000000000000ULL);
  // Compared as bits because a NaN is unequal even to itself.
  EXPECT_EQ(std::bit_cast<uint64_t>(rtNaN), 0x7FFFFFFFFFFFFFFFULL);
  EXPECT_EQ(std::bit_cast<uint32_t>(rtInfF), 0x7F800000U);
  EXPECT_EQ(std::bit_cast<uint32_t>(rtMinusInfF), 0xFF800000U);
  EXPECT_EQ(std::bit_cast<uint32_t>(rtNaNF), 0x7FFFFFFFU);
  EXPECT_TRUE(std::isinf(rtInf) && rtInf > 0.0);
  EXPECT_TRUE(std::isinf(rtMinusInf) && rtMinusInf < 0.0);
  EXPECT_TRUE(std::isnan(rtNaN));
  EXPECT_FALSE(std::signbit(rtNaN));
}

TEST(NonFinite, Tests) {
  rt_InitInfAndNaN(sizeof(real_T));
  EXPECT_TRUE(rtIsNaN(rtNaN));
  EXPECT_FALSE(rtIsNaN(rtInf));
  EXPECT_TRUE(rtIsInf(rtMinusInf));
  // Close to the largest double, about 1.8e308, but still finite.
  EXPECT_FALSE(rtIsInf(1e308));
}

}  // namespace
