// Copies and text round trips of the model classes through their descriptors:
// - a Parameters object with n parameter links copied onto another ("time/link", flat in n;
//   the destination's buffer grows once, on its first copy, and a copy onto a destination that
//   holds the room allocates nothing: "allocs/first copy", "allocs/copy");
// - a Run set from its JSON text and written back through its descriptor, beside nlohmann-json
//   reading the equivalent document into a plain struct and writing it again, in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/parameter_model/Parameter.h"
#include "infrastructure/parameter_model/Parameters.h"
#include "infrastructure/simulation/Run.h"
#include "tests/support/alloc_counter.h"

namespace {

// The Instance holds the address of the caller's String, so that String must outlive the
// descriptor call. When get is the call, its text lands in that same object despite the const
// reference, so pass a String that may be modified.
Instance textOf(const String& text) { return Instance(&text, DescriptorHelper<String>::getDescriptor()); }

// Builds the source once, makes one copy to let the destination grow, then times repeated copies
// onto the same destination. The allocation counter is read around each phase, which keeps the
// growth out of the per-copy figure.
void BM_ParametersCopiedThroughTheDescriptor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Owns the parameters that both containers only link to. Declared before them, it is destroyed
  // after them, so the links do not outlast their targets.
  std::vector<std::unique_ptr<Parameter>> targets;
  Parameters source;
  for (int i = 0; i < count; ++i) {
    targets.push_back(std::make_unique<Parameter>());
    (void)targets.back()->setName(Name(String::format("p%0", i)));
    source.addItem(Link<Parameter>(targets.back().get()));
  }
  const Descriptor* const type = Parameters::getClassDescriptor();
  Parameters destination;
  // Read directly before the first copy, so that building the source and its parameters is not
  // counted.
  const uint64_t beforeFirst = VornTest::allocationCount();
  if (type->set(Instance(&destination, type), Instance(&source, type)) != STATUS_SUCCESS) {
    state.SkipWithError("the copy failed");
  }
  const uint64_t firstCopy = VornTest::allocationCount() - beforeFirst;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    (void)type->set(Instance(&destination, type), Instance(&source, type));
    benchmark::DoNotOptimize(destination.parameters.getBegin());
  }
  const uint64_t during = VornTest::allocationCount() - before;
  // Checked once after the loop, so the comparison is not timed. The count is compared first, so
  // the index count - 1 is reached only when that many links are there; the last link must point
  // at the very same parameter, not at an equal one.
  if (destination.parameters.getCount() != count || destination.parameters[count - 1].get() != targets.back().get()) {
    state.SkipWithError("the copy differs");
  }
  state.counters["links"] = count;
  // The rate is links times iterations over elapsed time, and kInvert turns it into time per link.
  // With 1000 links, 10 iterations in 20 us make 10000 links, reported as 2 ns each.
  state.counters["time/link"] = benchmark::Counter(static_cast<double>(count),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["allocs/first copy"] = static_cast<double>(firstCopy);
  // The total over the loop divided by the iterations: 500 allocations in 1000 copies would show
  // as 0.5, so even an occasional allocation is visible.
  state.counters["allocs/copy"] = benchmark::Counter(static_cast<double>(during), benchmark::Counter::kAvgIterations);
}
// Runs with 100, 1000 and 10000 links, which is what lets time/link be compared across sizes.
BENCHMARK(BM_ParametersCopiedThroughTheDescriptor)->RangeMultiplier(10)->Range(100, 10000);

// A run whose hooks succeed, so that reading "stopped" back logs nothing; completed, so that
// reading "terminated" back changes nothing.
class QuietRun : public Run {
 public:
  QuietRun() { state = Order::COMPLETED; }

 protected:
  Status onStopping() override { return STATUS_SUCCESS; }
  Status onTerminating() override { return STATUS_SUCCESS; }
  Status onTerminated() override { return STATUS_SUCCESS; }
};

// Produces the document that both JSON benchmarks start from. The object is a QuietRun but is
// written through Run's descriptor, and fromDocument relies on finding the fields under "Run".
String runText() {
  QuietRun run;
  (void)run.setName(Name("simulations/step/run_0042"));
  run.comment = "step response, gain 2.5, 10 % overshoot allowed";
  String text;
  (void)Run::getClassDescriptor()->get(Instance(&run, Run::getClassDescriptor()), textOf(text));
  return text;
}

