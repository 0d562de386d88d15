// Services::getService once every service exists: two binary searches (plug-in, then service)
// under the registry's lock, beside two std::lower_bound over sorted std::vector<std::string> of
// the same sizes (16 plug-ins of 16 services). The requested paths cycle through all 256.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/objects/Objects.h"
#include "infrastructure/services/Services.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kPlugins = 16;
// Must not exceed the 16 names the plug-in declares, or the first round of requests asks for a
// service that was not declared.
constexpr int kServices = 16;

class Tree : public Objects {
 public:
  Tree() : Objects(String("root")) {}
  ~Tree() override { deleteAllObjects(); }
};

// Gives "Driver100" for 0 up to "Driver205" for 15. The numbers have three digits throughout, so
// the order of the strings is the order of the indices.
std::string pluginName(int i) { return "Driver" + std::to_string(100 + i * 7); }
std::string serviceName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "Service%02d", i);
  return name;
}

// A module folder with kPlugins copies of the plug-in, removed at the end.
struct Folder {
  // mkdtemp writes the final name over the X characters, which is why pattern is a writable array
  // and not a pointer to a literal. The module path has to be set before the registry loads.
  Folder() {
    char pattern[] = "/tmp/vorn_bench_services_XXXXXX";
    path = ::mkdtemp(pattern);
    std::filesystem::create_directory(path + "/Services");
    for (int i = 0; i < kPlugins; ++i) {
      std::filesystem::copy_file(VORN_BENCH_SERVICE_PLUGIN, path + "/Services/lib" + pluginName(i) + ".so");
    }
    Path::setModulePath(Path(path.c_str()));
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::string path;
};

void BM_ServicesGetService(benchmark::State& state) {
  // Declared before tree, so it is destroyed after it: the registry goes while the plug-in files
  // still exist.
  Folder folder;
  Tree tree;
  Services* registry = tree.createChildObject<Services>(Name("services"));
  (void)registry->load();
  std::vector<String> paths;
  for (int p = 0; p < kPlugins; ++p) {
    for (int s = 0; s < kServices; ++s) paths.push_back(String((pluginName(p) + "/" + serviceName(s)).c_str()));
  }
  // Requests each path once before timing, so that the creation of services falls outside both the
  // timed loop and the allocation count, which starts below.
  for (const String& path : paths) {
    if (registry->getService(path) == nullptr) {
      state.SkipWithError("a service was not made");
      return;
    }
  }
  size_t i = 0;
  const uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry->getService(paths[i]));
    if (++i == paths.size()) i = 0;
  }
  state.counters["allocs/request"] =
      benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ServicesGetService);

void BM_TwoLowerBounds(benchmark::State& state) {
  std::vector<std::string> plugins;
  std::vector<std::string> services;
  // The keys carry the common prefix "root/services/", so a comparison has to pass 14 equal
  // characters before the names can differ.
  for (int p = 0; p < kPlugins; ++p) plugins.push_back("root/services/" + pluginName(p));
  for (int s = 0; s < kServices; ++s) services.push_back(serviceName(s));
  std::sort(plugins.begin(), plugins.end());
  std::vector<std::pair<std::string, std::string>> keys;
  for (int p = 0; p < kPlugins; ++p) {
    for (int s = 0; s < kServices; ++s) keys.emplace_back("root/services/" + pluginName(p), serviceName(s));
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto& [plugin, service] = keys[i];
    benchmark::DoNotOptimize(std::lower_bound(plugins.begin(), plugins.end(), plugin));
    benchmark::DoNotOptimize(std::lower_bound(services.begin(), services.end(), service));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_TwoLowerBounds);

}  // namespace
