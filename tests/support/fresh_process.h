// Checks of what a process holds before anything has asked for it (a class that has not
// described itself yet, an empty registry, counters at their start). The check runs in a fresh
// process of this test program, started again for this one test, so it sees the program's start
// whatever ran before it here, and what it registers or replaces stays in that process.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace VornTest {

// Runs check with the expectations it fails gathered, prints each to standard error (which the
// test shows when the fresh process fails) and ends the process: status 0 when none failed.
[[noreturn]] void exitWithFailuresOf(const std::function<void()>& check);

}  // namespace VornTest

// Runs check (any callable) in a fresh process of this program; a failed expectation there fails
// the test here. The fresh process runs this test alone up to the check, so a check may use the
// test's fixture. The death-test style is the re-executing one for this check only, as a
// forked process would inherit what the earlier tests left.
#define VORN_EXPECT_IN_FRESH_PROCESS(...)                                                           \
  do {                                                                                              \
    const std::function<void()> vornFreshCheck = __VA_ARGS__;                                       \
    const std::string vornStyle = GTEST_FLAG_GET(death_test_style);                                 \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                 \
    EXPECT_EXIT(::VornTest::exitWithFailuresOf(vornFreshCheck), ::testing::ExitedWithCode(0), ".*"); \
    GTEST_FLAG_SET(death_test_style, vornStyle);                                                    \
  } while (0)
