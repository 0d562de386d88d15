// What the start-up tests of the example model's services share: the arguments and environment
// of a lone auto-run master, its working folder, and a copy of the program beside a Services
// folder of the tests' choosing.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace VornTest {

inline std::vector<std::string> loneMaster(const std::string& program, const char* simulationMode = "1") {
  return {program, "0.00005", "1", "1", "0", "1", simulationMode, "127.0.0.1:0"};
}

inline std::map<std::string, std::string> autoRun(const char* stopTime = "0.01") {
  return {{"VoRnAuToRuN", "RECONNECT"}, {"DISPLAY_PRINTF", "ON"}, {"WATCHDOG", "OFF"}, {"MODEL_STOP_TIME", stopTime}};
}

inline std::string modelDir(const TempDir& dir) {
  EXPECT_EQ(symlink(VORN_TEST_QORLINK, dir.file("Qorlink").c_str()), 0);
  return dir.path();
}

// The example model's executable in folder (a hard link, or a copy across file systems) with
// a Services folder that holds only plugin (nothing for null), taken from the build's own.
inline std::string programWith(const TempDir& folder, const char* plugin) {
  namespace fs = std::filesystem;
  const fs::path built(TARN_1_SM_EXECUTABLE);
  const fs::path program = fs::path(folder.path()) / built.filename();
  std::error_code error;
  fs::create_hard_link(built, program, error);
  if (error) fs::copy_file(built, program, error);
  EXPECT_FALSE(error) << error.message();
  const fs::path services = fs::path(folder.path()) / "Services";
  fs::create_directory(services);
  fs::permissions(services, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  if (plugin != nullptr) {
    fs::copy_file(built.parent_path() / "Services" / plugin, services / plugin, error);
    EXPECT_FALSE(error) << error.message();
  }
  return program.string();
}

}  // namespace VornTest
