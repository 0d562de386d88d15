// Payloads of the transfer tests and the bytes a receive request holds.
#pragma once

#include <cstdint>
#include <vector>

#include "links/ohci/ohci_recv.h"

inline std::vector<uint8_t> pattern(uint32_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed * 13 + 7 * i);
  return bytes;
}

// The bytes of one stored slot, both pieces together.
inline std::vector<uint8_t> slotBytes(const OhciRecvRequest& request, int slot) {
  std::vector<uint8_t> bytes(request.piece1[slot], request.piece1[slot] + request.len1[slot]);
  if (request.piece2[slot] != nullptr) bytes.insert(bytes.end(), request.piece2[slot], request.piece2[slot] + request.len2[slot]);
  return bytes;
}
