#include "platform/simulink/simstruc.h"

namespace {

// The 32-bit code of a double as the processor's truncating conversion gives it, without any
// out-of-range conversion: a negative value in range gives its two's complement; NaN, +infinity
// and 2^32 and above give 0; -infinity and below -2^31 give 2^31.
uint32_T codeOf(real_T value) {
  if (value >= 0.0 && value < 4294967296.0) return static_cast<uint32_T>(value);
  if (value > -2147483649.0 && value < 0.0) return static_cast<uint32_T>(static_cast<int32_T>(value));
  return value < 0.0 ? 0x80000000u : 0u;
}

}  // namespace

int_T rt_mxGetString(char_T* buffer, const mxArray* parameter, int_T size) {
  if (buffer == nullptr || size <= 0) return 1;
  size_t count = parameter != nullptr ? mxGetNumberOfElements(parameter) : 0;
  size_t room = static_cast<size_t>(size) - 1;
  size_t n = count < room ? count : room;
  const real_T* codes = n > 0 ? mxGetPr(parameter) : nullptr;
  for (size_t i = 0; i < n; ++i) {
    // Codes are stored as doubles; round to the nearest code and keep its low byte.
    buffer[i] = static_cast<char_T>(codeOf(codes[i] + 0.5) & 0xFFU);
  }
  buffer[n] = '\0';
  return count > room ? 1 : 0;
}
