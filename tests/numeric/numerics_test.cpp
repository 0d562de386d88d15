// The numeric library: scalar functions, gcd and lcm, complex equality and text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "numeric/Complex.h"
#include "numeric/DiscreteMath.h"
#include "numeric/Numerics.h"
#include "platform/base/String.h"
#include "tests/support/death_support.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(NumericsTest, RoundingCeilingFloorAndAbsoluteAtTheirEdges) {
  struct Row {
    // A lambda without captures converts to this plain function pointer. The single-precision rows
    // narrow x to float and widen the result back, so one table serves both widths; their inputs,
    // such as 2.5 and 1234, are exact in float.
    double (*f)(double);
    double x;
    double expected;
    const char* what;
  };
  // Halves go toward positive infinity: 2.5 gives 3 but -2.5 gives -2. A negative second argument
  // rounds to the left of the decimal point, so -2 turns 1234 into 1200. The 1e-12 added to 1.005
  // lifts it clearly above the half, since the literal itself is stored slightly below 1.005.
  const Row rows[] = {
      {[](double x) { return Numerics64::round(x, 0); }, 2.5, 3, "round(2.5, 0)"},
      {[](double x) { return Numerics64::round(x, 0); }, -2.5, -2, "round(-2.5, 0)"},
      {[](double x) { return Numerics64::round(x, -2); }, 1234, 1200, "round(1234, -2)"},
      {[](double x) { return Numerics64::round(x, 2); }, 1.005 + 1e-12, 1.01, "round(1.005.., 2)"},
      {[](double x) { return double(Numerics32::round(float(x), 0)); }, 2.5, 3, "32 round(2.5, 0)"},
      {[](double x) { return double(Numerics32::round(float(x), 0)); }, -2.5, -2, "32 round(-2.5, 0)"},
      {[](double x) { return double(Numerics32::round(float(x), -2)); }, 1234, 1200, "32 round(1234, -2)"},
      {[](double x) { return double(Numerics32::getCeil(float(x))); }, 1.5, 2, "32 ceil(1.5)"},
      {[](double x) { return double(Numerics32::getCeil(float(x))); }, -1.5, -1, "32 ceil(-1.5)"},
      {[](double x) { return double(Numerics32::getFloor(float(x))); }, -0.5, -1, "32 floor(-0.5)"},
      {[](double x) { return Numerics64::getCeil(x); }, -1.5, -1, "ceil(-1.5)"},
      {[](double x) { return Numerics64::getFloor(x); }, -0.5, -1, "floor(-0.5)"},
      {[](double x) { return Numerics64::absolute(x); }, -0.0, 0.0, "abs(-0.0)"},
      {[](double x) { return double(Numerics32::absolute(float(x))); }, -0.0, 0.0, "32 abs(-0.0)"},
      {[](double x) { return Numerics64::absolute(x); }, -3.25, 3.25, "abs(-3.25)"},
  };
  // The absolute rows for -0.0 depend on the bitwise comparison, as a surviving sign would pass
  // under ==. The streamed part runs only on failure and calls the function a second time.
  for (const Row& row : rows) EXPECT_TRUE(sameBits(row.f(row.x), row.expected)) << row.what << " = " << row.f(row.x);
}

TEST(NumericsTest, SinglePrecisionSquareRootAndTheOthersRoundedOnceFromDouble) {
  // The square root is the correctly rounded float one, not sqrt in double rounded to float
  // (both agree here; the point is the type of the computation).
  const float two = 2.0f;
  // The argument is a float, so std::sqrt resolves to its float overload.
  EXPECT_TRUE(sameBits(Numerics32::squareRoot(two), std::sqrt(two)));
  const float x = 0.7f;
  // The argument widens to double exactly, the function runs in double and only its result is
  // rounded to float. A reference computed by the float overload could differ in the last bit.
  EXPECT_TRUE(sameBits(Numerics32::sine(x), static_cast<float>(std::sin(double(x)))));
  EXPECT_TRUE(sameBits(Numerics32::cosine(x), static_cast<float>(std::cos(double(x)))));
  EXPECT_TRUE(sameBits(Numerics32::exponent(x), static_cast<float>(std::exp(double(x)))));
  EXPECT_TRUE(sameBits(Numerics32::log10(x), static_cast<float>(std::log10(double(x)))));
  EXPECT_TRUE(sameBits(Numerics32::power(x, 3.5f), static_cast<float>(std::pow(double(x), 3.5))));
  // The argument order shows in the result: (1, -1) gives three quarters of pi, while swapped
  // arguments would give minus one quarter.
  EXPECT_TRUE(sameBits(Numerics32::arctangent(1.0f, -1.0f), static_cast<float>(std::atan2(1.0, -1.0))));
  EXPECT_EQ(Numerics64::power(2.0, -2), 0.25);
  EXPECT_EQ(Numerics64::arctangent(1.0, 0.0), std::atan2(1.0, 0.0));  // y first
  // NaN is unequal to itself, so these results can't be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(Numerics64::naturalLog(-1.0)));
  EXPECT_TRUE(std::isnan(Numerics32::squareRoot(-1.0f)));
}

