// A "json" connections file of 1000 records (two inputs and two outputs each, modifiers on
// three of the four definitions) read into connection records by the exchange core's loader,
// beside nlohmann-json parsing the same file into equivalent plain structs, in one run. Both
// read the file from disk on every iteration.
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

namespace {

typedef List<SyncExchangerConnections> Records;
constexpr int kRecords = 1000;

ConnectionDefinition definition(const std::string& process, const std::string& exchanger,
                                Vorn::Modifiers::Modifier* modifier) {
  ConnectionDefinition made;
  made.dataInProcess = process.c_str();
  made.dataInExchanger = exchanger.c_str();
  made.modifier.reset(modifier);
  return made;
}

// The file, written once by the project's own JSON writer.
const std::string& connectionsFile() {
  static const std::string path = [] {
    Records records;
    for (int k = 0; k < kRecords; ++k) {
      const std::string n = std::to_string(k);
      SyncExchangerConnections record;
      record.id.pushBackItem(String("subsystem"));
      record.id.pushBackItem(String(("peer_" + n).c_str()));
      if (k % 4 == 0) record.configFile = Path(("configs/peer_" + n + ".vorn").c_str());
      auto* scale = new Vorn::Modifiers::Scale();
      scale->factor = 0.5 + k;
      record.inputs.pushBackItem(definition("model/in_" + n, "peer/out_" + n, scale));
      record.inputs.pushBackItem(definition("10:19", "peer/vector_" + n + "[0:9]", nullptr));
      auto* saturation = new Vorn::Modifiers::Saturation();
      saturation->minimum = -1.0 * k;
      saturation->maximum = 1.0 * k;
      record.outputs.pushBackItem(definition("VnOutput:out_" + n, "peer/in_" + n, saturation));
      auto* threshold = new Vorn::Modifiers::Threshold();
      threshold->threshold = 0.25;
      record.outputs.pushBackItem(definition("model/flag_" + n, "peer/flag_" + n, threshold));
      records.pushBackItem(static_cast<SyncExchangerConnections&&>(record));
    }
    const std::string file = "/tmp/bench_connections_file." + std::to_string(getpid()) + ".json";
    Serializer serializer;
    serializer.setFormat(Serializer::Format::JSON);
    if (serializer.save(Instance(&records, DescriptorHelper<Records>::getDescriptor()), Path(file.c_str()), nullptr) !=
        STATUS_SUCCESS) {
      return std::string();
    }
    return file;
  }();
  return path;
}

// Removes the file when the program ends.
struct FileRemover {
  ~FileRemover() {
    if (!connectionsFile().empty()) (void)unlink(connectionsFile().c_str());
  }
} gRemover;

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
