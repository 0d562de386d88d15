// quantize and unquantize per element over 4096 elements for each policy, beside a plain scalar
// loop doing the same scale, truncate and mask inline and a std::transform of the same lambda.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "numeric/BinaryQuantizer.h"
#include "numeric/QuantizedValue.h"

namespace {

constexpr int kCount = 4096;

std::vector<double> inputs() {
  std::vector<double> values(kCount);
  for (int i = 0; i < kCount; ++i) values[static_cast<size_t>(i)] = -12.0 + 24.0 * i / kCount;
  return values;
}

template <class Q>
void BM_Quantize(benchmark::State& state) {
  typename Q::template Quantizer<NaturalWord<Q>> record{};
  record.buildData(12, 10.0, -10.0, 2);
  const std::vector<double> values = inputs();
  std::vector<NaturalWord<Q>> words(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) record.quantize(values[static_cast<size_t>(i)], words[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <class Q>
void BM_Unquantize(benchmark::State& state) {
  typename Q::template Quantizer<NaturalWord<Q>> record{};
  record.buildData(12, 10.0, -10.0, 2);
  std::vector<NaturalWord<Q>> words(kCount);
  for (int i = 0; i < kCount; ++i) words[static_cast<size_t>(i)] = static_cast<NaturalWord<Q>>(i * 7);
  std::vector<double> values(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) record.unquantize(words[static_cast<size_t>(i)], values[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The floor: the same scale, truncation and mask written inline.
void BM_PlainLoopQuantize(benchmark::State& state) {
  const double rangeK = 4095.0 / 20.0, min = -10.0;
  const unsigned rangeBits = 0xFFF;
  const std::vector<double> values = inputs();
  std::vector<unsigned short> words(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      words[static_cast<size_t>(i)] = static_cast<unsigned short>(
          static_cast<unsigned>(static_cast<int>((values[static_cast<size_t>(i)] - min) * rangeK)) & rangeBits);
    }
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The floor of the same conversions: the scale and the truncation with the record's rules for
// every input (Conversions.h: the low bits of the truncation toward zero inside -2^31 - 1 to
// 2^32, none outside, NaN included), written as one plain expression per value.
void BM_PlainLoopQuantizeExact(benchmark::State& state) {
  const double rangeK = 4095.0 / 20.0, min = -10.0;
  const unsigned rangeBits = 0xFFF;
  const std::vector<double> values = inputs();
  std::vector<unsigned short> words(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      const double scaled = (values[static_cast<size_t>(i)] - min) * rangeK;
      const bool inside = scaled > -2147483649.0 && scaled < 4294967296.0;
      words[static_cast<size_t>(i)] =
          static_cast<unsigned short>(static_cast<long long>(inside ? scaled : 0.0) & rangeBits);
    }
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_TransformQuantize(benchmark::State& state) {
  const double rangeK = 4095.0 / 20.0, min = -10.0;
  const unsigned rangeBits = 0xFFF;
  const std::vector<double> values = inputs();
  std::vector<unsigned short> words(kCount);
  for (auto _ : state) {
    std::transform(values.begin(), values.end(), words.begin(), [=](double v) {
      return static_cast<unsigned short>(static_cast<unsigned>(static_cast<int>((v - min) * rangeK)) & rangeBits);
    });
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PlainLoopUnquantize(benchmark::State& state) {
  const double rangeKinv = 20.0 / 4095.0, min = -10.0;
  std::vector<unsigned short> words(kCount);
  for (int i = 0; i < kCount; ++i) words[static_cast<size_t>(i)] = static_cast<unsigned short>(i * 7);
  std::vector<double> values(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) values[static_cast<size_t>(i)] = words[static_cast<size_t>(i)] * rangeKinv + min;
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

namespace BQ = BinaryQuantizer;
BENCHMARK(BM_PlainLoopQuantize);
BENCHMARK(BM_PlainLoopQuantizeExact);
BENCHMARK(BM_TransformQuantize);
BENCHMARK(BM_PlainLoopUnquantize);
BENCHMARK(BM_Quantize<BQ::Unsigned::Fast>);
BENCHMARK(BM_Quantize<BQ::Unsigned::FastSaturated>);
BENCHMARK(BM_Quantize<BQ::Unsigned::Accurate>);
BENCHMARK(BM_Quantize<BQ::Signed::Fast>);
BENCHMARK(BM_Quantize<BQ::Signed::FastSaturated>);
BENCHMARK(BM_Quantize<BQ::Signed::Accurate>);
BENCHMARK(BM_Unquantize<BQ::Unsigned::Fast>);
BENCHMARK(BM_Unquantize<BQ::Unsigned::FastSaturated>);
BENCHMARK(BM_Unquantize<BQ::Unsigned::Accurate>);
BENCHMARK(BM_Unquantize<BQ::Signed::Fast>);
BENCHMARK(BM_Unquantize<BQ::Signed::FastSaturated>);
BENCHMARK(BM_Unquantize<BQ::Signed::Accurate>);

}  // namespace
