// Order statistics of measured latencies, and the monotonic clock they are taken with.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace VornBench {

inline uint64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

struct Percentiles {
  double p50;
  double p99;
  double max;
};

inline Percentiles percentiles(std::vector<double> values) {
  if (values.empty()) return {0.0, 0.0, 0.0};
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))]; };
  return {at(0.5), at(0.99), values.back()};
}

}  // namespace VornBench
