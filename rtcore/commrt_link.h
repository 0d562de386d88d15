// The link record of the real-time links. It lives inside the per-node entries of the real-time
// shared memory, so its layout is fixed and packed; the words that hold a routine, a block list
// or routine arguments are 4-byte handles of this process, never pointers.
#pragma once

#include <cstddef>
#include <cstdint>

struct __attribute__((packed)) CommRtLink {
  uint16_t peer;               // above logNodeMax: a second link to peer - logNodeMax
  uint32_t blocks;             // handle of the link's block list, 0 before the first registration
  uint32_t firstArgument;      // set by the medium's send or receive preparation
  uint32_t secondArgument;     // set by the medium's buffer preparation
  uint32_t thirdArgument;      // set by the medium's buffer preparation
  uint32_t routine;            // handle of the transfer routine
  uint16_t medium;             // 0 until the link layer chooses it
  uint16_t decimation;         // one transfer every this many calls; 0 and 1 mean every call
  uint16_t decimationCounter;
  double period;               // seconds; below 1e-6 the link has no period of its own
  uint8_t monitoring;
  uint64_t waitStartStamp;     // time-stamp counter when the last receive began to wait
  uint64_t dataInStamp;        // time-stamp counter when the last receive found its data
};
static_assert(sizeof(CommRtLink) == 53);
static_assert(offsetof(CommRtLink, medium) == 22);
static_assert(offsetof(CommRtLink, period) == 28);
static_assert(offsetof(CommRtLink, monitoring) == 36);
static_assert(offsetof(CommRtLink, dataInStamp) == 45);
