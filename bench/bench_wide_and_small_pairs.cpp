// The step of the typed connections of the 64-bit integers, of double and float and of the 8- and
// 16-bit integers, per element, in one run:
//   - a large-array connection of 4096 elements for F64 -> I16 Scale, S64 -> F64 Scale,
//     F64 -> F32 None and F64 -> U64 None, beside a plain loop calling the same conversions and
//     std::transform of them (target: the connection within 1.2x of the plain loop);
//   - a consolidated connection of 1000 scalar F64 -> I8 None entries beside a plain loop over the
//     same address pairs (target: within 1.5x per entry).
// Counters: ns_per_element (the library prints the inverted rate with an "s" after it) and
// allocations per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "exchange/connections/WideAndSmallTypedPairs.h"
#include "framework/reflection/System.h"
#include "bench/bench_connection_steps.h"
#include "numeric/Conversions.h"

namespace {

namespace Conversions = VornNumeric::Conversions;
using VornBench::measureSteps;
using VornBench::NoOpExchanger;
using VornBench::pointOf;
using VornBench::runOf;

constexpr int kRunElements = 4096;
constexpr int kEntries = 1000;
constexpr double kFactor = 3.0000001;

enum Kind { F64_TO_I16_SCALE = 0, S64_TO_F64_SCALE = 1, F64_TO_F32_NONE = 2, F64_TO_U64_NONE = 3 };

void enterKeys() {
  if (System::initialize() != STATUS_SUCCESS) std::abort();
  Vorn::ConnectionFactory::registerAllDataTypes();
}

template <class T>
Vorn::ConnectionPoint runAt(std::vector<T>& values) {
  return runOf(values.data(), static_cast<int>(values.size()));
}

// The sources and destinations of the four runs.
struct Runs {
  Runs() : doubles(kRunElements), longs(kRunElements), shorts(kRunElements), widened(kRunElements), floats(kRunElements),
           unsigneds(kRunElements) {
    for (int i = 0; i < kRunElements; ++i) {
      doubles[i] = 0.37 * i - 600.0;
      longs[i] = 1234567LL * i - 2000000000LL;
    }
  }
  void* targetOf(int kind) {
    switch (kind) {
      case F64_TO_I16_SCALE: return shorts.data();
      case S64_TO_F64_SCALE: return widened.data();
      case F64_TO_F32_NONE: return floats.data();
      default: return unsigneds.data();
    }
  }
  std::vector<F64> doubles;
  std::vector<S64> longs;
  std::vector<I16> shorts;
  std::vector<F64> widened;
  std::vector<F32> floats;
  std::vector<U64> unsigneds;
};

Vorn::SharedPtr<Vorn::Modifiers::Modifier> modifierOf(int kind) {
  return kind == F64_TO_I16_SCALE || kind == S64_TO_F64_SCALE ? Vorn::Modifiers::Scale::rebuild({kFactor})
                                                              : Vorn::Modifiers::None::rebuild(Vorn::NoType());
}

void BM_RunConnection(benchmark::State& state) {
  enterKeys();
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  NoOpExchanger exchanger;
  Vorn::ConnectionPoint from;
  Vorn::ConnectionPoint to;
  switch (kind) {
    case F64_TO_I16_SCALE: from = runAt(runs.doubles), to = runAt(runs.shorts); break;
    case S64_TO_F64_SCALE: from = runAt(runs.longs), to = runAt(runs.widened); break;
    case F64_TO_F32_NONE: from = runAt(runs.doubles), to = runAt(runs.floats); break;
    default: from = runAt(runs.doubles), to = runAt(runs.unsigneds); break;
  }
  std::unique_ptr<Vorn::Connection> connection(
      Vorn::ConnectionFactory::createConnection(from, to, *modifierOf(kind), exchanger.mDefaultOutputGroup));
  if (connection == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  measureSteps(state, runs.targetOf(kind), kRunElements, [&connection] { connection->doTransfer(); });
}

// The run's element rule written out with the same conversion functions.
void BM_RunPlainLoop(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  double factor = kFactor;
  benchmark::DoNotOptimize(factor);
  measureSteps(state, runs.targetOf(kind), kRunElements, [&runs, kind, factor] {
    const F64* const doubles = runs.doubles.data();
    switch (kind) {
      case F64_TO_I16_SCALE: {
        I16* const to = runs.shorts.data();
        for (int i = 0; i < kRunElements; ++i) to[i] = Conversions::toI16(doubles[i] * factor);
        break;
      }
      case S64_TO_F64_SCALE: {
        const S64* const from = runs.longs.data();
        F64* const to = runs.widened.data();
        for (int i = 0; i < kRunElements; ++i) {
          to[i] = Conversions::toF64(Conversions::toI64(Conversions::toF64(from[i]) * factor));
        }
        break;
      }
      case F64_TO_F32_NONE: {
        F32* const to = runs.floats.data();
        for (int i = 0; i < kRunElements; ++i) to[i] = Conversions::toF32(doubles[i]);
        break;
      }
      default: {
        U64* const to = runs.unsigneds.data();
        for (int i = 0; i < kRunElements; ++i) to[i] = Conversions::toU64(doubles[i]);
        break;
      }
    }
  });
}

void BM_RunTransform(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  double factor = kFactor;
  benchmark::DoNotOptimize(factor);
  measureSteps(state, runs.targetOf(kind), kRunElements, [&runs, kind, factor] {
    const F64* const begin = runs.doubles.data();
    const F64* const end = begin + kRunElements;
    switch (kind) {
      case F64_TO_I16_SCALE:
        std::transform(begin, end, runs.shorts.data(), [factor](F64 x) { return Conversions::toI16(x * factor); });
        break;
      case S64_TO_F64_SCALE:
        std::transform(runs.longs.begin(), runs.longs.end(), runs.widened.data(), [factor](S64 x) {
          return Conversions::toF64(Conversions::toI64(Conversions::toF64(x) * factor));
        });
        break;
      case F64_TO_F32_NONE:
        std::transform(begin, end, runs.floats.data(), [](F64 x) { return Conversions::toF32(x); });
        break;
      default:
        std::transform(begin, end, runs.unsigneds.data(), [](F64 x) { return Conversions::toU64(x); });
        break;
    }
  });
}

// ---- 1000 scalar entries ----

struct Entries {
  Entries() : source(kEntries), target(kEntries) {
    for (int i = 0; i < kEntries; ++i) {
      source[i] = 0.75 * i - 300.0;
      from.push_back(&source[i]);
      to.push_back(&target[i]);
    }
  }
  std::vector<F64> source;
  std::vector<I8> target;
  std::vector<F64*> from;
  std::vector<I8*> to;
};

void BM_ConsolidatedEntries(benchmark::State& state) {
  enterKeys();
  Entries entries;
  NoOpExchanger exchanger;
  List<Vorn::ConnectionPoint> froms;
  List<Vorn::ConnectionPoint> tos;
  for (int i = 0; i < kEntries; ++i) {
    froms.pushBackItem(pointOf<F64>(entries.from[i], 1));
    tos.pushBackItem(pointOf<I8>(entries.to[i], 1));
  }
  std::unique_ptr<Vorn::Connection> merged(Vorn::ConnectionFactory::createConsolidatedConnections(
      froms, tos, *Vorn::Modifiers::None::rebuild(Vorn::NoType()), exchanger.mDefaultOutputGroup));
  if (merged == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  measureSteps(state, entries.target.data(), kEntries, [&merged] { merged->doTransfer(); });
}

// What the consolidated connection does, written out: the same address pairs, the same rule.
void BM_EntriesPlainLoop(benchmark::State& state) {
  Entries entries;
  measureSteps(state, entries.target.data(), kEntries, [&entries] {
    F64* const* const from = entries.from.data();
    I8* const* const to = entries.to.data();
    for (int i = 0; i < kEntries; ++i) *to[i] = Conversions::toI8(*from[i]);
  });
}

// Argument: 0 F64 -> I16 Scale, 1 S64 -> F64 Scale, 2 F64 -> F32 None, 3 F64 -> U64 None.
BENCHMARK(BM_RunPlainLoop)->ArgName("kind")->DenseRange(0, 3);
BENCHMARK(BM_RunTransform)->ArgName("kind")->DenseRange(0, 3);
BENCHMARK(BM_RunConnection)->ArgName("kind")->DenseRange(0, 3);
BENCHMARK(BM_EntriesPlainLoop);
BENCHMARK(BM_ConsolidatedEntries);

}  // namespace
