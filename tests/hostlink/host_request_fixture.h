// For tests of the execution loop: the host link of a process whose host is quiet. Requests
// arrive by no protocol (VornHostRequest_Handle answers 11, nothing queued) and messages for
// the host are released at once (protocol 2), both polled from the main loop; the target side
// brings the system-control memory and the client/server main memory with it.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"

namespace VornTest {

class QuietHostRequests {
 public:
  QuietHostRequests() {
    HostRequestSettings settings = {2, 0, 12, 1, 0, nullptr, 0};
    mResult = VornHostRequest_Init(&settings);
  }
  ~QuietHostRequests() { VornHostRequest_Close(); }
  QuietHostRequests(const QuietHostRequests&) = delete;
  QuietHostRequests& operator=(const QuietHostRequests&) = delete;
  int result() const { return mResult; }

 private:
  int mResult = -1;
};

class QuietTarget {
 public:
  QuietTarget() {
    static int instance = 0;
    const std::string name = "VN_TR_SYS_quiet" + std::to_string(++instance) + "_" + std::to_string(getpid());
    if (VornSystemCtrl_Init(name.c_str(), &mMemory, &mHandle, 1000) != 0) return;
    std::snprintf(mMemory->frameControl.path, sizeof mMemory->frameControl.path, "/dev/null");  // no log file
    TargetRequestSettings settings = {mMemory, nullptr, &mPort, nullptr, 2, 0, 0, 11, 1, 0, 1000, nullptr};
    mResult = VornTargetRequest_Init(&settings);
    if (mResult == 0) VornTargetRequest_FinishInit();
  }
  ~QuietTarget() {
    VornTargetRequest_Close();
    VornSystemCtrl_Stop(&mMemory, &mHandle);
  }
  QuietTarget(const QuietTarget&) = delete;
  QuietTarget& operator=(const QuietTarget&) = delete;
  int result() const { return mResult; }
  SysCtrlShm* memory() const { return mMemory; }

 private:
  SysCtrlShm* mMemory = nullptr;
  int mHandle = -1;
  uint16_t mPort = 0;
  int mResult = -1;
};

}  // namespace VornTest
