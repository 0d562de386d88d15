// The output of an ended child process: its collector may still be reading the last lines when
// wait() returns, so take the output once it has not grown for a while (bounded).
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace VornTest {

inline std::string settledOutput(ChildProcess& child) {
  using namespace std::chrono_literals;
  std::string output = child.output();
  for (int quiet = 0, round = 0; quiet < 3 && round < 100; ++round) {
    std::this_thread::sleep_for(20ms);
    std::string now = child.output();
    quiet = now == output ? quiet + 1 : 0;
    output = now;
  }
  return output;
}

}  // namespace VornTest
