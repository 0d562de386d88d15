// The block hook's modelling-tool side: mexFunction loads the adapter beside the module that
// holds the library, hands it the current record and forwards the call. The hook loads once per
// process, so each case runs simulink_hook_probe in a process of its own, from a folder holding
// the probe (linked there, so that it is the module of that folder) and the adapter variant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/simulink/SimulinkHook.h"
#include "tests/support/test_support.h"

namespace BlocksTest {
namespace {

namespace fs = std::filesystem;

constexpr auto kProbeTimeout = std::chrono::seconds(60);

struct ProbeRun {
  int exitCode = -1;
  std::map<std::string, std::string> facts;
  std::string output;
  std::string folder;
};

// Runs the probe from a fresh folder with adapter (empty: none) as "Simulink-.dll".
ProbeRun runProbe(const std::string& adapter, const std::vector<std::string>& options) {
  ProbeRun run;
  const fs::path probe = SIMULINK_HOOK_PROBE;
  const fs::path folder = probe.parent_path() / "hook_runs" / VornTest::uniqueName("run");
  fs::create_directories(folder);
  const fs::path program = folder / probe.filename();
  std::error_code linked;
  fs::create_hard_link(probe, program, linked);
  if (linked) fs::copy_file(probe, program);
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
  if (!adapter.empty()) fs::copy_file(adapter, folder / "Simulink-.dll");
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  {
    VornTest::ChildProcess child(argv);
    run.exitCode = child.wait(kProbeTimeout);
    run.output = child.output();
  }
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) run.facts[line.substr(0, blank)] = line.substr(blank + 1);
  }
  run.folder = fs::canonical(folder).string();
  fs::remove_all(folder);
  return run;
}

constexpr const char* kRecord = "setCurrentSimulinkBlock(VnConnect|MEX level2 S-function \"VnConnect\")";
constexpr const char* kCall = "mexFunction(1,7.5,2,1.25)";

TEST(SimulinkHookTool, TheFirstCallLoadsTheAdapterAndEveryCallHandsItTheRecordThenForwards) {
  ProbeRun run = runProbe(SIMULINK_ADAPTER_FULL, {"--bind"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.facts["result1"], "adapter");
  EXPECT_EQ(run.facts["result2"], "adapter");
  EXPECT_EQ(run.facts["loaded"], "1");
  EXPECT_EQ(run.facts["modulePath"], run.folder);
  // Two calls of runMexFunction and one through mexFunction, each the record first.
  const std::string once = std::string(kRecord) + ";" + kCall + ";";
  EXPECT_EQ(run.facts["calls"].substr(run.facts["calls"].find("setCurrent")), once + once + once);
  // The adapter's factory replaced the hook's: a block bound afterwards gets its Simulink.
  EXPECT_EQ(run.facts["factory"], "adapter");
  EXPECT_EQ(run.facts["bound"], "adapter");
  // The tool side's root was made once, published and started.
  EXPECT_EQ(run.facts["toolRoot"], "initialized");
  EXPECT_EQ(run.facts["processRoot"], "tool");
}

struct FailureRow {
  const char* what;
  const char* adapter;  // "" for none
  std::vector<std::string> options;
  std::map<std::string, std::string> expected;
};

TEST(SimulinkHookTool, EachFailureGivesNullAndLeavesTheHookAsDocumented) {
  const FailureRow rows[] = {
      // A missing library is tried again on the next call: placed after the first, it answers.
      {"no library", "", {"--calls", "2", "--place", SIMULINK_ADAPTER_FULL},
       {{"result1", "null"}, {"result2", "adapter"}, {"loaded", "1"}, {"factory", "adapter"},
        {"toolRoot", "initialized"}}},
      {"no library, never", "", {"--calls", "3"},
       {{"result1", "null"}, {"result3", "null"}, {"loaded", "0"}, {"factory", "null"}, {"calls", "-"},
        {"toolRoot", "initialized"}}},
      {"no mexFunction", SIMULINK_ADAPTER_NO_MEX, {"--calls", "2"},
       {{"result1", "null"}, {"result2", "null"}, {"loaded", "1"}, {"calls", ""}, {"factory", "adapter"}}},
      {"no setCurrentSimulinkBlock", SIMULINK_ADAPTER_NO_CURRENT, {"--calls", "2"},
       {{"result1", "null"}, {"result2", "null"}, {"loaded", "1"}, {"calls", ""}, {"factory", "adapter"}}},
      {"no getSimulinkInterface", SIMULINK_ADAPTER_NO_FACTORY, {"--bind"},
       {{"result1", "adapter"}, {"loaded", "1"}, {"factory", "null"}, {"bound", "null"}}},
      // A block's size call ran first: the target's factory stays and nothing is loaded.
      {"hook initialised by a size call", SIMULINK_ADAPTER_FULL, {"--size-wrapper"},
       {{"result1", "null"}, {"result2", "null"}, {"loaded", "0"}, {"factory", "target"}, {"toolRoot", "none"}}},
      // loadLibrary loads by version and takes no entry point: the calls that follow load nothing.
      {"loaded by version", SIMULINK_ADAPTER_FULL, {"--load", ""},
       {{"load", "0"}, {"loadedFirst", "1"}, {"result1", "null"}, {"calls", ""}, {"factory", "null"}}},
      {"a version absent", SIMULINK_ADAPTER_FULL, {"--load", "2"},
       {{"load", "-1"}, {"loadedFirst", "0"}, {"result1", "adapter"}}},
      // A version that names a path is refused, even one that would lead back to the adapter
      // ("<folder>/Simulink-/../Simulink-.dll").
      {"a version naming a path", SIMULINK_ADAPTER_FULL, {"--mkdir", "Simulink-", "--load", "/../Simulink-"},
       {{"load", "-1"}, {"loadedFirst", "0"}, {"result1", "adapter"}}},
      // The process's own root is the tool's: no second root, the process goes on.
      {"root already published", SIMULINK_ADAPTER_FULL, {"--publish-root"},
       {{"result1", "adapter"}, {"result2", "adapter"}, {"toolRoot", "none"}, {"processRoot", "own"}}},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.what);
    ProbeRun run = runProbe(row.adapter, row.options);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const auto& [key, value] : row.expected) EXPECT_EQ(run.facts[key], value) << key << "\n" << run.output;
  }
}

}  // namespace
}  // namespace BlocksTest
