// The records the link tests send: every byte depends on the step and the sending node, so a
// torn, stale or misplaced record is seen.
#pragma once

#include <cstdint>
#include <cstring>

inline uint8_t LinkPattern_Byte(uint32_t step, int node, uint32_t index) {
  const uint32_t mixed = (step * 2654435761u) ^ (index * 40503u) ^ (static_cast<uint32_t>(node) << 24);
  return static_cast<uint8_t>(mixed ^ (mixed >> 13) ^ (mixed >> 26));
}

inline void LinkPattern_Fill(uint8_t* data, uint32_t size, uint32_t step, int node) {
  for (uint32_t i = 0; i < size; ++i) data[i] = LinkPattern_Byte(step, node, i);
  if (size >= 8) {
    std::memcpy(data, &step, 4);
    const uint32_t sender = static_cast<uint32_t>(node);
    std::memcpy(data + 4, &sender, 4);
  }
}

inline bool LinkPattern_Check(const uint8_t* data, uint32_t size, uint32_t step, int node) {
  uint8_t expected[2048];
  if (size > sizeof expected) return false;
  LinkPattern_Fill(expected, size, step, node);
  return std::memcmp(expected, data, size) == 0;
}
