/*
 * Gives tests names and directories that do not collide: in process 4711, prefix "q_" yields
 * "q_4711_0", then "q_4711_1".
 */
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace VornTest {

std::string uniqueName(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  return prefix + std::to_string(getpid()) + "_" + std::to_string(counter.fetch_add(1));
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn_test_XXXXXX").string();
  // mkdtemp overwrites the X's in place, hence the writable buffer.
  char* made = mkdtemp(pattern.data());
  mPath = made != nullptr ? made : "";
}

TempDir::~TempDir() {
  // An empty path means creation failed, so there is nothing to remove.
  if (mPath.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(mPath, ignored);
}

}  // namespace VornTest
