// The step of the typed connections, per element: 1000 single F64 -> F64 connections (None and
// Scale, one virtual call each) and one consolidated connection of 1000 entries, beside a plain
// loop over the same address pairs and std::transform over the same pointers, in one run.
// Counters: ns_per_element (the library prints the inverted rate with an "s" after it) and
// allocations per step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "exchange/connections/ConnectionFactoryRegistrator.h"
#include "framework/reflection/System.h"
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

void report(benchmark::State& state, uint64_t allocations) {
  const double elements = static_cast<double>(state.iterations()) * kElements;
  state.counters["ns_per_element"] = benchmark::Counter(elements * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_step"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(elements));
}

template <class Step>
void measure(benchmark::State& state, Buffers& buffers, Step&& step) {
  step();
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    step();
    benchmark::DoNotOptimize(buffers.target.data());
    benchmark::ClobberMemory();
  }
  report(state, VornTest::allocationCount() - before);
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

// Argument: 0 None, 1 Scale.
BENCHMARK(BM_PlainLoop)->ArgName("scale")->Arg(0)->Arg(1);
BENCHMARK(BM_Transform)->ArgName("scale")->Arg(0)->Arg(1);
BENCHMARK(BM_ConsolidatedConnection)->ArgName("scale")->Arg(0)->Arg(1);
BENCHMARK(BM_SingleConnections)->ArgName("scale")->Arg(0)->Arg(1);

}  // namespace
