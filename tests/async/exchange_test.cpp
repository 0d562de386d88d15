// The per-step exchanges against the asynchronous process running as a separate program.
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

#include "async/async_region.h"
#include "async/async_shm.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "tests/async/async_fixture.h"

using namespace AsyncRegion;
using Clock = std::chrono::steady_clock;

namespace {

class Exchange : public AsyncTest::AsyncFixture {
 protected:
  // Tells the process that the model stops and waits for its end.
  int stopProcess(AsyncCtrlBlock* c, VornTest::ChildProcess& child) {
    VornExecState = VORN_EXEC_STOP;
    AsyncShm_WriteState(c);
    AsyncShm_PostMainSend(c);
    return child.wait(std::chrono::seconds(5));
  }

  std::vector<std::string> linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : traceLines()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  bool waitForTrace(const std::string& prefix, size_t count) const {
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (linesStartingWith(prefix).size() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return linesStartingWith(prefix).size() >= count;
  }

  // Receive steps until the process's new-data flag shows, at most 3 s; the steps taken.
  int recvUntilNewData(AsyncTest::RecvBlock& r, double input) {
    auto deadline = Clock::now() + std::chrono::seconds(3);
    for (int steps = 1; Clock::now() < deadline; ++steps) {
      recvStep(r, input);
      if (r.outputs[1] == kNewData) return steps;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }
};

struct ExchangeCase {
  bool optimize;
  int sendMode;
};

std::string dataText(int step) {
  std::ostringstream text;
  for (int i = 0; i < 3; ++i) text << " " << step * 10 + i;
  return text.str();
}

TEST_F(Exchange, SendsAreTakenAcknowledgedAndEchoed) {
  const ExchangeCase cases[] = {{false, 0}, {false, 1}, {false, 2}, {true, 0}, {true, 1}, {true, 2}};
  int id = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.optimize ? "optimised" : "plain") + " mode " + std::to_string(k.sendMode));
    ++id;
    std::remove(tracePath().c_str());
    if (k.optimize) {
      setenv("ASYNC_SEND_OPTIMIZE", "1", 1);
    } else {
      unsetenv("ASYNC_SEND_OPTIMIZE");
    }
    VornExecState = VORN_EXEC_RUNNING;
    AsyncCtrlBlock* c = addController(id);
    AsyncTest::SendBlock& s = addSend(id, 1, 3, k.sendMode);
    AsyncTest::RecvBlock& r = addRecv(id, 1, 2);
    createAndAttach(c);
    auto child = startQorlink(c);

