/*
 * Lists the entry names of /dev/shm that pass a test; the two public functions differ only in the
 * predicate they hand to the shared directory walk.
 */
#include <filesystem>
#include <functional>
#include <regex>

#include "tests/support/test_support.h"

namespace VornTest {
namespace {

std::vector<std::string> shmNamesWhere(const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
    const std::string name = entry.path().filename().string();
    if (wanted(name)) names.push_back(name);
  }
  return names;
}

}  // namespace

std::vector<std::string> shmNamesContaining(const std::string& fragment) {
  return shmNamesWhere([&](const std::string& name) { return name.find(fragment) != std::string::npos; });
}

std::vector<std::string> shmNamesMatching(const std::string& pattern) {
  const std::regex expression(pattern);
  // Searches anywhere in the name: "a[0-9]" finds "xa7y"; anchor with ^ and $ to match it whole.
  return shmNamesWhere([&](const std::string& name) { return std::regex_search(name, expression); });
}

}  // namespace VornTest
