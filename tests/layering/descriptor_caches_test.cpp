// No non-test code keeps a type's descriptor in a plain static pointer that it fills after the
// first lookup: a second thread would find the pointer set while the descriptor is still being
// described. Such caches go through a DescriptorSlot (framework/reflection/DescriptorSlot.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/layering/layering_check.h"

namespace fs = std::filesystem;

namespace {

// "static Descriptor* cache = nullptr;", "static const Descriptor* d;" and the like: a pointer
// that starts empty and is assigned later. A static initialised by its definition is made once
// by the language and is not matched.
const std::regex kPlainCache(R"(\bstatic\s+(?:const\s+)?Descriptor\s*\*\s*(?:const\s+)?\w+\s*(?:=\s*(?:nullptr|NULL|0)\s*)?;)");

std::vector<std::string> plainCaches(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (std::regex_search(line, kPlainCache)) lines.push_back(std::to_string(number) + ": " + line);
  }
  return lines;
}

TEST(DescriptorCaches, ThePatternFindsPlainCachesAndLeavesSlotsAndInitialisedStatics) {
  EXPECT_EQ(plainCaches("    static Descriptor* cache = nullptr;\n").size(), 1u);
  EXPECT_EQ(plainCaches("  static const Descriptor* cache = nullptr;  \\\n").size(), 1u);
  EXPECT_EQ(plainCaches("static const Descriptor *d;\n").size(), 1u);
  EXPECT_TRUE(plainCaches("  constinit static DescriptorsInternal::DescriptorSlot slot;\n").empty());
  EXPECT_TRUE(plainCaches("  static const Descriptor* descriptor = new ShelfDescriptor();\n").empty());
  EXPECT_TRUE(plainCaches("  static const Descriptor* getClassDescriptor();\n").empty());
}

TEST(DescriptorCaches, NoSourceOfTheTreeKeepsADescriptorInAPlainStaticPointer) {
  std::vector<std::string> problems;
  VornLayering::Table table =
      VornLayering::Table::read(std::string(VORN_TEST_SOURCE_DIR) + "/scripts/layering.txt", VORN_TEST_SOURCE_DIR, &problems);
  ASSERT_TRUE(problems.empty());
  const fs::path root(VORN_TEST_SOURCE_DIR);
  std::error_code error;
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      const bool buildTree = fs::exists(it->path() / "CMakeCache.txt");
      if (it->path().filename().string()[0] == '.' || buildTree || table.isOutside(relative)) it.disable_recursion_pending();
      continue;
    }
    const std::string extension = it->path().extension().string();
    if (extension != ".h" && extension != ".cpp") continue;
    ++files;
    std::ifstream in(it->path());
    std::ostringstream text;
    text << in.rdbuf();
    for (const std::string& line : plainCaches(text.str())) problems.push_back(relative + ":" + line);
  }
  EXPECT_GT(files, 100);
  std::string report;
  for (const std::string& problem : problems) report += problem + "\n";
  EXPECT_TRUE(problems.empty()) << report;
}

}  // namespace
