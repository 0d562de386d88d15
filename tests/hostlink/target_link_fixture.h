// The target's host link in this process, for tests of host services that write local files:
// the system-control memory, the request side, the target-request layer (host sends on their
// thread, files from the main loop) with a host connected to both ports, a scratch working
// directory that is also the real-time memory's model directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace VornTest {

class InProcessTarget {
 public:
  InProcessTarget() {
    if (getcwd(mOldDirectory, sizeof mOldDirectory) == nullptr) mOldDirectory[0] = '\0';
    EXPECT_EQ(chdir(mDir.path().c_str()), 0);
    mRt = std::make_unique<RtShMem>();
    std::snprintf(mRt->workingDir, sizeof mRt->workingDir, "%s", mDir.path().c_str());
    mSavedRt = memRT;
    memRT = mRt.get();
  }
  ~InProcessTarget() {
    VornTargetRequest_Close();  // the host still acknowledges what the close sends
    host.reset();
    mSends.close();
    requests.close();
    VornHostRequest_Close();
    if (mSys != nullptr) VornSystemCtrl_Stop(&mSys, &mSysHandle);
    memRT = mSavedRt;
    EXPECT_EQ(chdir(mOldDirectory), 0);
  }
  InProcessTarget(const InProcessTarget&) = delete;
  InProcessTarget& operator=(const InProcessTarget&) = delete;

  // Starts the link and connects the host. The target-request layer brings its own client/server
  // memory: register the clients after this.
  void start() {
    const std::string name = "VN_TR_SYS_" + uniqueName("inproc") + "_" + std::to_string(getpid());
    ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &mSys, &mSysHandle, 1000), 0);
    HostRequestSettings request = {1, 1, 12, 0, 0, &mLoopStarted, 1000};
    ASSERT_EQ(VornHostRequest_Init(&request), 0);
    uint16_t sendPort = 0;
    TargetRequestSettings target = {mSys, nullptr, &sendPort, nullptr, 1, 1, 0, 11, 0, 0, 1000, nullptr};
    ASSERT_EQ(VornTargetRequest_Init(&target), 0);
    ASSERT_TRUE(requests.connect("127.0.0.1", VornGetHostRequestPort(), 3000));
    ASSERT_EQ(VornHostRequest_FinishInit(), 1);
    ASSERT_TRUE(mSends.connect("127.0.0.1", sendPort, 3000));
    host = std::make_unique<HostReceiver>(mSends);
    ASSERT_EQ(VornTargetRequest_FinishInit(), 1);
  }

  // Runs the target requests until the host has the notification count times.
  bool notified(int command, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      VornTargetRequest_Handle(-1, nullptr);
      VornHostTool::SystemMessage message;
      if (host->wait(command, -1, &message, count - 1, std::chrono::milliseconds(1))) return true;
    }
    return false;
  }
  // Runs the target requests until the host has a system message of command whose text holds
  // fragment (within 5 s, or the time given).
  bool heard(int command, const std::string& fragment, std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      VornTargetRequest_Handle(-1, nullptr);
      if (host->heard(command, fragment, std::chrono::milliseconds(1))) return true;
    }
    return false;
  }
  // Runs the target requests until the host has the skip + 1-th message of kind and command.
  bool received(int kind, int command, VornHostTool::Message* out = nullptr, int skip = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      VornTargetRequest_Handle(-1, nullptr);
      if (host->waitMessage(kind, command, out, skip, std::chrono::milliseconds(1))) return true;
    }
    return false;
  }

  std::string file(const std::string& name) const { return mDir.file(name); }
  RtShMem* rt() { return mRt.get(); }

  VornHostTool::RequestLink requests;
  std::unique_ptr<HostReceiver> host;

 private:
  TempDir mDir;
  char mOldDirectory[4096] = "";
  std::unique_ptr<RtShMem> mRt;
  RtShMem* mSavedRt = nullptr;
  SysCtrlShm* mSys = nullptr;
  int mSysHandle = -1;
  uint8_t mLoopStarted = 0;
  VornHostTool::SendLink mSends;
};

}  // namespace VornTest
