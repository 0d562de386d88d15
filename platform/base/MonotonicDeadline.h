// Deadlines of the bounded futex waits (Lock, NamedEventPosix), on the monotonic clock.
#pragma once

#include <ctime>

namespace MonotonicDeadline {

inline long long nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The deadline milliseconds from now; 0 (none) for a wait without one (milliseconds <= 0).
inline long long after(long long milliseconds) { return milliseconds > 0 ? nowNs() + milliseconds * 1000000LL : 0; }

// The time left until the deadline, as a futex time-out; false once it has passed.
inline bool left(long long deadline, timespec* remaining) {
  const long long ns = deadline - nowNs();
  if (ns <= 0) return false;
  remaining->tv_sec = static_cast<time_t>(ns / 1000000000LL);
  remaining->tv_nsec = static_cast<long>(ns % 1000000000LL);
  return true;
}

}  // namespace MonotonicDeadline
