// The example model's start-up reaches the acquisition service of the plug-in in its Services
// folder through the process root, and fails with error 24 without it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// The program followed by its seven arguments. The first, 0.00005, is the step time that the
// expected step count below rests on.
std::vector<std::string> loneMaster() {
  return {VORN_TEST_ROOTED_SUBSYSTEM, "0.00005", "1", "1", "0", "1", "1", "127.0.0.1:0"};
}

// Entries in extra are written last, so they replace a default of the same name.
std::map<std::string, std::string> autoRun(std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> environment = {{"VoRnAuToRuN", "RECONNECT"},
                                                    {"DISPLAY_PRINTF", "ON"},
                                                    {"WATCHDOG", "OFF"},
                                                    {"MODEL_STOP_TIME", "0.01"}};
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

// The link lives in the caller's directory, so dir must outlast the child process. Declaring it
// before the child ensures this, as locals are destroyed in reverse order.
std::string modelDir(const VornTest::TempDir& dir) {
  EXPECT_EQ(symlink(VORN_TEST_QORLINK, dir.file("Qorlink").c_str()), 0);
  return dir.path();
}

TEST(AcquisitionStart, TheModelRunsWithThePluginBesideIt) {
  VornTest::TempDir dir;
  VornTest::ChildProcess child(loneMaster(), autoRun(), modelDir(dir));
  ASSERT_EQ(child.wait(60s), 0) << child.output();
  const std::string out = child.output();
  // The stop time of 0.01 divided by the step of 0.00005 gives 200 steps, so the run went its full
  // length.
  EXPECT_NE(out.find(" [200]: STOP asked by the model."), std::string::npos) << out;
  EXPECT_EQ(out.find("Unable to access the acquisition service"), std::string::npos) << out;
}

TEST(AcquisitionStart, WithoutThePluginTheStartUpFailsWithError24) {
  VornTest::TempDir dir;
  VornTest::TempDir modules;  // an empty Services folder
  std::filesystem::create_directory(modules.file("Services"));
  VornTest::ChildProcess child(loneMaster(), autoRun({{"VORN_TEST_MODULE_PATH", modules.path()}}), modelDir(dir));
  // The exit status is 1 here, against 0 for a completed run.
  ASSERT_EQ(child.wait(30s), 1) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("VornInit: Error code 24 (Unable to access the acquisition service)"), std::string::npos) << out;
  // No pause message means the start-up gave up before the model reached its paused state.
  EXPECT_EQ(out.find("PAUSE mode"), std::string::npos) << out;
}

}  // namespace
