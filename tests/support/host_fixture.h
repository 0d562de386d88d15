// What the end-to-end tests share on the host's side of a subsystem started by the launcher
// stand-in: the node registry the daemon would hold, the ports the launcher reports and a
// receiver of the system messages on the send port.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "tests/support/test_support.h"

namespace VornTest {

// A test whose subsystems need the daemon's node registry: created before each test, as the
// daemon does, and removed after it.
class DaemonRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A launcher still running when its test ends (a failed assertion) is asked to stop its
// subsystems first: killed outright, it would leave them running with their watchdogs.
struct StopLauncher {
  void operator()(ChildProcess* launcher) const;
};
using Launcher = std::unique_ptr<ChildProcess, StopLauncher>;

// A subsystem's process and ports, from the launcher's report of its message 24.
struct SubsystemPorts {
  int pid = 0;
  int request = 0;
  int send = 0;
};

// Waits for the report of subsystem node in the launcher's output: false when none comes in
// time or a port is 0.
bool waitForPorts(ChildProcess& launcher, int node, SubsystemPorts* out,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// What the host receives on the send port, decoded, on a thread of its own.
class HostReceiver {
 public:
  explicit HostReceiver(VornHostTool::SendLink& link);
  ~HostReceiver();
  HostReceiver(const HostReceiver&) = delete;
  HostReceiver& operator=(const HostReceiver&) = delete;

  // The first system message with command and origin (0 answer, -1 notification), after skip of
  // them; false when none comes in time.
  bool wait(int command, int origin, VornHostTool::SystemMessage* out = nullptr, int skip = 0,
            std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // Whether a system message with command and a text that holds fragment came within the time.
  bool heard(int command, const std::string& fragment, std::chrono::milliseconds timeout);
  // The same for the messages of the other kinds: the first of kind with command, after skip.
  bool waitMessage(int kind, int command, VornHostTool::Message* out = nullptr, int skip = 0,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15));
  size_t messageCount(int kind);

 private:
  void run();

  VornHostTool::SendLink& mLink;
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<VornHostTool::SystemMessage> mMessages;
  std::vector<VornHostTool::Message> mOthers;
  std::thread mThread;
};

}  // namespace VornTest
