// Loading: a text file of linked objects (the serialization benchmarks' tree, exported as a list)
// read into a container, 10^3 and 10^4 objects; a ten-field class set from JSON through its
// descriptor beside nlohmann-json's parse and from_json of the same struct; the clone of an
// object of 1000 fields.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/serialization_tree.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptors.h"
#include "framework/serialization/InstanceTranslator.h"
#include "framework/serialization/Loaders.h"
#include "platform/base/Stream.h"

namespace {

using VornBench::BenchNode;
using VornBench::Tree;

// The container a load fills. Its destructor deletes the objects too, so a load that fails halfway
// leaves none behind.
class Root : public Objects {
 public:
  Root() : Objects(String("bench")) {}
  ~Root() override { deleteAllObjects(); }
  using Objects::deleteAllObjects;
};

// Exports the tree once per size and keeps the text for the life of the process, so later runs
// reuse it. Slot 0 is for 1000 objects and slot 1 for every other count, so only one other size
// can be used in a process.
const String& textOf(int count) {
  static String documents[2];
  String& document = documents[count == 1000 ? 0 : 1];
  if (document.isEmpty()) {
    Tree tree(count);
    Serializer serializer;
    serializer.setFormat(Serializer::Format::TEXT);
    serializer.setNewLine(Serializer::NewLine::LINUX);
    StringStream stream(&document, 4 << 20);
    const BenchNode* top = tree.nodes.front().get();
    (void)serializer.save(Instance(top, top->getDescriptor()), &stream, nullptr);
  }
  return document;
}

void BM_LoadTextFile(benchmark::State& state) {
  BenchNode::getClassDescriptor();
  const int count = static_cast<int>(state.range(0));
  // Fetched before the loop, which keeps building and exporting the tree out of the timing.
  const String& document = textOf(count);
  for (auto _ : state) {
    Root root;
    Context context(&root);
    StringStream stream(&document);
    if (ObjectLoader::loadWithDecoder<StreamProvider*, TextDecoder>(&stream, &context) == nullptr) {
      state.SkipWithError("the file does not load");
      return;
    }
    // Deleting the objects is not part of loading, so it runs with the clock stopped; the
    // destructor of root then finds the container already emptied when timing is on again.
    state.PauseTiming();
    root.deleteAllObjects();
    state.ResumeTiming();
  }
  state.counters["bytes"] = document.getCount();
  state.counters["objects"] = count;
}

// Ten fields of the kinds a settings record holds.
struct Ten {
  I32 a = 0, b = 0, c = 0;
  F64 d = 0, e = 0;
  Boolean f = false;
  String g, h;
  U64 i = 0;
  I16 j = 0;
  // The field names must match the keys in kTenJson.
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Ten>::get("BenchTen", nullptr, [](Descriptor& d) {
      d.addField("a", VORN_FIELD_PLACE(Ten, a));
      d.addField("b", VORN_FIELD_PLACE(Ten, b));
      d.addField("c", VORN_FIELD_PLACE(Ten, c));
      d.addField("d", VORN_FIELD_PLACE(Ten, d));
      d.addField("e", VORN_FIELD_PLACE(Ten, e));
      d.addField("f", VORN_FIELD_PLACE(Ten, f));
      d.addField("g", VORN_FIELD_PLACE(Ten, g));
      d.addField("h", VORN_FIELD_PLACE(Ten, h));
      d.addField("i", VORN_FIELD_PLACE(Ten, i));
      d.addField("j", VORN_FIELD_PLACE(Ten, j));
    });
  }
};

// Both readers get this same text, with the class name as the outer key. The value of i,
// 12345678901, is above the 32-bit limit of 4294967295, so a reader that narrows it is caught by
// the check in BM_SetFromJson.
const char* const kTenJson =
    "{\"BenchTen\":{\"a\":1,\"b\":-2,\"c\":3,\"d\":0.25,\"e\":1e-3,\"f\":true,\"g\":\"first text\","
    "\"h\":\"second text\",\"i\":12345678901,\"j\":-7}}";

