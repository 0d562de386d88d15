// The step of the typed connections, per element: 1000 single F64 -> F64 connections (None and
// Scale, one virtual call each) and one consolidated connection of 1000 entries, beside a plain
// loop over the same address pairs and std::transform over the same pointers, in one run.
// The runs: one large-array connection of 10000 elements (F64 -> F64 None beside memcpy of the
// same bytes; F64 -> F64 Scale and F64 -> F32 None beside a plain loop and std::transform with
// the same conversions), and a consolidated exchanger copy of 1000 F64 entries beside a plain
// copy loop over the same address pairs.
// The first half of the native pairs: runs of 4096 elements of F64 -> U16 Scale, U64 -> F64
// Scale, F32 -> F32 Scale and I32 -> F64 None beside a plain loop and std::transform of the same
// conversions.
// The registration of every type pair: the process's first run (a counter of the first-run
// benchmark), a first run on an empty factory, and a later run, which finds every key, beside
// the floor of 650 getCreator lookups of its keys.
// Counters: ns_per_element (the library prints the inverted rate with an "s" after it) and
// allocations per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "exchange/connections/FirstNativePairs.h"
#include "framework/reflection/System.h"
#include "bench/bench_connection_steps.h"
#include "numeric/Conversions.h"

namespace {

using VornBench::measureSteps;
using VornBench::NoOpExchanger;
using VornBench::runOf;

// The first registration of the process, timed once, before any benchmark enters a key; in ms.
double processFirstRun() {
  static const double milliseconds = [] {
    if (System::initialize() != STATUS_SUCCESS) std::abort();
    const auto begin = std::chrono::steady_clock::now();
    Vorn::ConnectionFactory::registerAllDataTypes();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  }();
  return milliseconds;
}

constexpr int kElements = 1000;
constexpr double kFactor = 1.0000001;

Vorn::ConnectionPoint pointAt(double* value) { return VornBench::pointOf<F64>(value, 1); }

// The process's values and the exchanger's buffer, each element its own pair of addresses.
struct Buffers {
  Buffers() : source(kElements), target(kElements) {
    for (int i = 0; i < kElements; ++i) {
      source[i] = 0.5 * i;
      from.push_back(&source[i]);
      to.push_back(&target[i]);
    }
  }
  std::vector<double> source;
  std::vector<double> target;
  std::vector<double*> from;
  std::vector<double*> to;
};

Vorn::SharedPtr<Vorn::Modifiers::Modifier> modifierOf(bool scaled) {
  return scaled ? Vorn::Modifiers::Scale::rebuild({kFactor}) : Vorn::Modifiers::None::rebuild(Vorn::NoType());
}

void enterKeys() {
  processFirstRun();
  Vorn::ConnectionFactoryRegistrator registrator(*Vorn::ConnectionFactory::getFactory());
  const Descriptor* const f64 = DescriptorHelper<F64>::getDescriptor();
  registrator.registerModifier<F64, F64, Vorn::Modifiers::None>(f64, f64, Vorn::Modifiers::None::getClassDescriptor());
  registrator.registerModifier<F64, F64, Vorn::Modifiers::Scale>(f64, f64, Vorn::Modifiers::Scale::getClassDescriptor());
}

template <class Step>
void measure(benchmark::State& state, Buffers& buffers, Step&& step) {
  measureSteps(state, buffers.target.data(), kElements, step);
}

void BM_SingleConnections(benchmark::State& state) {
  enterKeys();
  Buffers buffers;
  NoOpExchanger exchanger;
  const auto modifier = modifierOf(state.range(0) != 0);
  std::vector<std::unique_ptr<Vorn::Connection>> owned;
  std::vector<Vorn::Connection*> connections;
  for (int i = 0; i < kElements; ++i) {
    owned.emplace_back(Vorn::ConnectionFactory::createConnection(pointAt(buffers.from[i]), pointAt(buffers.to[i]),
                                                                 *modifier, exchanger.mDefaultOutputGroup));
    if (owned.back() == nullptr) {
      state.SkipWithError("no connection");
      return;
    }
    connections.push_back(owned.back().get());
  }
  measure(state, buffers, [&connections] {
    for (Vorn::Connection* connection : connections) connection->doTransfer();
  });
}

void BM_ConsolidatedConnection(benchmark::State& state) {
  enterKeys();
  Buffers buffers;
  NoOpExchanger exchanger;
  List<Vorn::ConnectionPoint> froms;
  List<Vorn::ConnectionPoint> tos;
  for (int i = 0; i < kElements; ++i) {
    froms.pushBackItem(pointAt(buffers.from[i]));
    tos.pushBackItem(pointAt(buffers.to[i]));
  }
  std::unique_ptr<Vorn::Connection> merged(Vorn::ConnectionFactory::createConsolidatedConnections(
      froms, tos, *modifierOf(state.range(0) != 0), exchanger.mDefaultOutputGroup));
  if (merged == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  measure(state, buffers, [&merged] { merged->doTransfer(); });
}

// What the consolidated connection does, written out: the same address pairs, the same rule.
void BM_PlainLoop(benchmark::State& state) {
  Buffers buffers;
  const bool scaled = state.range(0) != 0;
  double factor = kFactor;
  benchmark::DoNotOptimize(factor);
  measure(state, buffers, [&buffers, scaled, factor] {
    const int n = kElements;
    double* const* const from = buffers.from.data();
    double* const* const to = buffers.to.data();
    if (scaled) {
      for (int i = 0; i < n; ++i) *to[i] = *from[i] * factor;
    } else {
      for (int i = 0; i < n; ++i) *to[i] = *from[i];
    }
  });
}

// Through the pointers to the elements.
class Indirect {
 public:
  typedef std::forward_iterator_tag iterator_category;
  typedef double value_type;
  typedef std::ptrdiff_t difference_type;
  typedef double* pointer;
  typedef double& reference;

  explicit Indirect(double* const* at) : mAt(at) {}
  double& operator*() const { return **mAt; }
  Indirect& operator++() {
    ++mAt;
    return *this;
  }
  Indirect operator++(int) {
    Indirect before = *this;
    ++mAt;
    return before;
  }
  bool operator==(const Indirect& other) const { return mAt == other.mAt; }

 private:
  double* const* mAt;
};

void BM_Transform(benchmark::State& state) {
  Buffers buffers;
  const bool scaled = state.range(0) != 0;
  double factor = scaled ? kFactor : 1.0;
  benchmark::DoNotOptimize(factor);
  measure(state, buffers, [&buffers, scaled, factor] {
    const Indirect begin(buffers.from.data());
    const Indirect end(buffers.from.data() + kElements);
    if (scaled) {
      std::transform(begin, end, Indirect(buffers.to.data()), [factor](double value) { return value * factor; });
    } else {
      std::transform(begin, end, Indirect(buffers.to.data()), [](double value) { return value; });
    }
  });
}

// ---- runs ----

constexpr int kRunElements = 10000;
// Argument of the run benchmarks.
enum RunKind { RUN_NONE = 0, RUN_SCALE = 1, RUN_NARROW = 2 };

void enterRunKeys() {
  enterKeys();
  Vorn::ConnectionFactoryRegistrator registrator(*Vorn::ConnectionFactory::getFactory());
  const Descriptor* const f64 = DescriptorHelper<Vorn::LargeArray<F64>>::getDescriptor();
  const Descriptor* const f32 = DescriptorHelper<Vorn::LargeArray<F32>>::getDescriptor();
  typedef Vorn::LargeArray<F64> RunF64;
  registrator.registerModifier<RunF64, RunF64, Vorn::Modifiers::None>(f64, f64, Vorn::Modifiers::None::getClassDescriptor());
  registrator.registerModifier<RunF64, RunF64, Vorn::Modifiers::Scale>(f64, f64, Vorn::Modifiers::Scale::getClassDescriptor());
  registrator.registerModifier<RunF64, Vorn::LargeArray<F32>, Vorn::Modifiers::None>(f64, f32,
                                                                                     Vorn::Modifiers::None::getClassDescriptor());
  const Descriptor* const scalar = DescriptorHelper<F64>::getDescriptor();
  registrator.registerModifier<F64, F64, Vorn::Modifiers::Copy>(scalar, scalar, Vorn::Modifiers::Copy::getClassDescriptor());
}

struct Runs {
  Runs() : source(kRunElements), target(kRunElements), narrow(kRunElements) {
    for (int i = 0; i < kRunElements; ++i) source[i] = 0.25 * i - 7.0;
  }
  void* targetOf(int kind) { return kind == RUN_NARROW ? static_cast<void*>(narrow.data()) : target.data(); }
  std::vector<double> source;
  std::vector<double> target;
  std::vector<float> narrow;
};

void BM_RunConnection(benchmark::State& state) {
  enterRunKeys();
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  NoOpExchanger exchanger;
  const Vorn::ConnectionPoint to =
      kind == RUN_NARROW ? runOf(runs.narrow.data(), kRunElements) : runOf(runs.target.data(), kRunElements);
  std::unique_ptr<Vorn::Connection> connection(Vorn::ConnectionFactory::createConnection(
      runOf(runs.source.data(), kRunElements), to, *modifierOf(kind == RUN_SCALE), exchanger.mDefaultOutputGroup));
  if (connection == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  measureSteps(state, runs.targetOf(kind), kRunElements, [&connection] { connection->doTransfer(); });
}

// The bytes of the None run, as one memcpy.
void BM_RunMemcpy(benchmark::State& state) {
  Runs runs;
  measureSteps(state, runs.target.data(), kRunElements, [&runs] {
    std::memcpy(runs.target.data(), runs.source.data(), kRunElements * sizeof(double));
  });
}

// The run's operation written out, with the same conversions.
void BM_RunPlainLoop(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  double factor = kFactor;
  benchmark::DoNotOptimize(factor);
  measureSteps(state, runs.targetOf(kind), kRunElements, [&runs, kind, factor] {
    const double* const from = runs.source.data();
    if (kind == RUN_SCALE) {
      double* const to = runs.target.data();
      for (int i = 0; i < kRunElements; ++i) to[i] = VornNumeric::Conversions::convert<F64>(from[i] * factor);
    } else {
      float* const to = runs.narrow.data();
      for (int i = 0; i < kRunElements; ++i) to[i] = VornNumeric::Conversions::convert<F32>(from[i]);
    }
  });
}

void BM_RunTransform(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  double factor = kFactor;
  benchmark::DoNotOptimize(factor);
  measureSteps(state, runs.targetOf(kind), kRunElements, [&runs, kind, factor] {
    const double* const begin = runs.source.data();
    const double* const end = begin + kRunElements;
    if (kind == RUN_SCALE) {
      std::transform(begin, end, runs.target.data(),
                     [factor](double value) { return VornNumeric::Conversions::convert<F64>(value * factor); });
    } else {
      std::transform(begin, end, runs.narrow.data(), [](double value) { return VornNumeric::Conversions::convert<F32>(value); });
    }
  });
}

// ---- consolidated exchanger copies ----

void BM_ConsolidatedExchangerCopies(benchmark::State& state) {
  enterRunKeys();
  Buffers buffers;
  NoOpExchanger sender;
  NoOpExchanger receiver;
  const auto copy = Vorn::Modifiers::Copy::rebuild(Vorn::NoType());
  std::vector<std::unique_ptr<Vorn::ExchangerToExchangerConnection>> copies;
  List<Vorn::ExchangerToExchangerConnection*> list;
  for (int i = 0; i < kElements; ++i) {
    const Vorn::ConnectionPoint from = pointAt(buffers.from[i]);
    const Vorn::ConnectionPoint to = pointAt(buffers.to[i]);
    std::unique_ptr<Vorn::Connection> first(
        Vorn::ConnectionFactory::createConnection(from, to, *copy, sender.mDefaultOutputGroup));
    std::unique_ptr<Vorn::Connection> second(
        Vorn::ConnectionFactory::createConnection(from, to, *copy, receiver.mDefaultInputGroup));
    if (first == nullptr || second == nullptr) {
      state.SkipWithError("no connection");
      return;
    }
    copies.emplace_back(Vorn::ConnectionFactory::createExchangerToExchangerConnection(from, *first, *second));
    if (copies.back() == nullptr) {
      state.SkipWithError("no exchanger copy");
      return;
    }
    list.pushBackItem(copies.back().get());
  }
  std::unique_ptr<Vorn::ExchangerToExchangerConnection> merged(
      Vorn::ConnectionFactory::createConsolidatedExchangerToExchangerConnections(list));
  if (merged == nullptr) {
    state.SkipWithError("no consolidated exchanger copy");
    return;
  }
  measure(state, buffers, [&merged] { merged->doTransfer(); });
}

void BM_PlainCopyLoop(benchmark::State& state) {
  Buffers buffers;
  measure(state, buffers, [&buffers] {
    double* const* const from = buffers.from.data();
    double* const* const to = buffers.to.data();
    for (int i = 0; i < kElements; ++i) *to[i] = *from[i];
  });
}

// ---- the first half of the native pairs ----
//
// Runs of 4096 elements through large-array connections of F64 -> U16 Scale, U64 -> F64 Scale,
// F32 -> F32 Scale and I32 -> F64 None, beside a plain loop and std::transform over the same
// arrays with the same conversions of numeric/Conversions.h.

constexpr int kPairElements = 4096;
// Argument of the pair benchmarks.
enum PairKind { PAIR_F64_U16_SCALE = 0, PAIR_U64_F64_SCALE = 1, PAIR_F32_F32_SCALE = 2, PAIR_I32_F64_NONE = 3 };

// The element rule of a pair as its connection applies it: the product in double, back in the
// source type, then into the destination type; None converts only.
template <class S, class D, bool scaled>
D pairStep(S value, double factor) {
  using VornNumeric::Conversions::convert;
  if constexpr (scaled) {
    return convert<D>(convert<S>(convert<F64>(value) * factor));
  } else {
    return convert<D>(value);
  }
}

template <class S, class D>
struct PairRuns {
  PairRuns() : source(kPairElements), target(kPairElements) {
    std::mt19937_64 random(4096);
    for (int i = 0; i < kPairElements; ++i) {
      if constexpr (std::is_same_v<S, F64>) {
        source[i] = static_cast<double>(static_cast<int64_t>(random() % 200000) - 60000) * 0.37;
      } else if constexpr (std::is_same_v<S, F32>) {
        source[i] = static_cast<float>(static_cast<int64_t>(random() % 20000) - 10000) * 0.125f;
      } else {
        source[i] = static_cast<S>(random());
      }
    }
  }
  std::vector<S> source;
  std::vector<D> target;
};

void enterPairKeys() { processFirstRun(); }

struct FactoryKey {
  const Descriptor* from;
  const Descriptor* to;
  const Descriptor* modifier;
};

std::vector<FactoryKey> keysOf(const Vorn::ConnectionFactory& factory) {
  std::vector<FactoryKey> keys;
  auto& sources = const_cast<Vorn::ConnectionFactory&>(factory).mTypeCreators;
  for (int i = 0; i < sources.getCount(); ++i) {
    const auto source = sources.getIterator(i);
    for (int j = 0; j < source->value->getCount(); ++j) {
      const auto pair = source->value->getIterator(j);
      for (int k = 0; k < pair->value->getCount(); ++k) {
        keys.push_back(FactoryKey{source->index, pair->index, pair->value->getIterator(k)->index});
      }
    }
  }
  return keys;
}

void BM_RegistrationFirstRun(benchmark::State& state) {
  const double first = processFirstRun();
  size_t keys = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto factory = std::make_unique<Vorn::ConnectionFactory>();
    state.ResumeTiming();
    Vorn::ConnectionFactoryregisterAllDataTypes(*factory);
    state.PauseTiming();
    keys = keysOf(*factory).size();
    factory.reset();
    state.ResumeTiming();
  }
  state.counters["process_first_run_ms"] = first;
  state.counters["keys"] = static_cast<double>(keys);
}

void BM_RegistrationLaterRun(benchmark::State& state) {
  processFirstRun();
  Vorn::ConnectionFactory& factory = *Vorn::ConnectionFactory::getFactory();
  for (auto _ : state) Vorn::ConnectionFactoryregisterAllDataTypes(factory);
  state.counters["keys"] = static_cast<double>(keysOf(factory).size());
}

void BM_RegistrationLookups(benchmark::State& state) {
  processFirstRun();
  const Vorn::ConnectionFactory& factory = *Vorn::ConnectionFactory::getFactory();
  const std::vector<FactoryKey> keys = keysOf(factory);
  for (auto _ : state) {
    for (const FactoryKey& key : keys) benchmark::DoNotOptimize(factory.getCreator(key.from, key.to, key.modifier));
  }
  state.counters["keys"] = static_cast<double>(keys.size());
}

template <class S, class D, class M>
void measurePairConnection(benchmark::State& state, double factor) {
  enterPairKeys();
  PairRuns<S, D> runs;
  NoOpExchanger exchanger;
  const Vorn::SharedPtr<Vorn::Modifiers::Modifier> modifier = std::is_same_v<M, Vorn::Modifiers::Scale>
                                                                 ? Vorn::Modifiers::Scale::rebuild({factor})
                                                                 : Vorn::Modifiers::None::rebuild(Vorn::NoType());
  std::unique_ptr<Vorn::Connection> connection(Vorn::ConnectionFactory::createConnection(
      runOf(runs.source.data(), kPairElements), runOf(runs.target.data(), kPairElements), *modifier,
      exchanger.mDefaultOutputGroup));
  if (connection == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  measureSteps(state, runs.target.data(), kPairElements, [&connection] { connection->doTransfer(); });
}

template <class S, class D, bool scaled>
void measurePairLoop(benchmark::State& state, double factor) {
  PairRuns<S, D> runs;
  benchmark::DoNotOptimize(factor);
  measureSteps(state, runs.target.data(), kPairElements, [&runs, factor] {
    const S* const from = runs.source.data();
    D* const to = runs.target.data();
    for (int i = 0; i < kPairElements; ++i) to[i] = pairStep<S, D, scaled>(from[i], factor);
  });
}

template <class S, class D, bool scaled>
void measurePairTransform(benchmark::State& state, double factor) {
  PairRuns<S, D> runs;
  benchmark::DoNotOptimize(factor);
  measureSteps(state, runs.target.data(), kPairElements, [&runs, factor] {
    std::transform(runs.source.begin(), runs.source.end(), runs.target.begin(),
                   [factor](S value) { return pairStep<S, D, scaled>(value, factor); });
  });
}

// Each kind with its factor; What is one of the three measures above.
template <template <class, class, class> class What>
void forPairKind(benchmark::State& state) {
  switch (static_cast<int>(state.range(0))) {
    case PAIR_F64_U16_SCALE: What<F64, U16, Vorn::Modifiers::Scale>::run(state, 0.75); break;
    case PAIR_U64_F64_SCALE: What<U64, F64, Vorn::Modifiers::Scale>::run(state, 0.5); break;
    case PAIR_F32_F32_SCALE: What<F32, F32, Vorn::Modifiers::Scale>::run(state, 1.0000001); break;
    default: What<I32, F64, Vorn::Modifiers::None>::run(state, 1.0); break;
  }
}
template <class S, class D, class M>
struct PairConnection {
  static void run(benchmark::State& state, double factor) { measurePairConnection<S, D, M>(state, factor); }
};
template <class S, class D, class M>
struct PairLoop {
  static void run(benchmark::State& state, double factor) {
    measurePairLoop<S, D, std::is_same_v<M, Vorn::Modifiers::Scale>>(state, factor);
  }
};
template <class S, class D, class M>
struct PairTransform {
  static void run(benchmark::State& state, double factor) {
    measurePairTransform<S, D, std::is_same_v<M, Vorn::Modifiers::Scale>>(state, factor);
  }
};

void BM_PairRunConnection(benchmark::State& state) { forPairKind<PairConnection>(state); }
void BM_PairRunPlainLoop(benchmark::State& state) { forPairKind<PairLoop>(state); }
void BM_PairRunTransform(benchmark::State& state) { forPairKind<PairTransform>(state); }

// Argument: 0 F64 -> U16 Scale, 1 U64 -> F64 Scale, 2 F32 -> F32 Scale, 3 I32 -> F64 None.
BENCHMARK(BM_RegistrationFirstRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegistrationLaterRun)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistrationLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairRunPlainLoop)->ArgName("pair")->DenseRange(PAIR_F64_U16_SCALE, PAIR_I32_F64_NONE);
BENCHMARK(BM_PairRunTransform)->ArgName("pair")->DenseRange(PAIR_F64_U16_SCALE, PAIR_I32_F64_NONE);
BENCHMARK(BM_PairRunConnection)->ArgName("pair")->DenseRange(PAIR_F64_U16_SCALE, PAIR_I32_F64_NONE);

// Argument: 0 None, 1 Scale.
BENCHMARK(BM_PlainLoop)->ArgName("scale")->Arg(0)->Arg(1);
BENCHMARK(BM_Transform)->ArgName("scale")->Arg(0)->Arg(1);
BENCHMARK(BM_ConsolidatedConnection)->ArgName("scale")->Arg(0)->Arg(1);
BENCHMARK(BM_SingleConnections)->ArgName("scale")->Arg(0)->Arg(1);
// Argument: 0 F64 -> F64 None, 1 F64 -> F64 Scale, 2 F64 -> F32 None.
BENCHMARK(BM_RunMemcpy);
BENCHMARK(BM_RunConnection)->ArgName("kind")->Arg(RUN_NONE)->Arg(RUN_SCALE)->Arg(RUN_NARROW);
BENCHMARK(BM_RunPlainLoop)->ArgName("kind")->Arg(RUN_SCALE)->Arg(RUN_NARROW);
BENCHMARK(BM_RunTransform)->ArgName("kind")->Arg(RUN_SCALE)->Arg(RUN_NARROW);
BENCHMARK(BM_PlainCopyLoop);
BENCHMARK(BM_ConsolidatedExchangerCopies);

}  // namespace
