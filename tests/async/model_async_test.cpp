// The example model with its asynchronous process, end to end: the model executable in auto-run
// launches Qorlink from its working directory, sends to it and closes it.
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace {

const std::vector<std::string> kLoneMaster = {"0.00005", "1", "1", "0", "1", "1", "127.0.0.1:0"};

std::vector<std::string> lines(const std::string& path, const std::string& prefix) {
  std::vector<std::string> found;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(ModelWithAsyncProcess, RunsSendsAndClosesItsProcess) {
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize ? "optimised" : "plain");
    VornTest::TempDir dir;
    ASSERT_EQ(symlink(VORN_TEST_QORLINK, dir.file("Qorlink").c_str()), 0);
    std::map<std::string, std::string> environment = {
        {"VoRnAuToRuN", "RECONNECT"}, {"DISPLAY_PRINTF", "ON"},        {"WATCHDOG", "OFF"},
        {"MODEL_STOP_TIME", "0.01"},  {"PRINT_LOG_LEVEL", "DEBUG_ALL"}, {"QORLINK_TRACE", dir.file("trace")}};
    if (optimize) environment["ASYNC_SEND_OPTIMIZE"] = "1";
    std::vector<std::string> argv = {TARN_1_SM_EXECUTABLE};
    argv.insert(argv.end(), kLoneMaster.begin(), kLoneMaster.end());
    VornTest::ChildProcess child(argv, environment, dir.path());
    ASSERT_EQ(child.wait(std::chrono::seconds(60)), 0) << child.output();
    const std::string out = child.output();
    const std::vector<std::string> texts = {
         "Shared memory created", "Shared memory opened", "Asynchronous application './Qorlink' launched",
          "Qorlink: region AsyncP_tarn_1_sm_model_" + std::to_string(child.pid()) + "_1 of 22533 bytes",
          std::string(optimize ? "ASYNC_SEND_OPTIMIZE declared: Send Async block using optimizations"
                               : "ASYNC_SEND_OPTIMIZE undeclared:Send Async block not using optimizations"),
          "Cleaning Asynchronous shared memory"};
    for (const std::string& text : texts) {
      EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
    EXPECT_EQ(out.find("still alive"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    // 200 steps, a trigger every 10th: 20 sends with the block's data (1 2 3 4 and the second
    // pulse, 5 during its first 600 steps), all taken before the process ends. Mode 2 never
    // waits, so the optimised form may take several sends at once (one line, the total).
    std::vector<std::string> sends = lines(dir.file("trace"), "send 0 ");
    ASSERT_FALSE(sends.empty());
    EXPECT_EQ(sends.back().substr(0, 10), "send 0 20 ") << sends.back();
    if (!optimize) {
      EXPECT_EQ(sends.size(), 20u);
    }
    for (const auto& line : sends) EXPECT_NE(line.find(" 1 2 3 4 5"), std::string::npos) << line;
    EXPECT_FALSE(lines(dir.file("trace"), "recv 0 ").empty());
    EXPECT_EQ(lines(dir.file("trace"), "exit 0").size(), 1u);
    EXPECT_TRUE(VornTest::shmNamesContaining("AsyncP_").empty());
  }
}

}  // namespace
