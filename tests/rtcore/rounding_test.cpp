#include "rtcore/rounding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

namespace {

// The values where a quick rounding goes wrong: just under a half (x + 0.5 rounds up to 1), exact
// halves of either sign, the last doubles with a fraction and the first without, and the edges of
// long long.
TEST(Rounding, TheNearestWholeNumberIsTheLibrarysOnTheHardCases) {
  const double values[] = {
      0.0,
      -0.0,
      0.49999999999999994,
      -0.49999999999999994,
      0.5,
      -0.5,
      1.5,
      2.5,
      -2.5,
      1249.9999999999998,
      1250.0000000000002,
      4503599627370495.5,   // 2^52 - 0.5
      -4503599627370495.5,
      4503599627370497.0,   // past 2^52: whole
      9007199254740993.0,   // past 2^53
      8.9999999999999e18,
      -8.9999999999999e18,
      DBL_MIN,
      -DBL_MIN,
      std::nextafter(0.5, 0.0),
      std::nextafter(0.5, 1.0),
      std::nextafter(-0.5, 0.0),
      std::nextafter(-0.5, -1.0),
  };
  for (const double value : values) EXPECT_EQ(VornRound_Nearest(value), std::llround(value)) << value;
}

TEST(Rounding, StepTimesOfEveryScaleRoundAsTheLibraryRoundsThem) {
  std::mt19937_64 random(132);
  std::uniform_real_distribution<double> fraction(-1.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 62));
    const double value = fraction(random) * scale;
    ASSERT_EQ(VornRound_Nearest(value), std::llround(value)) << value;
  }
  // Sums of steps in microseconds, as the run forms them.
  double time = 0.0;
  for (int i = 0; i < 100000; ++i, time += 5e-05) {
    ASSERT_EQ(VornRound_Nearest(time * 1000000.0), std::llround(time * 1000000.0)) << time;
  }
}

}  // namespace