// One Run is kept for the whole loop, so each pass sets an object that already holds the values of
// the pass before; construction is not part of the time.
void BM_RunJsonRoundTripThroughItsDescriptor(benchmark::State& state) {
  const Descriptor* const type = Run::getClassDescriptor();
  const String text = runText();
  QuietRun run;
  String written;
  for (auto _ : state) {
    if (type->set(Instance(&run, type), textOf(text)) != STATUS_SUCCESS) state.SkipWithError("the text does not read back");
    // Emptied before each write, so that the comparison after the loop sees the text of the last
    // pass alone.
    written.clear();
    (void)type->get(Instance(&run, type), textOf(written));
    benchmark::DoNotOptimize(written.get());
  }
  // The whole text is compared, so field order, spacing and number format must survive the round
  // trip as well as the values.
  if (written != text) state.SkipWithError("the text written back differs");
  state.counters["bytes"] = static_cast<double>(text.getCount());
}
BENCHMARK(BM_RunJsonRoundTripThroughItsDescriptor);

// ---- the same document as a plain struct ----

struct RunRecord {
  std::string comment;
  std::string preset;
  std::string results;
  bool stopped = false;
  bool terminated = false;
  // Read as an integer, so the document has to carry the state as a number; a string there would
  // make get_to throw.
  int state = 0;
  bool copyOnWrite = false;
  bool locked = false;
  std::string name;
  bool versioned = false;
  std::string history;
  std::string parent;
};

RunRecord fromDocument(const nlohmann::json& document) {
  // The document is an array: element 0 holds the version, which is not read here, and element 1
  // maps the class name to the fields. at() throws on a missing key, so a field renamed in the
  // descriptor's text stops the benchmark instead of leaving a default behind.
  const nlohmann::json& f = document.at(1).at("Run");
  RunRecord r;
  f.at("comment").get_to(r.comment);
  f.at("preset").get_to(r.preset);
  f.at("results").get_to(r.results);
  f.at("stopped").get_to(r.stopped);
  f.at("terminated").get_to(r.terminated);
  f.at("state").get_to(r.state);
  f.at("copyOnWrite").get_to(r.copyOnWrite);
  f.at("locked").get_to(r.locked);
  f.at("name").get_to(r.name);
  f.at("versioned").get_to(r.versioned);
  f.at("history").get_to(r.history);
  f.at("parent").get_to(r.parent);
  return r;
}

nlohmann::json toDocument(const RunRecord& r) {
  const nlohmann::json fields{{"comment", r.comment},   {"preset", r.preset},   {"results", r.results},
                              {"stopped", r.stopped},   {"terminated", r.terminated}, {"state", r.state},
                              {"copyOnWrite", r.copyOnWrite}, {"locked", r.locked}, {"name", r.name},
                              {"versioned", r.versioned}, {"history", r.history}, {"parent", r.parent}};
  // Each inner double brace becomes an object with one member, giving
  // [{"version":1},{"Run":{...}}], the shape that fromDocument takes apart.
  return nlohmann::json::array({{{"version", 1}}, {{"Run", fields}}});
}

void BM_EquivalentStructThroughNlohmannJson(benchmark::State& state) {
  const String ours = runText();
  // Parsed and dumped once before timing, so the loop reads nlohmann's own compact form with
  // sorted keys. The "bytes" counter is the size of that form and may differ from the descriptor
  // benchmark's.
  const std::string text = nlohmann::json::parse(std::string(ours.get(), static_cast<size_t>(ours.getCount()))).dump();
  std::string written;
  for (auto _ : state) {
    // Parsing, filling the struct, building a new document and dumping it are all timed, to match
    // the set and get of the descriptor benchmark.
    const RunRecord record = fromDocument(nlohmann::json::parse(text));
    written = toDocument(record).dump();
    benchmark::DoNotOptimize(written.data());
  }
  // Compares the comment field only, but reading the written text back also throws if one of the
  // record's fields is absent.
  if (fromDocument(nlohmann::json::parse(written)).comment != fromDocument(nlohmann::json::parse(text)).comment) {
    state.SkipWithError("the comment does not read back");
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_EquivalentStructThroughNlohmannJson);

}  // namespace
