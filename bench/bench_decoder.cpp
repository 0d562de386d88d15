// Reading the JSON document of a tree of 10^4 objects (version 1, full indentation, exported as
// a list) with a counting translator, beside RapidJSON's Reader and nlohmann-json's sax_parse
// with counting handlers on the same bytes; the text reader on the same tree in the text format;
// the tiny binary reader on the same tree in tiny binary, in trees per second. The three JSON
// readers also run side by side in one benchmark, which gives their ratios (targets: at most 4x
// RapidJSON, at most 1x nlohmann-json).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <string>

#include "bench/serialization_tree.h"
#include "bench/counting_translator.h"
#include "framework/serialization/Serializer.h"
#include "platform/base/Stream.h"

namespace {

using VornBench::CountingTranslator;

using VornBench::BenchNode;
using VornBench::Tree;

const Tree& tree() {
  static Tree large(10000);
  return large;
}

String document(Serializer::Format::Type format) {
  Serializer serializer;
  serializer.setFormat(format);
  serializer.setNewLine(Serializer::NewLine::LINUX);
  String out;
  StringStream stream(&out, 4 << 20);
  const BenchNode* top = tree().nodes.front().get();
  (void)serializer.save(Instance(top, top->getDescriptor()), &stream, nullptr);
  return out;
}

const String& documentOf(Serializer::Format::Type format) {
  static const String json = document(Serializer::Format::JSON);
  static const String text = document(Serializer::Format::TEXT);
  static const String tiny = document(Serializer::Format::TINY_BINARY);
  return format == Serializer::Format::JSON ? json : format == Serializer::Format::TEXT ? text : tiny;
}


void decodeOurs(benchmark::State& state, Serializer::Format::Type format, const char* name) {
  const String& bytes = documentOf(format);
  long events = 0;
  for (auto _ : state) {
    CountingTranslator translator;
    StringStream stream(&bytes);
    if (Decoder::parse<StreamProvider*>(&stream, &translator, String(name)) != STATUS_SUCCESS) {
      state.SkipWithError("the document does not decode");
      return;
    }
    events = translator.events;
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
  state.counters["trees_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.getCount());
}

void BM_OursJsonDecoder(benchmark::State& state) { decodeOurs(state, Serializer::Format::JSON, "json"); }
void BM_OursTextDecoder(benchmark::State& state) { decodeOurs(state, Serializer::Format::TEXT, "text"); }
void BM_OursTinyBinaryDecoder(benchmark::State& state) {
  decodeOurs(state, Serializer::Format::TINY_BINARY, "tiny_bin");
}

struct RapidCounter : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RapidCounter> {
  bool Default() {
    ++events;
    return true;
  }
  bool String(const char*, rapidjson::SizeType, bool) { return Default(); }
  bool Key(const char*, rapidjson::SizeType, bool) { return Default(); }
  long events = 0;
};

void BM_RapidJsonReader(benchmark::State& state) {
  const String& bytes = documentOf(Serializer::Format::JSON);
  for (auto _ : state) {
    RapidCounter counter;
    rapidjson::MemoryStream stream(bytes.get(), static_cast<size_t>(bytes.getCount()));
    rapidjson::Reader reader;
    if (reader.Parse(stream, counter).IsError()) {
      state.SkipWithError("RapidJSON refuses the document");
      return;
    }
    benchmark::DoNotOptimize(counter.events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.getCount());
}

struct NlohmannCounter : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return ++events > 0; }
  bool boolean(bool) override { return ++events > 0; }
  bool number_integer(number_integer_t) override { return ++events > 0; }
  bool number_unsigned(number_unsigned_t) override { return ++events > 0; }
  bool number_float(number_float_t, const string_t&) override { return ++events > 0; }
  bool string(string_t&) override { return ++events > 0; }
  bool binary(binary_t&) override { return ++events > 0; }
  bool start_object(std::size_t) override { return ++events > 0; }
  bool key(string_t&) override { return ++events > 0; }
  bool end_object() override { return ++events > 0; }
  bool start_array(std::size_t) override { return ++events > 0; }
  bool end_array() override { return ++events > 0; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  long events = 0;
};

void BM_NlohmannSaxParse(benchmark::State& state) {
  const String& bytes = documentOf(Serializer::Format::JSON);
  for (auto _ : state) {
    NlohmannCounter counter;
    if (!nlohmann::json::sax_parse(bytes.get(), bytes.get() + bytes.getCount(), &counter)) {
      state.SkipWithError("nlohmann-json refuses the document");
      return;
    }
    benchmark::DoNotOptimize(counter.events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.getCount());
}

// The three JSON readers on the same bytes, one after the other in every iteration, each timed in
// this thread's processor time: on a shared machine the ratios then compare like moments.
double threadCpuSeconds() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_JsonReadersSideBySide(benchmark::State& state) {
  const String& bytes = documentOf(Serializer::Format::JSON);
  double ours = 0.0, rapid = 0.0, nlohmann = 0.0;
  for (auto _ : state) {
    double start = threadCpuSeconds();
    CountingTranslator translator;
    StringStream stream(&bytes);
    if (Decoder::parse<StreamProvider*>(&stream, &translator, String("json")) != STATUS_SUCCESS) {
      state.SkipWithError("the document does not decode");
      return;
    }
    double end = threadCpuSeconds();
    ours += end - start;
    start = end;
    RapidCounter rapidCounter;
    rapidjson::MemoryStream rapidStream(bytes.get(), static_cast<size_t>(bytes.getCount()));
    rapidjson::Reader reader;
    if (reader.Parse(rapidStream, rapidCounter).IsError()) {
      state.SkipWithError("RapidJSON refuses the document");
      return;
    }
    end = threadCpuSeconds();
    rapid += end - start;
    start = end;
    NlohmannCounter nlohmannCounter;
    if (!nlohmann::json::sax_parse(bytes.get(), bytes.get() + bytes.getCount(), &nlohmannCounter)) {
      state.SkipWithError("nlohmann-json refuses the document");
      return;
    }
    nlohmann += threadCpuSeconds() - start;
    benchmark::DoNotOptimize(translator.events + rapidCounter.events + nlohmannCounter.events);
  }
  const double count = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours * 1e3 / count;
  state.counters["rapidjson_ms"] = rapid * 1e3 / count;
  state.counters["nlohmann_ms"] = nlohmann * 1e3 / count;
  state.counters["ratio_to_rapidjson"] = rapid > 0.0 ? ours / rapid : 0.0;
  state.counters["ratio_to_nlohmann"] = nlohmann > 0.0 ? ours / nlohmann : 0.0;
}

}  // namespace

BENCHMARK(BM_JsonReadersSideBySide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursJsonDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannSaxParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursTextDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursTinyBinaryDecoder)->Unit(benchmark::kMillisecond);
