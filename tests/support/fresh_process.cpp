/*
 * Runs a check with its googletest failures collected instead of reported, then turns them into
 * printed lines and an exit status.
 */
#include "tests/support/fresh_process.h"

#include <gtest/gtest-spi.h>

#include <cstdio>
#include <cstdlib>

namespace VornTest {

void exitWithFailuresOf(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    check();
  }
  int failed = 0;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    ++failed;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?", result.line_number(),
                 result.message());
  }
  // _Exit runs no atexit handlers or static destructors and may leave streams unflushed, so the
  // flush comes first.
  std::fflush(stderr);
  std::_Exit(failed == 0 ? 0 : 1);
}

}  // namespace VornTest