void BM_SetFromJson(benchmark::State& state) {
  const Descriptor* type = Ten::getClassDescriptor();
  const String json(kTenJson);
  Ten ten;
  for (auto _ : state) {
    (void)type->set(Instance(&ten, type), Instance(&json, DescriptorHelper<String>::getDescriptor()));
    benchmark::DoNotOptimize(ten.i);
  }
  // The status of each set is dropped, so this check after the loop is what reveals a failure. It
  // looks at one number and one text, outside the timing.
  if (ten.i != 12345678901ull || ten.h != "second text") state.SkipWithError("the value was not set");
}

struct PlainTen {
  int a, b, c;
  double d, e;
  bool f;
  std::string g, h;
  uint64_t i;
  short j;
};

// nlohmann-json finds this function by argument-dependent lookup when get<PlainTen>() runs, so it
// must stay in the namespace of PlainTen. A missing key makes at() throw.
void from_json(const nlohmann::json& j, PlainTen& t) {
  j.at("a").get_to(t.a);
  j.at("b").get_to(t.b);
  j.at("c").get_to(t.c);
  j.at("d").get_to(t.d);
  j.at("e").get_to(t.e);
  j.at("f").get_to(t.f);
  j.at("g").get_to(t.g);
  j.at("h").get_to(t.h);
  j.at("i").get_to(t.i);
  j.at("j").get_to(t.j);
}

void BM_NlohmannParseFromJson(benchmark::State& state) {
  const std::string json(kTenJson);
  PlainTen ten{};
  for (auto _ : state) {
    // Each pass builds a whole document, then a fresh PlainTen that is moved into ten, whereas
    // BM_SetFromJson writes over the same object every time.
    ten = nlohmann::json::parse(json).at("BenchTen").get<PlainTen>();
    benchmark::DoNotOptimize(ten.i);
  }
}

// An object of 1000 integer fields.
class Wide : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Wide>::get("BenchWide", &Object::getClassDescriptor, [](Descriptor& d) {
      const Descriptor* type = DescriptorHelper<I32>::getDescriptor();
      // The place of the array's first element, taken as a number so that the places of the others
      // can be computed from it.
      const Integer first = static_cast<Integer>(reinterpret_cast<std::uintptr_t>(VORN_FIELD_PLACE(Wide, values)));
      for (int k = 0; k < 1000; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", k);
        // Each element is registered as a field of its own: f000 lies at first, f001 one I32
        // further and f999 at first + 999 * sizeof(I32). The loop bound must follow the length of
        // values.
        d.addFieldOfType(String(name), type, first + k * static_cast<Integer>(sizeof(I32)));
      }
    });
  }
  I32 values[1000] = {};
};

void BM_CloneThousandFields(benchmark::State& state) {
  Descriptors::registerBaseTypes();
  Wide source;
  (void)source.setName(Name("wide"));
  // Runs from -1000 to 1997. The last value is not zero, so a copy left with its default zeros
  // fails the comparison of element 999.
  for (int k = 0; k < 1000; ++k) source.values[k] = k * 3 - 1000;
  for (auto _ : state) {
    Object* copy = CloneSerializer::clone(&source, Name("copy"));
    if (copy == nullptr || static_cast<Wide*>(copy)->values[999] != source.values[999]) {
      state.SkipWithError("the clone is not a copy");
      delete copy;
      return;
    }
    // The clone belongs to the caller. Its deletion is inside the timed loop, so the figure covers
    // clone and delete together.
    delete copy;
  }
}

}  // namespace

// These two counts reach the benchmark as range(0) and fill the two slots of textOf; another size
// needs a slot there first.
BENCHMARK(BM_LoadTextFile)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFromJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NlohmannParseFromJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloneThousandFields)->Unit(benchmark::kMicrosecond);
