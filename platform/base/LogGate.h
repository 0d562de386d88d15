// A log line that may come in floods (a peer that connects in a loop, a client that asks again
// and again) is written at most once a second per gate, with the count of the lines held back
// since the previous one. Any thread may pass a gate.
#pragma once

#include <atomic>
#include <cstdint>

struct VornLogGate {
  std::atomic<uint64_t> lastNs{0};  // monotonic time of the last line; 0 before the first
  std::atomic<uint32_t> heldBack{0};
};

// Whether the line due at nowNs (monotonic nanoseconds) is written now; then *heldBack is the
// count of lines held back since the previous one. VornLogGate_Due takes the clock itself.
bool VornLogGate_DueAt(VornLogGate* gate, uint64_t nowNs, uint32_t* heldBack);
bool VornLogGate_Due(VornLogGate* gate, uint32_t* heldBack);
