// A "json" connections file of 1000 records (the loader tests' records: two inputs and two
// outputs each, modifiers on three of the four definitions) read into connection records by
// the exchange core's loader, beside nlohmann-json parsing the same file into equivalent plain
// structs, in one run. Both read the file from disk on every iteration.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "exchange/adapter/SyncExchangerConnections.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/serialization/Loaders.h"
#include "framework/serialization/Serializer.h"
#include "tests/exchange/loader_cases.h"

namespace {

using LoadersTest::Records;
constexpr int kRecords = 1000;

// Removes the file when the program ends.
struct FileRemover {
  ~FileRemover() {
    if (!path.empty()) (void)unlink(path.c_str());
  }
  std::string path;
};

// The file, written once by the project's own JSON writer.
const std::string& connectionsFile() {
  static const std::string path = [] {
    const LoadersTest::Owned records = LoadersTest::makeRecords(kRecords, 0);
    const std::string file = "/tmp/bench_connections_file." + std::to_string(getpid()) + ".json";
    Serializer serializer;
    serializer.setFormat(Serializer::Format::JSON);
    if (serializer.save(records.instance, Path(file.c_str()), nullptr) != STATUS_SUCCESS) return std::string();
    return file;
  }();
  static const FileRemover remover{path};
  return path;
}

void BM_LoadFromFileJson(benchmark::State& state) {
  const Path path(connectionsFile().c_str());
  const String format("json");
  int64_t definitions = 0;
  for (auto _ : state) {
    const Records* records = InstanceLoader<Records>::loadFromFile(path, format);
    if (records == nullptr || records->getCount() != kRecords) {
      state.SkipWithError("the file did not load");
      break;
    }
    definitions = records->getCount() * 4;
    benchmark::DoNotOptimize(records->getBegin());
    DescriptorHelper<Records>::getDescriptor()->deleteInstance(const_cast<Records*>(records));
  }
  state.counters["records"] = kRecords;
  state.counters["definitions"] = static_cast<double>(definitions);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadFromFileJson)->Unit(benchmark::kMillisecond);

// The same records as plain structs.
struct Modifier {
  std::string type;
  std::vector<std::pair<std::string, double>> parameters;
};
struct Definition {
  std::string dataInProcess;
  std::string dataInExchanger;
  std::unique_ptr<Modifier> modifier;
};
struct Record {
  std::vector<std::string> id;
  std::string configFile;
  std::vector<Definition> inputs;
  std::vector<Definition> outputs;
};

// The fields of a wrapped value: {"<type or item>": {fields}}.
const nlohmann::json& fieldsOf(const nlohmann::json& wrapped) { return wrapped.begin().value(); }

void readDefinitions(const nlohmann::json& fields, const char* name, std::vector<Definition>& out) {
  const auto list = fields.find(name);
  if (list == fields.end()) return;
  out.reserve(list->size());
  for (const nlohmann::json& item : *list) {
    const nlohmann::json& f = fieldsOf(item);
    Definition d;
    d.dataInProcess = f.value("dataInProcess", "");
    d.dataInExchanger = f.value("dataInExchanger", "");
    const auto modifier = f.find("modifier");
    if (modifier != f.end() && modifier->is_object() && !modifier->empty()) {
      d.modifier = std::make_unique<Modifier>();
      d.modifier->type = modifier->begin().key();
      for (const auto& [key, value] : modifier->begin().value().items()) {
        d.modifier->parameters.emplace_back(key, value.get<double>());
      }
    }
    out.push_back(std::move(d));
  }
}

std::vector<Record> readRecords(const std::string& text) {
  const nlohmann::json document = nlohmann::json::parse(text);
  const nlohmann::json& list = document.at(1).at("List<SyncExchangerConnections>");
  std::vector<Record> records;
  records.reserve(list.size());
  for (const nlohmann::json& item : list) {
    const nlohmann::json& f = fieldsOf(item);
    Record r;
    for (const nlohmann::json& part : f.at("id")) r.id.push_back(part.get<std::string>());
    r.configFile = f.value("configFile", "");
    readDefinitions(f, "inputs", r.inputs);
    readDefinitions(f, "outputs", r.outputs);
    records.push_back(std::move(r));
  }
  return records;
}

void BM_NlohmannJsonIntoEquivalentStructs(benchmark::State& state) {
  const std::string& path = connectionsFile();
  for (auto _ : state) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::vector<Record> records = readRecords(text);
    if (records.size() != kRecords || !records.back().outputs[0].modifier) {
      state.SkipWithError("the file did not parse");
      break;
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.counters["records"] = kRecords;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NlohmannJsonIntoEquivalentStructs)->Unit(benchmark::kMillisecond);

}  // namespace
