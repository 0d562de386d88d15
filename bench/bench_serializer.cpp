// Writing a tree of objects as JSON (version 1) and as text, beside RapidJSON's Writer and
// nlohmann-json (build the document, then dump) writing the same data from plain structs. Our
// JSON holds each object's fields as the serializer writes them (the object's own and those of
// Object), so the libraries are given the same members. Before timing, nlohmann-json reads our
// output back and must find the values it writes itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "bench/serialization_tree.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"

namespace {

using VornBench::BenchNode;
using VornBench::PlainNode;
using VornBench::Tree;

// Both trees are built on the first call, whichever size is asked for, and live until the program
// ends, so the returned reference stays valid across benchmarks. A count of 1000 picks the small
// tree and any other value the large one, so a new size needs a tree and a branch here.
const Tree& treeOf(int count) {
  static Tree small(1000);
  static Tree large(10000);
  return count == 1000 ? small : large;
}

// Serializer, stream and text are made afresh on each call, so a timed call includes their
// construction. The tree goes in through its first node. The status of the save is dropped; a JSON
// save that fails shows up in readsBack, when the text does not parse or objects are missing.
String ours(const Tree& tree, Serializer::Format::Type format, Serializer::Indentation::Type indentation) {
  Serializer serializer;
  serializer.setFormat(format);
  serializer.setIndentation(indentation);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  String out;
  StringStream stream(&out, 4 << 20);
  const BenchNode* top = tree.nodes.front().get();
  (void)serializer.save(Instance(top, top->getDescriptor()), &stream, nullptr);
  return out;
}

// The expected form of one object. nlohmann::json sorts members by key, so the order of these
// assignments does not affect a comparison, while a missing or additional member makes two objects
// unequal.
nlohmann::json nodeJson(const PlainNode& p) {
  nlohmann::json node = nlohmann::json::object();
  node["alpha"] = p.alpha;
  node["beta"] = p.beta;
  node["delta"] = p.delta;
  node["epsilon"] = p.epsilon;
  node["gamma"] = p.gamma;
  node["copyOnWrite"] = false;
  node["locked"] = false;
  node["name"] = p.name;
  node["versioned"] = false;
  node["next"] = p.next;
  // Set as an array first, so that a node without values gets [] instead of lacking the member.
  node["values"] = nlohmann::json::array();
  for (int v : p.values) node["values"].push_back(v);
  node["history"] = "";
  node["parent"] = "";
  return node;
}

// Our document read by nlohmann-json: the header, then one "BenchNode" member per object (the
// body repeats that key, so the members are collected as the parser meets them).
// The depth nlohmann-json gives the end of an object inside the body object of the document.
constexpr int kObjectDepth = 2;

bool readsBack(const Tree& tree) {
  const String text = ours(tree, Serializer::Format::JSON, Serializer::Indentation::FULL);
  std::vector<nlohmann::json> found;
  nlohmann::json header;
  // The callback acts when an object closes, inner ones first. In
  // [{"version":1},{"BenchNode":{...},"BenchNode":{...}}] the header closes at depth 1 and is kept
  // because header is still null; the two nodes close at depth 2 and are collected; the body
  // closes at depth 1 last and is ignored, as header is set by then. Returning true keeps the
  // value in the parsed document.
  nlohmann::json::parser_callback_t collect = [&](int depth, nlohmann::json::parse_event_t event,
                                                  nlohmann::json& parsed) {
    if (event != nlohmann::json::parse_event_t::object_end) return true;
    if (depth == kObjectDepth - 1 && header.is_null()) header = parsed;
    if (depth == kObjectDepth) found.push_back(parsed);
    return true;
  };
  try {
    const nlohmann::json whole = nlohmann::json::parse(text.get(), text.get() + text.getCount(), collect);
    // whole serves for the outer shape alone: its body keeps one member for the repeated key, so
    // count and contents are checked on found.
    if (!whole.is_array()) return false;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nlohmann-json refuses our JSON: %s\n", error.what());
    return false;
  }
  if (header != nlohmann::json{{"version", 1}} || found.size() != tree.plain.size()) {
    std::fprintf(stderr, "nlohmann-json finds %zu objects and the header %s\n", found.size(), header.dump().c_str());
    return false;
  }
  // Position matters: the nodes must appear in the text in the order of tree.plain. Numbers
  // compare by value, so beta has to be written with enough digits to parse back to the same
  // double.
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i] != nodeJson(tree.plain[i])) {
      std::fprintf(stderr, "object %zu differs:\n%s\n%s\n", i, found[i].dump().c_str(),
                   nodeJson(tree.plain[i]).dump().c_str());
      return false;
    }
  }
  return true;
}

