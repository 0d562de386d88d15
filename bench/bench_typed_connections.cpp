// The step of the typed connections, per element: 1000 single F64 -> F64 connections (None and
// Scale, one virtual call each) and one consolidated connection of 1000 entries, beside a plain
// loop over the same address pairs and std::transform over the same pointers, in one run.
// The runs: one large-array connection of 10000 elements (F64 -> F64 None beside memcpy of the
// same bytes; F64 -> F64 Scale and F64 -> F32 None beside a plain loop and std::transform with
// the same conversions), and a consolidated exchanger copy of 1000 F64 entries beside a plain
// copy loop over the same address pairs.
// Counters: ns_per_element (the library prints the inverted rate with an "s" after it) and
// allocations per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "framework/reflection/System.h"
#include "numeric/Conversions.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kElements = 1000;
constexpr double kFactor = 1.0000001;

Vorn::ConnectionPoint pointAt(double* value) {
  return Vorn::ConnectionPoint(
      Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(value), DescriptorHelper<F64>::getDescriptor()), nullptr,
                                   Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), 1),
      false, 0, 0);
}

class NoOpExchanger : public Vorn::SyncExchanger {
 public:
  NoOpExchanger() : Vorn::SyncExchanger(Vorn::ExchangerId()) {}
};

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
  if (System::initialize() != STATUS_SUCCESS) std::abort();
  Vorn::ConnectionFactoryRegistrator registrator(*Vorn::ConnectionFactory::getFactory());
  const Descriptor* const f64 = DescriptorHelper<F64>::getDescriptor();
  registrator.registerModifier<F64, F64, Vorn::Modifiers::None>(f64, f64, Vorn::Modifiers::None::getClassDescriptor());
  registrator.registerModifier<F64, F64, Vorn::Modifiers::Scale>(f64, f64, Vorn::Modifiers::Scale::getClassDescriptor());
}

void report(benchmark::State& state, uint64_t allocations, int perStep = kElements) {
  const double elements = static_cast<double>(state.iterations()) * perStep;
  state.counters["ns_per_element"] = benchmark::Counter(elements * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(elements));
}

template <class Step>
void measureOver(benchmark::State& state, void* target, int perStep, Step&& step) {
  step();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
  }
  report(state, VornTest::allocationCount() - before, perStep);
}

template <class Step>
void measure(benchmark::State& state, Buffers& buffers, Step&& step) {
  measureOver(state, buffers.target.data(), kElements, step);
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

// A run of count elements of T at values.
template <class T>
Vorn::ConnectionPoint runAt(T* values, int count) {
  return Vorn::ConnectionPoint(
      Vorn::DataPoint::QueryResult(Instance(static_cast<void*>(values), DescriptorHelper<Vorn::LargeArray<T>>::getDescriptor()),
                                   nullptr, Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), count),
      false, 0, 0);
}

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
      kind == RUN_NARROW ? runAt(runs.narrow.data(), kRunElements) : runAt(runs.target.data(), kRunElements);
  std::unique_ptr<Vorn::Connection> connection(Vorn::ConnectionFactory::createConnection(
      runAt(runs.source.data(), kRunElements), to, *modifierOf(kind == RUN_SCALE), exchanger.mDefaultOutputGroup));
  if (connection == nullptr) {
    state.SkipWithError("no connection");
    return;
  }
  measureOver(state, runs.targetOf(kind), kRunElements, [&connection] { connection->doTransfer(); });
}

// The bytes of the None run, as one memcpy.
void BM_RunMemcpy(benchmark::State& state) {
  Runs runs;
  measureOver(state, runs.target.data(), kRunElements, [&runs] {
    std::memcpy(runs.target.data(), runs.source.data(), kRunElements * sizeof(double));
  });
}

// The run's operation written out, with the same conversions.
void BM_RunPlainLoop(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Runs runs;
  double factor = kFactor;
  benchmark::DoNotOptimize(factor);
  measureOver(state, runs.targetOf(kind), kRunElements, [&runs, kind, factor] {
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
  measureOver(state, runs.targetOf(kind), kRunElements, [&runs, kind, factor] {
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
