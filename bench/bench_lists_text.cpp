// A list of 64 strings read from its bracketed text through the "List<String>" descriptor (as a
// list argument of a remote call is read), beside nlohmann-json parsing the same items written
// as a JSON array into its document. Items are shaped like exchanger ids and data point paths;
// every eighth holds a blank and is quoted. The ratio of the two times is the figure to watch.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/collections/ValueCollections.h"

namespace {

constexpr int kItems = 64;

std::vector<std::string> items() {
  std::vector<std::string> texts;
  for (int i = 0; i < kItems; ++i) {
    texts.push_back(i % 8 == 7 ? "Subsystem " + std::to_string(i) + " data"
                               : "node_" + std::to_string(i % 5) + "/DataPoint_" + std::to_string(i));
  }
  return texts;
}

const Descriptor* listType() { return DescriptorHelper<List<String>>::getDescriptor(); }
const Descriptor* stringType() { return DescriptorHelper<String>::getDescriptor(); }

String listText() {
  List<String> list;
  for (const std::string& item : items()) list.pushBackItem(String(item.c_str()));
  String text;
  (void)listType()->get(Instance(&list, listType()), Instance(&text, stringType()));
  return text;
}

void BM_StringListSetFromText64(benchmark::State& state) {
  const String text = listText();
  List<String> list;
  for (auto _ : state) {
    if (listType()->set(Instance(&list, listType()), Instance(&text, stringType())) != STATUS_SUCCESS ||
        list.getCount() != kItems) {
      state.SkipWithError("the list does not read back");
      return;
    }
    benchmark::DoNotOptimize(list.getBegin());
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * text.getCount());
}
BENCHMARK(BM_StringListSetFromText64);

void BM_NlohmannParseArray64(benchmark::State& state) {
  const std::string text = nlohmann::json(items()).dump();
  for (auto _ : state) {
    nlohmann::json document = nlohmann::json::parse(text);
    if (document.size() != static_cast<size_t>(kItems)) {
      state.SkipWithError("nlohmann-json reads another array");
      return;
    }
    benchmark::DoNotOptimize(document);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParseArray64);

}  // namespace
