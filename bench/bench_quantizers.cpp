// quantize and unquantize per element over 4096 elements for each policy, beside a plain scalar
// loop doing the same scale, truncate and mask inline and a std::transform of the same lambda;
// and the unquantizing connections (made by the factory) of the same words: one run of 4096 words
// per policy, and a consolidated connection of 256 scalar entries, beside the record loop and a
// plain loop over 256 entries of their own records; and the quantizing connections of the same
// doubles the same way (their steps count the allocations they make: none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_connection_steps.h"
#include "exchange/connections/QuantizingConnections.h"
#include "exchange/connections/UnquantizingConnections.h"
#include "framework/reflection/System.h"
#include "numeric/BinaryQuantizer.h"
#include "numeric/QuantizedValue.h"

namespace {

// Times conversions between doubles and 12-bit words at three levels: a quantizer record called
// directly, a connection that the factory builds around the same parameters, and hand-written
// loops that give the floor. All buffers and records are prepared before the timed loop, and each
// pass overwrites the same output from unchanged input, so passes do not depend on one another.
// The connection benchmarks must call registerKeys before they ask the factory for anything, and
// they skip with an error when it returns null. Rates are given per element, which makes the runs
// of 4096 and the sets of 256 comparable.
constexpr int kCount = 4096;

std::vector<double> inputs() {
  std::vector<double> values(kCount);
  // The values climb from -12 in steps of 24/4096 to just under 12, so they overshoot the -10 to
  // 10 range of the records at both ends: indices 0 to 341 lie below it and 3755 to 4095 above it.
  // About a sixth of the elements therefore exercise what a policy does out of range.
  for (int i = 0; i < kCount; ++i) values[static_cast<size_t>(i)] = -12.0 + 24.0 * i / kCount;
  return values;
}

// Calls the record once per element, with no connection in between, so the difference from
// BM_PlainLoopQuantize is the cost of the policy's own conversion.
template <class Q>
void BM_Quantize(benchmark::State& state) {
  typename Q::template Quantizer<NaturalWord<Q>> record{};
  // The arguments run bits, maximum, minimum; QuantizedValue::getDataPoint in wordsAt takes
  // maximum, minimum, bits. Both must describe the same range for the direct and the connection
  // results to be comparable.
  record.buildData(12, 10.0, -10.0, 2);
  const std::vector<double> values = inputs();
  std::vector<NaturalWord<Q>> words(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) record.quantize(values[static_cast<size_t>(i)], words[static_cast<size_t>(i)]);
    // Passing the pointer out and clobbering memory make the stores count as observed; without the
    // pair the compiler could drop or merge the conversions of successive passes.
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
  // Multiples of 7 vary the words without a random source. From index 586 on (586 * 7 = 4102) they
  // no longer fit in 12 bits, so the upper bits are not always zero on input.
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
  // 12 bits give 4095 steps over a width of 20, that is 204.75 steps per unit. The value 0 becomes
  // 10 * 204.75 = 2047.5 and is truncated to 2047.
  const double rangeK = 4095.0 / 20.0, min = -10.0;
  const unsigned rangeBits = 0xFFF;
  const std::vector<double> values = inputs();
  std::vector<unsigned short> words(kCount);
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) {
      // The cast goes through int first because a negative double has no defined conversion to
      // unsigned. Out-of-range input wraps under the mask: -12 gives -409.5, then -409, then 3687;
      // the last input, about 11.994, gives 4503, then 407. The cast to int holds only for scaled
      // values that fit an int, as these do.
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
      // NaN fails both comparisons and so counts as outside. The bounds are exclusive and apply to
      // the scaled value, not to the input.
      const bool inside = scaled > -2147483649.0 && scaled < 4294967296.0;
      // Zero is selected before the cast, so the cast never sees NaN or a huge value, and long
      // long holds everything the test lets through. For -12 the low bits of -409 again give 3687,
      // as in the shorter loop.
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
    // The lambda captures the scale, minimum and mask by value, so they cannot alias the words
    // being written. The output must already have kCount elements, since transform assigns and
    // does not append.
    std::transform(values.begin(), values.end(), words.begin(), [=](double v) {
      return static_cast<unsigned short>(static_cast<unsigned>(static_cast<int>((v - min) * rangeK)) & rangeBits);
    });
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PlainLoopUnquantize(benchmark::State& state) {
  // The inverse scale is computed once, so each element costs one multiplication and one addition:
  // word 0 gives -10, and word 4095 gives 10 up to rounding.
  const double rangeKinv = 20.0 / 4095.0, min = -10.0;
  std::vector<unsigned short> words(kCount);
  for (int i = 0; i < kCount; ++i) words[static_cast<size_t>(i)] = static_cast<unsigned short>(i * 7);
  std::vector<double> values(kCount);
  for (auto _ : state) {
    // No mask is applied to the word here, so words above 4095 land beyond 10: the last one,
    // 28665, is 7 * 4095 and gives about 130.
    for (int i = 0; i < kCount; ++i) values[static_cast<size_t>(i)] = words[static_cast<size_t>(i)] * rangeKinv + min;
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// Same arithmetic and same words as BM_PlainLoopUnquantize, so any difference between the two
// comes from the form of the loop.
void BM_TransformUnquantize(benchmark::State& state) {
  const double rangeKinv = 20.0 / 4095.0, min = -10.0;
  std::vector<unsigned short> words(kCount);
  for (int i = 0; i < kCount; ++i) words[static_cast<size_t>(i)] = static_cast<unsigned short>(i * 7);
  std::vector<double> values(kCount);
  for (auto _ : state) {
    std::transform(words.begin(), words.end(), values.begin(), [=](unsigned short w) { return w * rangeKinv + min; });
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The factory with every key entered, once.
void registerKeys() {
  // The initialiser of a static local runs on the first call only. That matters because the
  // library may call a benchmark function several times while it settles the iteration count, and
  // each template instance calls this as well. A failed initialisation aborts the whole run.
  static const bool done = [] {
    if (System::initialize() != STATUS_SUCCESS) std::abort();
    Vorn::ConnectionFactory::registerAllDataTypes();
    return true;
  }();
  (void)done;
}

// count words at words with the record parameters of BM_Unquantize, as the factory's points
// give them.
template <class Q>
Vorn::ConnectionPoint wordsAt(NaturalWord<Q>* words, int count) {
  // The query is made for the first word alone; the count is then overwritten so that the point
  // covers the whole array.
  Vorn::DataPoint::QueryResult result = QuantizedValue<Q>::getDataPoint(*words, 10.0, -10.0, 12, 2);
  result.numDataPoint = count;
  // The last two arguments are the first and last index, inclusive: 4096 words give 0 to 4095. A
  // count of 1 takes the other form, with the flag false and both indices 0, which is how the
  // consolidated benchmarks get their scalar entries.
  return count >= 2 ? Vorn::ConnectionPoint(result, true, 0, count - 1) : Vorn::ConnectionPoint(result, false, 0, 0);
}
Vorn::ConnectionPoint doublesAt(double* values, int count) {
  // The doubles get the same two forms as wordsAt, so the two ends of a connection agree in
  // element count and in index range.
  const Vorn::DataPoint::QueryResult result(Instance(values, DescriptorHelper<F64>::getDescriptor()), nullptr,
                                            Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), count);
  return count >= 2 ? Vorn::ConnectionPoint(result, true, 0, count - 1) : Vorn::ConnectionPoint(result, false, 0, 0);
}

// One run connection of kCount words (None).
template <class Q>
void BM_UnquantizeConnection(benchmark::State& state) {
  registerKeys();
  // The connection works on the storage of these vectors, so they must not be resized after the
  // points are made. They are declared before the connection and therefore destroyed after it.
  std::vector<NaturalWord<Q>> words(kCount);
  for (int i = 0; i < kCount; ++i) words[static_cast<size_t>(i)] = static_cast<NaturalWord<Q>>(i * 7);
  std::vector<double> values(kCount);
  Vorn::ConnectionGroup group;
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> none = Vorn::Modifiers::None::rebuild(Vorn::NoType());
  std::unique_ptr<Vorn::Connection> connection(
      Vorn::ConnectionFactory::createConnection(wordsAt<Q>(words.data(), kCount), doublesAt(values.data(), kCount), *none, group));
  // Returning here keeps the timed loop from dereferencing null; the benchmark is then reported as
  // an error and not as a time.
  if (!connection) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    connection->doTransfer();
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

// A consolidated connection of 256 scalar entries, each with its own record (Scale by 2).
template <class Q>
void BM_UnquantizeConsolidated(benchmark::State& state) {
  registerKeys();
  constexpr int kEntries = 256;
  std::vector<NaturalWord<Q>> words(kEntries);
  for (int i = 0; i < kEntries; ++i) words[static_cast<size_t>(i)] = static_cast<NaturalWord<Q>>(i * 7);
  std::vector<double> values(kEntries);
  Vorn::ConnectionGroup group;
  List<Vorn::ConnectionPoint> froms;
  List<Vorn::ConnectionPoint> tos;
  for (int i = 0; i < kEntries; ++i) {
    // Each entry is a point of its own with a count of 1. The two lists are filled in step, so
    // position i in one belongs to position i in the other.
    froms.pushBackItem(wordsAt<Q>(&words[static_cast<size_t>(i)], 1));
    tos.pushBackItem(doublesAt(&values[static_cast<size_t>(i)], 1));
  }
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> scale = Vorn::Modifiers::Scale::rebuild({2.0});
  std::unique_ptr<Vorn::Connection> connection(Vorn::ConnectionFactory::createConsolidatedConnections(froms, tos, *scale, group));
  if (!connection) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    connection->doTransfer();
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// The floor of the consolidated form: 256 entries of (record, word address, value address)
// written as a plain loop, each entry's record its own.
template <class Q>
void BM_UnquantizeEntriesLoop(benchmark::State& state) {
  constexpr int kEntries = 256;
  // The record sits in the entry next to both addresses, so the loop reads its parameters anew for
  // each element and cannot hoist them as the run loops can.
  struct Entry {
    typename Q::template Quantizer<NaturalWord<Q>> record;
    const NaturalWord<Q>* word;
    double* value;
  };
  std::vector<NaturalWord<Q>> words(kEntries);
  std::vector<double> values(kEntries);
  std::vector<Entry> entries(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    words[static_cast<size_t>(i)] = static_cast<NaturalWord<Q>>(i * 7);
    Entry& entry = entries[static_cast<size_t>(i)];
    entry.record.buildData(12, 10.0, -10.0, 2);
    entry.word = &words[static_cast<size_t>(i)];
    entry.value = &values[static_cast<size_t>(i)];
  }
  for (auto _ : state) {
    for (const Entry& entry : entries) {
      double value;
      // The record writes to a local first, and the factor 2 is applied on the way to memory,
      // matching the Scale modifier of the consolidated connection.
      entry.record.unquantize(*entry.word, value);
      *entry.value = value * 2.0;
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// One run connection of kCount doubles into words (None), the inputs and record of BM_Quantize.
template <class Q>
void BM_QuantizeConnection(benchmark::State& state) {
  registerKeys();
  // The vector is not const, unlike in BM_Quantize, because doublesAt takes a pointer to mutable
  // doubles for source and destination alike.
  std::vector<double> values = inputs();
  std::vector<NaturalWord<Q>> words(kCount);
  Vorn::ConnectionGroup group;
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> none = Vorn::Modifiers::None::rebuild(Vorn::NoType());
  std::unique_ptr<Vorn::Connection> connection(Vorn::ConnectionFactory::createConnection(
      doublesAt(values.data(), kCount), wordsAt<Q>(words.data(), kCount), *none, group));
  if (!connection) {
    state.SkipWithError("no connection");
    return;
  }
  // The lambda is one step, a single transfer of all kCount elements. It holds the connection by
  // reference, so the connection has to outlive this call.
  VornBench::measureSteps(state, words.data(), kCount, [&connection] { connection->doTransfer(); });
}

// A consolidated connection of 256 scalar entries, each with its own record (Scale by 2), beside
// the plain loop over 256 (record, value address, word address) entries.
template <class Q>
void BM_QuantizeConsolidated(benchmark::State& state) {
  registerKeys();
  constexpr int kEntries = 256;
  std::vector<double> values = inputs();
  std::vector<NaturalWord<Q>> words(kEntries);
  Vorn::ConnectionGroup group;
  List<Vorn::ConnectionPoint> froms;
  List<Vorn::ConnectionPoint> tos;
  for (int i = 0; i < kEntries; ++i) {
    // A stride of 16 spreads 256 entries over all 4096 inputs (255 * 16 = 4080), so the samples
    // run from -12 to 11.90625 and not just over the lowest values.
    froms.pushBackItem(doublesAt(&values[static_cast<size_t>(i) * 16], 1));
    tos.pushBackItem(wordsAt<Q>(&words[static_cast<size_t>(i)], 1));
  }
  // The factor is 0.5 in this direction. It brings the samples to between -6 and about 5.95,
  // inside the record's range, so no entry here wraps or saturates.
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> scale = Vorn::Modifiers::Scale::rebuild({0.5});
  std::unique_ptr<Vorn::Connection> connection(Vorn::ConnectionFactory::createConsolidatedConnections(froms, tos, *scale, group));
  if (!connection) {
    state.SkipWithError("no connection");
    return;
  }
  VornBench::measureSteps(state, words.data(), kEntries, [&connection] { connection->doTransfer(); });
}

template <class Q>
void BM_QuantizeEntriesLoop(benchmark::State& state) {
  constexpr int kEntries = 256;
  struct Entry {
    typename Q::template Quantizer<NaturalWord<Q>> record;
    const double* value;
    NaturalWord<Q>* word;
  };
  const std::vector<double> values = inputs();
  std::vector<NaturalWord<Q>> words(kEntries);
  std::vector<Entry> entries(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    Entry& entry = entries[static_cast<size_t>(i)];
    entry.record.buildData(12, 10.0, -10.0, 2);
    // Same stride as in BM_QuantizeConsolidated, so both convert the same 256 samples; a change to
    // one has to be made in the other.
    entry.value = &values[static_cast<size_t>(i) * 16];
    entry.word = &words[static_cast<size_t>(i)];
  }
  for (auto _ : state) {
    // The value is halved before it is quantized, the counterpart of the Scale modifier. Scaling
    // the word afterwards would give a different result, because the range's minimum is not zero.
    for (const Entry& entry : entries) entry.record.quantize(*entry.value * 0.5, *entry.word);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

namespace BQ = BinaryQuantizer;
// The loops without a policy parameter use unsigned short words, and one such floor serves all the
// policies below.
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
BENCHMARK(BM_TransformUnquantize);
BENCHMARK(BM_UnquantizeConnection<BQ::Unsigned::Fast>);
BENCHMARK(BM_UnquantizeConnection<BQ::Unsigned::FastSaturated>);
BENCHMARK(BM_UnquantizeConnection<BQ::Unsigned::Accurate>);
BENCHMARK(BM_UnquantizeConnection<BQ::Signed::Fast>);
BENCHMARK(BM_UnquantizeConnection<BQ::Signed::FastSaturated>);
BENCHMARK(BM_UnquantizeConnection<BQ::Signed::Accurate>);
// The consolidated form runs for the Fast and Accurate policies only, and the entry loops below
// are registered for the same four, so each consolidated result has its own floor.
BENCHMARK(BM_UnquantizeConsolidated<BQ::Unsigned::Fast>);
BENCHMARK(BM_UnquantizeConsolidated<BQ::Unsigned::Accurate>);
BENCHMARK(BM_UnquantizeConsolidated<BQ::Signed::Fast>);
BENCHMARK(BM_UnquantizeConsolidated<BQ::Signed::Accurate>);
BENCHMARK(BM_UnquantizeEntriesLoop<BQ::Unsigned::Fast>);
BENCHMARK(BM_UnquantizeEntriesLoop<BQ::Unsigned::Accurate>);
BENCHMARK(BM_UnquantizeEntriesLoop<BQ::Signed::Fast>);
BENCHMARK(BM_UnquantizeEntriesLoop<BQ::Signed::Accurate>);
BENCHMARK(BM_QuantizeConnection<BQ::Unsigned::Fast>);
BENCHMARK(BM_QuantizeConnection<BQ::Unsigned::FastSaturated>);
BENCHMARK(BM_QuantizeConnection<BQ::Unsigned::Accurate>);
BENCHMARK(BM_QuantizeConnection<BQ::Signed::Fast>);
BENCHMARK(BM_QuantizeConnection<BQ::Signed::FastSaturated>);
BENCHMARK(BM_QuantizeConnection<BQ::Signed::Accurate>);
// The same four policies as for unquantizing; keep this list and that of BM_QuantizeEntriesLoop
// alike, or a result loses its floor.
BENCHMARK(BM_QuantizeConsolidated<BQ::Unsigned::Fast>);
BENCHMARK(BM_QuantizeConsolidated<BQ::Unsigned::Accurate>);
BENCHMARK(BM_QuantizeConsolidated<BQ::Signed::Fast>);
BENCHMARK(BM_QuantizeConsolidated<BQ::Signed::Accurate>);
BENCHMARK(BM_QuantizeEntriesLoop<BQ::Unsigned::Fast>);
BENCHMARK(BM_QuantizeEntriesLoop<BQ::Unsigned::Accurate>);
BENCHMARK(BM_QuantizeEntriesLoop<BQ::Signed::Fast>);
BENCHMARK(BM_QuantizeEntriesLoop<BQ::Signed::Accurate>);

}  // namespace
