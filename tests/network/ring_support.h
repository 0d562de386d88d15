// Helpers of the ring tests: the ring peer process and what a ring leaves in /dev/shm.
#pragma once

#include <string>
#include <vector>

#include "platform/base/Guid.h"
#include "tests/support/test_support.h"

namespace VornTest {

// The names in /dev/shm of the ring of guid (its segment and its two events).
inline std::vector<std::string> ringLeftovers(const Guid& guid) { return shmNamesContaining(guid.uuid.get()); }

// The ring peer (tests/network/ring_peer.cpp) run with arguments.
inline ChildProcess* startRingPeer(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{VORN_RING_PEER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return new ChildProcess(argv);
}

}  // namespace VornTest
