// A connections record with ten definitions (each with a modifier) through its class
// descriptor: written as JSON text into a String, then a new record set from that text; beside
// nlohmann-json writing an equivalent struct (to_json, dump) and reading it back (parse,
// from_json), in one run. The target is descriptor/nlohmann <= 3.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "exchange/adapter/SyncExchangerConnections.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"

namespace {

constexpr int kDefinitions = 10;

Instance textOf(const String& text) { return Instance(&text, DescriptorHelper<String>::getDescriptor()); }

// Five inputs and five outputs, scaled by 0.5, 1.5, ...
void fill(SyncExchangerConnections& record) {
  for (const char* item : {"subsystem", "peer", "shared"}) record.id.pushBackItem(String(item));
  record.configFile = Path("configs/peer.cfg");
  for (int i = 0; i < kDefinitions; ++i) {
    ConnectionDefinition definition;
    definition.dataInProcess = String::format("Model/Gain%0/p", i);
    definition.dataInExchanger = String::format("x[%0]", i);
    auto* scale = new Vorn::Modifiers::Scale();
    scale->factor = 0.5 + i;
    definition.modifier.reset(scale);
    (i < kDefinitions / 2 ? record.inputs : record.outputs).pushBackItem(std::move(definition));
  }
}

void BM_RecordThroughItsDescriptor(benchmark::State& state) {
  const Descriptor* const type = SyncExchangerConnections::getClassDescriptor();
  SyncExchangerConnections record;
  fill(record);
  String written;
  String again;
  for (auto _ : state) {
    written.clear();
    (void)type->get(Instance(&record, type), textOf(written));
    void* read = type->createInstance();
    if (type->set(Instance(read, type), textOf(written)) != STATUS_SUCCESS) state.SkipWithError("the text does not read back");
    benchmark::DoNotOptimize(read);
    type->deleteInstance(read);
  }
  void* read = type->createInstance();
  (void)type->set(Instance(read, type), textOf(written));
  (void)type->get(Instance(read, type), textOf(again));
  type->deleteInstance(read);
  if (again != written) state.SkipWithError("the record read back differs");
  state.counters["bytes"] = static_cast<double>(written.getCount());
}
BENCHMARK(BM_RecordThroughItsDescriptor);

// ---- the same document as a plain struct ----

struct DefinitionRecord {
  std::string dataInExchanger;
  std::string dataInProcess;
  bool hasModifier = false;
  double factor = 1.0;
};

struct ConnectionsRecord {
  std::string configFile;
  std::vector<std::string> id;
  std::vector<DefinitionRecord> inputs;
  std::vector<DefinitionRecord> outputs;
};

// The descriptor's document: each definition under "item", a modifier under its class name.
void to_json(nlohmann::json& j, const DefinitionRecord& r) {
  nlohmann::json modifier = "";
  if (r.hasModifier) modifier = {{"Vorn::Modifiers::Scale", {{"factor", r.factor}}}};
  j = {{"item", {{"dataInExchanger", r.dataInExchanger}, {"dataInProcess", r.dataInProcess}, {"modifier", modifier}}}};
}
void from_json(const nlohmann::json& j, DefinitionRecord& r) {
  const nlohmann::json& item = j.at("item");
  item.at("dataInExchanger").get_to(r.dataInExchanger);
  item.at("dataInProcess").get_to(r.dataInProcess);
  const nlohmann::json& modifier = item.at("modifier");
  r.hasModifier = modifier.is_object();
  if (r.hasModifier) modifier.at("Vorn::Modifiers::Scale").at("factor").get_to(r.factor);
}
void to_json(nlohmann::json& j, const ConnectionsRecord& r) {
  j = nlohmann::json::array({{{"version", 1}},
                             {{"SyncExchangerConnections",
                               {{"configFile", r.configFile}, {"id", r.id}, {"inputs", r.inputs}, {"outputs", r.outputs}}}}});
}
void from_json(const nlohmann::json& j, ConnectionsRecord& r) {
  const nlohmann::json& fields = j.at(1).at("SyncExchangerConnections");
  fields.at("configFile").get_to(r.configFile);
  fields.at("id").get_to(r.id);
  fields.at("inputs").get_to(r.inputs);
  fields.at("outputs").get_to(r.outputs);
}

void BM_EquivalentStructThroughNlohmannJson(benchmark::State& state) {
  ConnectionsRecord record;
  record.configFile = "configs/peer.cfg";
  record.id = {"subsystem", "peer", "shared"};
  for (int i = 0; i < kDefinitions; ++i) {
    DefinitionRecord definition{"x[" + std::to_string(i) + "]", "Model/Gain" + std::to_string(i) + "/p", true, 0.5 + i};
    (i < kDefinitions / 2 ? record.inputs : record.outputs).push_back(definition);
  }
  std::string written;
  for (auto _ : state) {
    written = nlohmann::json(record).dump();
    ConnectionsRecord read = nlohmann::json::parse(written).get<ConnectionsRecord>();
    benchmark::DoNotOptimize(read.inputs.data());
  }
  if (nlohmann::json::parse(written).get<ConnectionsRecord>().outputs.size() != kDefinitions / 2) {
    state.SkipWithError("the definitions do not read back");
  }
  state.counters["bytes"] = static_cast<double>(written.size());
}
BENCHMARK(BM_EquivalentStructThroughNlohmannJson);

}  // namespace
