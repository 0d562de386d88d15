#include "os/vorn_fpu.h"

#include <cfenv>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__SSE__)
constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;
constexpr unsigned kRoundingControl = 0x6000u;  // 00: to nearest
#endif

}  // namespace

void VornFpu_Init() {
#if defined(__SSE__)
  _mm_setcsr((_mm_getcsr() & ~kRoundingControl) | kFlushToZero | kDenormalsAreZero);
#endif
  // The x87 unit (long double) rounds to nearest as well; it has no flush mode.
  (void)std::fesetround(FE_TONEAREST);
}
