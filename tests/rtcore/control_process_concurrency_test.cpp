// The port words are written by the host-link threads while SendPidPorts polls them.
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "tests/links/scripted_peer.h"

namespace {

using namespace std::chrono_literals;
using namespace VornTest;

using ControlSocket = ControlSocketTest;

// The two ports appear at about 50 ms and 120 ms, so finding the first is not enough: polling has
// to go on until both are nonzero.
TEST_F(ControlSocket, PortsPublishedLaterByOtherThreadsAreWaitedFor) {
  std::vector<uint8_t> received;
  ScriptedPeer peer([&](int socket) { received = readBytes(socket, 25); });
  uint16_t hostPort = 0;
  uint16_t targetPort = 0;
  std::thread receiver([&] {
    std::this_thread::sleep_for(50ms);
    // Atomic because SendPidPorts polls this word meanwhile; a plain write would be a data race.
    __atomic_store_n(&hostPort, 40011, __ATOMIC_RELEASE);
  });
  std::thread sender([&] {
    std::this_thread::sleep_for(120ms);
    __atomic_store_n(&targetPort, 40012, __ATOMIC_RELEASE);
  });
  EXPECT_GT(SendPidPorts(1, 0, 0, &hostPort, &targetPort, peer.address().c_str()), 0);
  receiver.join();
  sender.join();
  // The peer's script fills received, so it must have ended before the bytes are checked.
  peer.join();
  ASSERT_EQ(received.size(), 25u);
  EXPECT_EQ(at<uint16_t>(received, 21), 40011);
  EXPECT_EQ(at<uint16_t>(received, 23), 40012);
}

}  // namespace
