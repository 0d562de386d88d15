// The floor of the acquisition benchmarks: kBatch time-stamped doubles written into a plain
// array ring on one thread, then copied out into a vector of the readers' records, with
// "ns_per_sample" over the batch.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "infrastructure/acquisition/AcquisitionSample.h"

namespace VornBench {

inline void plainRingCopy(benchmark::State& state, int batch) {
  std::vector<Vorn::AcquisitionSample<double>> ring(static_cast<size_t>(batch));
  std::vector<Vorn::UserSample> out;
  double signal = 0.0;
  unsigned long long time = 0;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) {
      signal += 1.0;
      ring[static_cast<size_t>(i)] = {++time, signal};
      benchmark::ClobberMemory();
    }
    out.clear();
    for (const auto& sample : ring) out.push_back(Vorn::UserSample(sample.time, sample.value));
    benchmark::DoNotOptimize(out.back().value);
  }
  state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * batch,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace VornBench
