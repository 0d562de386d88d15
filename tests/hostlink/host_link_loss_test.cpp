// A host that leaves: the receive side asks the send thread to drop the send connection, and the
// send thread, asleep on its doorbell, must act at once rather than at the end of its sleep (a
// next host connecting in between would otherwise find the old send connection still standing).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hostlink/host_tcp.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_comm.h"
#include "tests/hostlink/target_link_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

bool sendConnectedBecomes(uint8_t value, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (pSendRecvConn->sendConnected.load(std::memory_order_acquire) != value) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(HostLinkLoss, ALostHostsSendConnectionIsDroppedBeforeTheSendThreadsSleepEnds) {
  VornTest::InProcessTarget target;
  target.start();
  ASSERT_NE(pSendRecvConn, nullptr);
  ASSERT_TRUE(sendConnectedBecomes(1, std::chrono::seconds(5)));
  // The send thread goes to sleep for a whole wait slice right after it carried this message out.
  ASSERT_EQ(VornSendPathNotification("/host/link/loss"), 0);
  ASSERT_TRUE(target.heard(VORN_SYSMSG_PATH, "/host/link/loss"));
  const auto left = Clock::now();
  target.requests.close();
  ASSERT_TRUE(sendConnectedBecomes(0, std::chrono::seconds(5)));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - left);
  EXPECT_LT(took.count(), VORN_HOST_WAIT_SLICE_MS / 2) << "the send connection waited for the thread's sleep to end";
}

}  // namespace
