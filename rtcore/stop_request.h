// The run's stop request, which the signal handlers raise and every waiting loop of the run time,
// the host link and the links reads.
#pragma once

#include <atomic>

// Word 0 is the stop request: 0 during a normal run, 1 once the run is being stopped (by a signal,
// the loop's stop, reset and model-stop states, or the watchdog's death). Never cleared once set.
inline constexpr int VORN_GBLBUF_WORDS = 1;
extern std::atomic<short> GBLbuf[VORN_GBLBUF_WORDS];