TEST(DiscreteMathTest, GcdAndLcm) {
  struct Row {
    unsigned a, b, gcd, lcm;
  };
  // With one zero operand the gcd is the other operand and the lcm is 0; with two zeros both are
  // 0, so lcm can't simply divide by the gcd. In the row of 4000000000 and 2000000000, dividing
  // first gives 2 * 2000000000, which still fits in 32 bits.
  const Row rows[] = {
      {0, 0, 0, 0},     {12, 18, 6, 36},   {7, 0, 7, 0},      {0, 7, 7, 0},
      {0, 5, 5, 0},     {5, 0, 5, 0},      {4, 6, 2, 12},     {1, 1, 1, 1},
      {65536, 65537, 1, 65536},  // 2^32 + 65536 does not fit: wraps, as documented
      {65536, 65536, 65536, 65536},  // the product first would wrap to 0
      {4000000000u, 2000000000u, 2000000000u, 4000000000u},
      {65535, 65537, 1, 4294967295u},  // exactly the largest 32-bit value
  };
  for (const Row& r : rows) {
    EXPECT_EQ(gcd(r.a, r.b), r.gcd) << r.a << "," << r.b;
    EXPECT_EQ(lcm(r.a, r.b), r.lcm) << r.a << "," << r.b;
  }
  // Folding pair by pair: lcm(4, 6) is 12 and lcm(12, 10) is 60.
  unsigned a[] = {4, 6, 10};
  EXPECT_EQ(lcm(a, 3), 60u);
  // A single zero makes the whole result 0, wherever it stands.
  unsigned withZero[] = {4, 0, 6};
  EXPECT_EQ(lcm(withZero, 3), 0u);
  unsigned one[] = {7};
  EXPECT_EQ(lcm(one, 1), 7u);
}

TEST(DiscreteMathTest, AnEmptyArrayIsABrokenPrecondition) {
  // The array has one element because C++ has no empty arrays; only the count of 0 breaks the
  // precondition. EXPECT_DEATH runs the statement in a child process and matches the pattern
  // against what that process writes to stderr.
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 unsigned none[1] = {0};
                 lcm(none, 0);
               }),
               VornTest::assertionPattern("n > 0"));
}

TEST(ComplexTest, EqualityHasAnAbsoluteToleranceWithItsBoundsAndNeverForNaN) {
  typedef Complex<double> C;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    C a, b;
    bool equal;
  };
  // A difference of exactly 1e-15 in either part still counts as equal, 2e-15 does not. Near 1e20
  // neighbouring doubles are 16384 apart, so there even the closest other value is unequal. NaN in
  // either part makes the comparison false, even against the same NaN.
  const Row rows[] = {
      {C(0, 0), C(1e-15, 0), true},       {C(0, 0), C(0, -1e-15), true},
      {C(0, 0), C(2e-15, 0), false},      {C(0, 0), C(0, 2e-15), false},
      {C(1e20, 0), C(std::nextafter(1e20, 2e20), 0), false},  // absolute, whatever the size
      {C(1, 2), C(1, 2), true},           {C(nan, 0), C(nan, 0), false},
      {C(0, nan), C(0, 0), false},        {C(0, 0), C(0, nan), false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.a == r.b, r.equal) << r.a.real() << "," << r.a.imaginary() << " vs " << r.b.real() << "," << r.b.imaginary();
  }
}

TEST(ComplexTest, TextFormsAppendAndFitOrRefuse) {
  const Complex<double> c(1.5, -0.1);
  String text("z = ");
  // The return value counts the characters added, 11 for "(1.5, -0.1)", and leaves out the four
  // already in the string.
  EXPECT_EQ(valueToString(c, text), 11);
  EXPECT_STREQ(text.get(), "z = (1.5, -0.1)");

  const int length = 11;
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  // The size argument includes the terminator, so 11 characters need 12.
  EXPECT_EQ(RTvalueToString(c, length + 1, buffer), length);
  EXPECT_STREQ(buffer, "(1.5, -0.1)");
  // Filling the buffer again lets the loop at the end notice even a partial text or a lone
  // terminator.
  std::memset(buffer, 'x', sizeof buffer);
  // Eleven bytes would hold the characters but not the terminator, so the call refuses instead of
  // truncating.
  EXPECT_EQ(RTvalueToString(c, length, buffer), -1);
  EXPECT_EQ(RTvalueToString(c, 0, buffer), -1);
  for (char ch : buffer) EXPECT_EQ(ch, 'x');  // nothing written
}

}  // namespace
