// The example model's executable with monitoring on: at its pause time it prints the history of
// its last steps, probe by probe, with the statistics under the last step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(MonitoringRun, AnAutoRunPrintsItsHistoryWhenItPauses) {
  VornTest::TempDir dir;
  ASSERT_EQ(symlink(VORN_TEST_QORLINK, dir.file("Qorlink").c_str()), 0);
  VornTest::ChildProcess child(
      {TARN_1_SM_EXECUTABLE, "0.00005", "1", "1", "0", "1", "1", "127.0.0.1:0"},
      {{"VoRnAuToRuN", "RECONNECT"}, {"DISPLAY_PRINTF", "ON"}, {"WATCHDOG", "OFF"}, {"MONITORING", "on"},
       {"MONITORING_DISPLAY", "pause"}, {"MONITORING_LOGSTEP", "4"}, {"MODEL_PAUSE_TIME", "0.01"}},
      dir.path());
  ASSERT_TRUE(child.waitForMatch(R"(PAUSE mode, IO set to pause value\.[\s\S]*( Number of Overruns: 0\n[\s\S]*){4})", 30s))
      << child.output();
  child.signal(SIGINT);
  ASSERT_EQ(child.wait(30s), 0) << child.output();
  const std::string out = child.output();
  EXPECT_NE(out.find("Monitoring is enabled"), std::string::npos) << out;
  EXPECT_EQ(out.find("will be disabled"), std::string::npos) << out;

  // Four consecutive steps, each with its probes; the statistics under the last one only.
  std::vector<long> steps;
  std::vector<size_t> at;
  const std::regex step(R"(========== Step \[(\d+)\] ==========)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), step); it != std::sregex_iterator(); ++it) {
    steps.push_back(std::stol((*it)[1]));
    at.push_back(static_cast<size_t>(it->position()));
  }
  ASSERT_EQ(steps.size(), 4u) << out;
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], steps[i - 1] + 1) << out;
  EXPECT_GE(steps.back(), 190);
  EXPECT_LE(steps.back(), 200);
  const std::regex major(R"(Major computation time:\n\t\tstart = \d+\.\d{9}, stop = \d+\.\d{9}, duration = \d+\.\d{3})");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), major), std::sregex_iterator()), 4) << out;
  const size_t firstStatistics = out.find("\tmin = ");
  ASSERT_NE(firstStatistics, std::string::npos) << out;
  EXPECT_GT(firstStatistics, at.back()) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

}  // namespace
