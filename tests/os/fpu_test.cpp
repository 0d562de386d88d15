// The process's floating-point mode: flush-to-zero, denormals-are-zero and round to nearest on the
// thread that sets it and on every thread started after, with the exception masks kept.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <xmmintrin.h>

#include "os/vorn_fpu.h"

namespace {

constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;
constexpr unsigned kRoundingControl = 0x6000u;
constexpr unsigned kExceptionMasks = 0x1f80u;
constexpr unsigned kPowerOnState = 0x1f80u;  // all exceptions masked, nearest, no flush

struct Mode {
  bool flushToZero;
  bool denormalsAreZero;
  unsigned rounding;  // rounding-control bits; 0 is to nearest
  bool masksKept;
  double subnormalProduct;  // 1e-300 x 1e-10
  double subnormalInput;    // the smallest subnormal double x 1
  double widenedFloat;      // the smallest subnormal float as a double
  int environmentRounding;
};

Mode readMode() {
  const unsigned csr = _mm_getcsr();
  volatile double tiny = 1e-300;
  volatile double subnormal = std::numeric_limits<double>::denorm_min();
  volatile float subnormalFloat = std::numeric_limits<float>::denorm_min();
  return {(csr & kFlushToZero) != 0,
          (csr & kDenormalsAreZero) != 0,
          (csr & kRoundingControl) >> 13,
          (csr & kExceptionMasks) == kExceptionMasks,
          tiny * 1e-10,
          subnormal * 1.0,
          static_cast<double>(subnormalFloat),
          std::fegetround()};
}

Mode readModeOnNewThread() {
  Mode mode{};
  std::thread([&mode] { mode = readMode(); }).join();
  return mode;
}

void expectTheProcessMode(const Mode& mode) {
  EXPECT_TRUE(mode.flushToZero);
  EXPECT_TRUE(mode.denormalsAreZero);
  EXPECT_EQ(mode.rounding, 0u);
  EXPECT_TRUE(mode.masksKept);
  EXPECT_EQ(mode.subnormalProduct, 0.0);
  EXPECT_FALSE(std::signbit(mode.subnormalProduct));
  EXPECT_EQ(mode.subnormalInput, 0.0);
  EXPECT_EQ(mode.widenedFloat, 0.0);
  EXPECT_EQ(mode.environmentRounding, FE_TONEAREST);
}

// The test main sets the mode first, as every main does.
TEST(FloatingPointMode, TheTestProcessRunsInIt) {
  SCOPED_TRACE("main thread");
  expectTheProcessMode(readMode());
  SCOPED_TRACE("a new thread");
  expectTheProcessMode(readModeOnNewThread());
}

// From the power-on state (and from upward rounding), on a thread of its own so that the test
// process keeps its mode.
TEST(FloatingPointMode, InitSetsItOnItsThreadAndLaterThreadsInheritIt) {
  for (const unsigned start : {kPowerOnState, kPowerOnState | 0x4000u /* toward +infinity */}) {
    SCOPED_TRACE(start);
    Mode before{};
    Mode after{};
    Mode later{};
    std::thread([&] {
      _mm_setcsr(start);
      before = readMode();
      VornFpu_Init();
      after = readMode();
      later = readModeOnNewThread();
    }).join();
    EXPECT_FALSE(before.flushToZero);
    // By its bits: in this thread's mode a comparison reads the subnormal as zero.
    uint64_t productBits = 0;
    std::memcpy(&productBits, &before.subnormalProduct, sizeof productBits);
    EXPECT_NE(productBits, 0u);
    expectTheProcessMode(after);
    expectTheProcessMode(later);
  }
}

}  // namespace
