// A plug-in with ten service declarations through its class descriptor: created, set from its
// JSON text, written back to JSON text and deleted; beside nlohmann-json reading the equivalent
// document into a plain struct and writing it again, in one run. The target is
// descriptor/nlohmann <= 3.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Instance.h"
#include "infrastructure/services/Plugin.h"

namespace {

// Used both to build the plug-in and to check how many services come back, so the two stay in
// step.
constexpr int kServices = 10;

// Points at the caller's String without owning it; get writes its result through this pointer, so
// the String has to live until the call returns.
Instance textOf(const String& text) { return Instance(&text, DescriptorHelper<String>::getDescriptor()); }

// The plug-in's JSON text as its descriptor writes it.
String pluginText() {
  Plugin plugin;
  (void)plugin.setName(Name("services/Acquisition"));
  plugin.version = "2.1.0";
  // A fixed time rather than the current one keeps the text identical on each call, so both
  // benchmarks work from the same content.
  plugin.libFileTime = DateTime(1700000000u);
  for (int i = 0; i < kServices; ++i) {
    ServiceInfo info(String::format("Service%0", i));
    info.category = "io";
    info.description = String::format("bench service number %0", i);
    // The two flags run through their four combinations: service 0 has both, 1 neither, 2 only
    // visible, 3 only autorun. Of the ten services, 0, 3, 6 and 9 start automatically and the five
    // even ones are visible.
    info.autorun = (i % 3) == 0;
    info.visible = (i % 2) == 0;
    plugin.registerService(info);
  }
  String text;
  (void)Plugin::getClassDescriptor()->get(Instance(&plugin), textOf(text));
  return text;
}

// Unlike a plain field copy, each pass covers the object's whole life: creation, reading the text,
// writing it and deletion. The services are therefore registered afresh each time instead of being
// overwritten.
void BM_PluginThroughItsDescriptor(benchmark::State& state) {
  const Descriptor* const type = Plugin::getClassDescriptor();
  const String text = pluginText();
  String written;
  for (auto _ : state) {
    // The loop owns this untyped object and must hand it back to the same descriptor's
    // deleteInstance. A failed set does not leave the pass, so the deletion below is still
    // reached.
    void* plugin = type->createInstance();
    const Instance instance(plugin, type);
    if (type->set(instance, textOf(text)) != STATUS_SUCCESS) state.SkipWithError("the text does not read back");
    written.clear();
    (void)type->get(instance, textOf(written));
    type->deleteInstance(plugin);
    benchmark::DoNotOptimize(written.get());
  }
  // Compares the last pass with the input character by character, which covers the order of the
  // services and fields too.
  if (written != text) state.SkipWithError("the text written back differs");
  state.counters["bytes"] = static_cast<double>(text.getCount());
}
BENCHMARK(BM_PluginThroughItsDescriptor);

// ---- the same document as a plain struct ----

struct ServiceRecord {
  bool activated = false;
  bool autorun = false;
  std::string category;
  std::string description;
  std::string service;
  // This default does not show in the benchmark, since from_json assigns each member or throws.
  bool visible = true;
  std::string instance;
};

struct PluginRecord {
  std::string libFileTime;
  std::string version;
  bool copyOnWrite = false;
  bool locked = false;
  std::string name;
  bool versioned = false;
  std::vector<ServiceRecord> services;
  std::string history;
  std::string parent;
};

void to_json(nlohmann::json& j, const ServiceRecord& r) {
  j = nlohmann::json{{"activated", r.activated}, {"autorun", r.autorun},   {"category", r.category},
                     {"description", r.description}, {"service", r.service}, {"visible", r.visible},
                     {"instance", r.instance}};
}
// Called through get<ServiceRecord>() in fromDocument. A missing key or a value of the wrong type
// throws.
void from_json(const nlohmann::json& j, ServiceRecord& r) {
  j.at("activated").get_to(r.activated);
  j.at("autorun").get_to(r.autorun);
  j.at("category").get_to(r.category);
  j.at("description").get_to(r.description);
  j.at("service").get_to(r.service);
  j.at("visible").get_to(r.visible);
  j.at("instance").get_to(r.instance);
}

// The descriptor's document: a version head, then the class name over the fields; each service
// under "item".
nlohmann::json toDocument(const PluginRecord& r) {
  // Starting from an explicit array makes a plug-in without services give [] rather than null.
  nlohmann::json services = nlohmann::json::array();
  // The double braces wrap each record in an object of one member, so two services give
  // [{"item":{...}},{"item":{...}}].
  for (const ServiceRecord& each : r.services) services.push_back({{"item", each}});
  nlohmann::json fields{{"libFileTime", r.libFileTime}, {"version", r.version}, {"copyOnWrite", r.copyOnWrite},
                        {"locked", r.locked},           {"name", r.name},       {"versioned", r.versioned},
                        {"services", services},         {"history", r.history}, {"parent", r.parent}};
  return nlohmann::json::array({{{"version", 1}}, {{"Plugin", fields}}});
}

PluginRecord fromDocument(const nlohmann::json& document) {
  // Element 0 is the version head and is skipped; the fields sit under the class name in element
  // 1.
  const nlohmann::json& fields = document.at(1).at("Plugin");
  PluginRecord r;
  fields.at("libFileTime").get_to(r.libFileTime);
  fields.at("version").get_to(r.version);
  fields.at("copyOnWrite").get_to(r.copyOnWrite);
  fields.at("locked").get_to(r.locked);
  fields.at("name").get_to(r.name);
  fields.at("versioned").get_to(r.versioned);
  // Unwraps "item" and appends, so the services keep the document's order.
  for (const nlohmann::json& each : fields.at("services")) r.services.push_back(each.at("item").get<ServiceRecord>());
  fields.at("history").get_to(r.history);
  fields.at("parent").get_to(r.parent);
  return r;
}

void BM_EquivalentStructThroughNlohmannJson(benchmark::State& state) {
  const String ours = pluginText();
  // The descriptor's text is normalised to nlohmann's compact form outside the timed loop. The
  // explicit length means the conversion does not depend on a terminating zero.
  const std::string text = nlohmann::json::parse(std::string(ours.get(), static_cast<size_t>(ours.getCount()))).dump();
  std::string written;
  for (auto _ : state) {
    // A new record per pass stands beside the createInstance and deleteInstance of the descriptor
    // benchmark, so both sides pay for building and freeing their strings and services.
    const PluginRecord record = fromDocument(nlohmann::json::parse(text));
    written = toDocument(record).dump();
    benchmark::DoNotOptimize(written.data());
  }
  // Checks the number of services, not their contents.
  if (fromDocument(nlohmann::json::parse(written)).services.size() != kServices) {
    state.SkipWithError("the services do not read back");
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_EquivalentStructThroughNlohmannJson);

}  // namespace
