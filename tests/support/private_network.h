// A network of this test process alone (a new network namespace, as root): its loopback device
// up, with one more address on it that is not a loopback address, so that a peer the subsystem
// must refuse can be played without leaving the machine.
#pragma once

#include <cstdint>

namespace VornTest {

// False when the namespace or the address cannot be had (not root).
bool enterPrivateNetwork(const char* strangerAddress);
// The same network with its loopback device only, for tests that bind fixed ports: children
// started afterwards share it. False when it cannot be had (not root).
bool enterPrivateLoopback();
// A TCP connection to 127.0.0.1:port from localAddress; the socket or -1.
int connectFrom(const char* localAddress, uint16_t port);

}  // namespace VornTest
