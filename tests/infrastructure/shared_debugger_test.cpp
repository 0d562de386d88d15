// The shared debugger against the debugging peer (helper "debug-peer") on 2125, in a network of
// the test process's own.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "infrastructure/debugger/SharedDebugger.h"
#include "tests/infrastructure/fixed_ports.h"
#include "tests/infrastructure/manual_clock.h"

namespace {

using Debugger::InternalSharedDebugger;
using namespace std::chrono_literals;

int countLines(const std::string& text, const std::string& line) {
  int count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

class SharedDebuggerTest : public VornTest::FixedPortsTest {
 protected:
  std::unique_ptr<VornTest::ChildProcess> startPeer() { return startHelper({"debug-peer"}, "port 2125\n"); }
};

TEST_F(SharedDebuggerTest, PublishedValuesAndFlagsAreFound) {
  auto peer = startPeer();
  ASSERT_TRUE(peer);
  InternalSharedDebugger debugger;
  ASSERT_TRUE(debugger.isConnected());
  debugger.shareValue("flag", "");
  debugger.shareValue("key", "a value with \"quotes\"\nand a second line");
  String value("before");
  EXPECT_EQ(debugger.getSharedValue("flag", value, 0), STATUS_SUCCESS);
  EXPECT_STREQ(value.get(), "");
  EXPECT_EQ(debugger.getSharedValue("key", value, 1000), STATUS_SUCCESS);
  EXPECT_STREQ(value.get(), "a value with \"quotes\"\nand a second line");
  // A second publication replaces the first.
  debugger.shareValue("key", "second");
  EXPECT_EQ(debugger.getSharedValue("key", value, 0), STATUS_SUCCESS);
  EXPECT_STREQ(value.get(), "second");
}

TEST_F(SharedDebuggerTest, WaitsPollOnTheClockUntilTheTimeOut) {
  auto peer = startPeer();
  ASSERT_TRUE(peer);
  InternalSharedDebugger debugger;
  ASSERT_TRUE(debugger.isConnected());
  VornTest::ManualClock clock;
  String value("unchanged");
  // Time-out 0: one call, no pause.
  EXPECT_EQ(debugger.getSharedValue("absent0", value, 0), STATUS_FAILURE);
  EXPECT_EQ(clock.sleeps(), 0);
  // 300 ms: calls at 0, 100, 200 and 300 ms, three pauses between them.
  EXPECT_EQ(debugger.getSharedValue("absent300", value, 300), STATUS_FAILURE);
  EXPECT_EQ(clock.sleeps(), 3);
  EXPECT_STREQ(value.get(), "unchanged");
  // The peer's lines reach the test's reader some time after the calls were answered: wait for
  // the fourth before counting.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (countLines(peer->output(), "getValue absent300 found 0\n") < 4 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const std::string calls = peer->output();
  EXPECT_EQ(countLines(calls, "getValue absent0 found 0\n"), 1);
  EXPECT_EQ(countLines(calls, "getValue absent300 found 0\n"), 4);
}

TEST_F(SharedDebuggerTest, ANegativeTimeOutWaitsUntilPublishedOrACallFails) {
  auto peer = startPeer();
  ASSERT_TRUE(peer);
  InternalSharedDebugger waiter;
  InternalSharedDebugger publisher;
  ASSERT_TRUE(waiter.isConnected() && publisher.isConnected());
  VornTest::ManualClock clock;  // pauses return at once: the wait spins on the peer until found
  auto found = std::async(std::launch::async, [&] {
    String value;
    const Status status = waiter.getSharedValue("late", value, -1);
    return std::make_pair(status, std::string(value.get()));
  });
  // Far past any unsigned reading of -1 as a small number of milliseconds.
  ASSERT_TRUE(peer->waitForOutput("getValue late found 0\n", 20s));
  clock.advance(100000);
  EXPECT_EQ(found.wait_for(200ms), std::future_status::timeout);
  publisher.shareValue("late", "now");
  ASSERT_EQ(found.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(found.get(), std::make_pair(Status(STATUS_SUCCESS), std::string("now")));

  auto never = std::async(std::launch::async, [&] {
    String value("kept");
    const Status status = waiter.getSharedValue("never", value, -1);
    return std::make_pair(status, std::string(value.get()));
  });
  ASSERT_TRUE(peer->waitForOutput("getValue never found 0\n", 20s));
  peer->kill();
  peer->wait(10s);
  ASSERT_EQ(never.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(never.get(), std::make_pair(Status(STATUS_FAILURE), std::string("kept")));
}

TEST_F(SharedDebuggerTest, WithoutAPeerTheAttemptsAreSpentAndEverythingIsSkipped) {
  VornTest::ManualClock clock;
  InternalSharedDebugger debugger;
  EXPECT_FALSE(debugger.isConnected());
  EXPECT_EQ(clock.sleeps(), InternalSharedDebugger::kConnectAttempts);
  debugger.shareValue("name", "value");
  String value("unchanged");
  EXPECT_EQ(debugger.getSharedValue("name", value, -1), STATUS_FAILURE);
  EXPECT_STREQ(value.get(), "unchanged");
  EXPECT_EQ(clock.sleeps(), InternalSharedDebugger::kConnectAttempts);
}

// The process's instance is made once by its first callers (two threads here), without a peer;
// a peer that comes up afterwards is not found by that process.
TEST_F(SharedDebuggerTest, TheFirstCallDecidesForTheWholeProcess) {
  auto lone = std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "lone-debugger"},
                                                       std::map<std::string, std::string>{}, "", true);
  ASSERT_TRUE(lone->waitForMatch("attempts (\\d+)\n", 30s)) << lone->output();
  auto peer = startPeer();
  ASSERT_TRUE(peer);
  std::vector<std::string> groups;
  ASSERT_TRUE(lone->waitForMatch("attempts (\\d+)\n", 1s, &groups));
  EXPECT_EQ(groups[0], std::to_string(InternalSharedDebugger::kConnectAttempts));
  lone->closeInput();
  ASSERT_TRUE(lone->waitForMatch("after wait (-?\\d+) get (-?\\d+) value (\\w+) pauses (\\d+)\n", 30s, &groups)) << lone->output();
  EXPECT_EQ(groups[0], "-1");
  EXPECT_EQ(groups[1], "-1");
  EXPECT_EQ(groups[2], "unchanged");
  EXPECT_EQ(groups[3], "0");
  EXPECT_EQ(lone->wait(10s), 0);
  EXPECT_EQ(countLines(peer->output(), "Value"), 0);  // nothing reached the late peer
}

}  // namespace
