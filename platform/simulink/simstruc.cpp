#include "platform/simulink/simstruc.h"

int_T rt_mxGetString(char_T* buffer, const mxArray* parameter, int_T size) {
  if (buffer == nullptr || size <= 0) return 1;
  size_t count = parameter != nullptr ? mxGetNumberOfElements(parameter) : 0;
  size_t room = static_cast<size_t>(size) - 1;
  size_t n = count < room ? count : room;
  const real_T* codes = n > 0 ? mxGetPr(parameter) : nullptr;
  for (size_t i = 0; i < n; ++i) {
    // Codes are stored as doubles; round to the nearest code and keep its low byte.
    buffer[i] = static_cast<char_T>(static_cast<uint32_T>(codes[i] + 0.5) & 0xFFU);
  }
  buffer[n] = '\0';
  return count > room ? 1 : 0;
}