// The library may call a benchmark function several times while it settles the number of
// iterations, and the flag keeps the comparison from being repeated. One flag serves both trees:
// the first tree passed in is the one compared. A mismatch ends the program, so no timings follow
// it.
void checkOnce(const Tree& tree) {
  static bool checked = false;
  if (checked) return;
  if (!readsBack(tree)) std::abort();
  checked = true;
}

void BM_OursJson(benchmark::State& state) {
  const Tree& tree = treeOf(static_cast<int>(state.range(0)));
  checkOnce(tree);
  const auto indentation = static_cast<Serializer::Indentation::Type>(state.range(1));
  size_t bytes = 0;
  for (auto _ : state) {
    String text = ours(tree, Serializer::Format::JSON, indentation);
    bytes = static_cast<size_t>(text.getCount());
    benchmark::DoNotOptimize(text.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_OursJson)->Args({1000, Serializer::Indentation::FULL})->Args({10000, Serializer::Indentation::FULL})
    ->Args({10000, Serializer::Indentation::NONE})->Unit(benchmark::kMillisecond);

void BM_OursText(benchmark::State& state) {
  const Tree& tree = treeOf(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    String text = ours(tree, Serializer::Format::TEXT, Serializer::Indentation::FULL);
    bytes = static_cast<size_t>(text.getCount());
    benchmark::DoNotOptimize(text.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_OursText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A template because PrettyWriter hides Writer's methods instead of overriding virtual ones;
// through a plain Writer reference the indentation would be lost. Members come out in call order,
// and the writer does not refuse a repeated key, so the body can hold one "BenchNode" member per
// node.
template <class W>
void writeRapid(const Tree& tree, W& writer) {
  writer.StartArray();
  writer.StartObject();
  writer.Key("version");
  writer.Int(1);
  writer.EndObject();
  writer.StartObject();
  for (const PlainNode& p : tree.plain) {
    writer.Key("BenchNode");
    writer.StartObject();
    writer.Key("alpha");
    writer.Int(p.alpha);
    writer.Key("beta");
    writer.Double(p.beta);
    writer.Key("delta");
    writer.Bool(p.delta);
    writer.Key("epsilon");
    writer.String(p.epsilon.c_str(), static_cast<rapidjson::SizeType>(p.epsilon.size()));
    writer.Key("gamma");
    writer.Uint64(p.gamma);
    writer.Key("copyOnWrite");
    writer.Bool(false);
    writer.Key("locked");
    writer.Bool(false);
    writer.Key("name");
    writer.String(p.name.c_str(), static_cast<rapidjson::SizeType>(p.name.size()));
    writer.Key("versioned");
    writer.Bool(false);
    writer.Key("next");
    writer.String(p.next.c_str(), static_cast<rapidjson::SizeType>(p.next.size()));
    writer.Key("values");
    writer.StartArray();
    for (int v : p.values) writer.Int(v);
    writer.EndArray();
    writer.Key("history");
    writer.String("");
    writer.Key("parent");
    writer.String("");
    writer.EndObject();
  }
  writer.EndObject();
  writer.EndArray();
}

void BM_RapidJsonWriter(benchmark::State& state) {
  const Tree& tree = treeOf(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    // A new buffer per pass makes the growth of its memory part of the timing, and GetSize then
    // counts one document.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writeRapid(tree, writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_RapidJsonWriter)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RapidJsonPrettyWriter(benchmark::State& state) {
  const Tree& tree = treeOf(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writeRapid(tree, writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_RapidJsonPrettyWriter)->Arg(10000)->Unit(benchmark::kMillisecond);

// nlohmann-json objects hold each key once, so the body is a list of one-member objects.
void BM_NlohmannBuildAndDump(benchmark::State& state) {
  const Tree& tree = treeOf(static_cast<int>(state.range(0)));
  // -1 asks dump for the compact one-line form; 2 gives line breaks and two spaces per level.
  const int indent = static_cast<int>(state.range(1));
  size_t bytes = 0;
  for (auto _ : state) {
    nlohmann::json body = nlohmann::json::array();
    for (const PlainNode& p : tree.plain) body.push_back(nlohmann::json{{"BenchNode", nodeJson(p)}});
    // body is moved, so the nodes are not copied once more before the dump.
    nlohmann::json document = nlohmann::json::array({nlohmann::json{{"version", 1}}, std::move(body)});
    std::string text = document.dump(indent);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_NlohmannBuildAndDump)->Args({1000, 2})->Args({10000, 2})->Args({10000, -1})->Unit(benchmark::kMillisecond);

}  // namespace
