// The launcher's control process served on a thread of the test, for tests that play or start
// the subsystems themselves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "node/launcher/control_server.h"

namespace VornTest {

class ServedControl {
 public:
  explicit ServedControl(std::vector<int> nodes) : mServer(std::move(nodes)) {
    EXPECT_EQ(mServer.listen("127.0.0.1:0"), 0);
    mThread = std::thread([this] {
      while (!mStop.load()) mServer.serveOnce(10);
    });
  }
  ~ServedControl() { stop(); }
  ServedControl(const ServedControl&) = delete;
  ServedControl& operator=(const ServedControl&) = delete;
  void stop() {
    mStop.store(true);
    if (mThread.joinable()) mThread.join();
  }
  const std::string& address() const { return mServer.address(); }
  VornLauncher::ControlServer& server() { return mServer; }  // after stop()

 private:
  VornLauncher::ControlServer mServer;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

}  // namespace VornTest