    // Steps 0, 15 and 20 send; 10 has a trigger of exactly 0.5 and does not.
    std::vector<int> sendSteps;
    for (int step = 0; step < 30; ++step) {
      double trigger = step == 0 || step == 20 ? 1.0 : step == 10 ? 0.5 : step == 15 ? 0.5000001 : 0.0;
      for (int i = 0; i < 3; ++i) s.data[static_cast<size_t>(i)] = step * 10 + i;
      auto before = Clock::now();
      sendStep(s, trigger);
      // A wait that ran out takes the whole bound; a loaded machine may hold a step up a while.
      EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(ASYNC_WAIT_TIMEOUT_MS));
      if (trigger > 0.5) sendSteps.push_back(step);
      if (k.sendMode == 1 && trigger > 0.5) {
        // Exact: the process took this very send before the step ended. The optimised send reads
        // the output before it sends, the plain one after the acknowledgement.
        EXPECT_EQ(s.output, static_cast<double>(sendSteps.size() - (k.optimize ? 1 : 0)));
        EXPECT_EQ(linesStartingWith("send 0 ").size(), sendSteps.size());
      }
      if (k.sendMode != 1 && trigger > 0.5) {
        // The step did not wait; the test does, so that each send is taken before the next.
        EXPECT_TRUE(waitForTrace("send 0 ", sendSteps.size()));
      }
    }
    ASSERT_EQ(sendSteps.size(), 3u);
    // The output follows the process's value at every step, without a send as well.
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (s.output != 3.0 && Clock::now() < deadline) {
      sendStep(s, 0.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(s.output, 3.0);

    std::vector<std::string> sends = linesStartingWith("send 0 ");
    ASSERT_EQ(sends.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sends[i], "send 0 " + std::to_string(i + 1) + dataText(sendSteps[i]));
    }
    // The process notes its acknowledgements after it posted them.
    auto acks = [&] {
      size_t total = 0;
      for (const auto& line : linesStartingWith("ack 0 ")) total += std::stoul(line.substr(6));
      return total;
    };
    const size_t expectedAcks = k.sendMode <= 1 ? 3u : 0u;
    for (auto until = Clock::now() + std::chrono::seconds(3); acks() < expectedAcks && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(acks(), expectedAcks);
    // Mode 0 has the last acknowledgement in hand for its next send; mode 1 took each one.
    if (k.sendMode <= 1) {
      EXPECT_EQ(VornSemGetValue(sem(s.record->area, kSendAckSem)), k.sendMode == 0 ? 1 : 0);
    }

    // The receive area: the echo of send area 0 and the count, the flag once, the input back.
    ASSERT_GT(recvUntilNewData(r, 42.5), 0);
    EXPECT_EQ(r.outputs[0], 3.0);
    EXPECT_EQ(r.values, (std::vector<double>{200.0, 201.0}));
    recvStep(r, 42.5);
    EXPECT_EQ(r.outputs[1], 0.0);
    EXPECT_EQ(load<double>(r.record->area, kRecvInputValue), 42.5);
    sendStep(s, 1.0);  // one more send so that the process reports the input it saw
    ASSERT_GT(recvUntilNewData(r, 42.5), 0);
    EXPECT_NE(linesStartingWith("recv 0 4 input 42.5").size(), 0u);

    EXPECT_EQ(stopProcess(c, *child), 0) << child->output();
    EXPECT_EQ(VornErrorStatus, 0);
    EXPECT_EQ(linesStartingWith("exit 0").size(), 1u);
  }
}

TEST_F(Exchange, SendModeTwoNeverWaitsForAProcessThatNeverAcknowledges) {
  AsyncCtrlBlock* c = addController(1);
  AsyncTest::SendBlock& s = addSend(1, 1, 3, 2);
  createAndAttach(c);
  auto child = startQorlink(c, "noack");
  auto before = Clock::now();
  for (int step = 0; step < 50; ++step) sendStep(s, 1.0);
  EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(ASYNC_WAIT_TIMEOUT_MS));  // not one wait
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_EQ(stopProcess(c, *child), 0);
}

struct HangCase {
  const char* mode;
  bool send;  // a mode 1 send step, else a receive step
};

TEST_F(Exchange, AHungProcessEndsTheStepWithError41WithinTheBound) {
  const HangCase cases[] = {{"noack", true}, {"stall", false}};
  int id = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.mode);
    ++id;
    VornErrorState_Reset();
    AsyncCtrlBlock* c = addController(id);
    AsyncTest::SendBlock& s = addSend(id, 1, 1, 1);
    AsyncTest::RecvBlock& r = addRecv(id, 1, 1);
    createAndAttach(c);
    auto child = startQorlink(c, k.mode);
    if (!k.send) {
      // The process holds the receive area's lock once it says so.
      auto deadline = Clock::now() + std::chrono::seconds(5);
      while (linesStartingWith("stall").empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_FALSE(linesStartingWith("stall").empty());
    }
    auto before = Clock::now();
    if (k.send) {
      sendStep(s, 1.0);
    } else {
      recvStep(r, 1.0);
    }
    auto waited = Clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(ASYNC_WAIT_TIMEOUT_MS - 100));
    EXPECT_LT(waited, std::chrono::milliseconds(ASYNC_WAIT_TIMEOUT_MS + 2000));
    EXPECT_EQ(VornErrorStatus, 41);
    EXPECT_STREQ(VornSourceError, k.send ? "sfun_send_async" : "sfun_recv_async");
    EXPECT_EQ(stopProcess(c, *child), 0);
  }
}

}  // namespace
