// For tests of the execution loop: a host-request interface that receives nothing (protocol 2),
// polled from the main loop, so VornHostRequest_Handle answers 11 (nothing queued) as it does
// in a running process whose host is quiet.
#pragma once

#include "hostlink/host_request.h"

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

}  // namespace VornTest
