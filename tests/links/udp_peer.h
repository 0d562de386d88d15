// The peers of the UDP medium's tests: a raw UDP socket standing for another subsystem, and the
// control process's answers to the link layer's exchanges.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "links/commrt_udp.h"
#include "rtcore/control_messages.h"
#include "rtcore/control_process.h"
#include "os/vorn_comm.h"
#include "tests/links/link_pattern.h"
#include "tests/links/scripted_peer.h"

namespace VornTest {

using namespace std::chrono_literals;

// A UDP socket standing for a peer subsystem.
class RawPeer {
 public:
  // The port in local stays 0, so bind lets the system pick a free one and getsockname reads back
  // which. mPort is kept in host byte order, ready for nodeTable and for target, which converts it
  // itself.
  explicit RawPeer(const char* address = "127.0.0.2") {
    mSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(bind(mSocket, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(mSocket, reinterpret_cast<sockaddr*>(&local), &length);
    mPort = ntohs(local.sin_port);
  }
  ~RawPeer() { close(mSocket); }
  uint16_t port() const { return mPort; }

  void target(uint16_t port) {
    mTarget = {};
    mTarget.sin_family = AF_INET;
    mTarget.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &mTarget.sin_addr);
  }
  // A short or failed send is a fatal test failure, but ASSERT_EQ only returns from this function,
  // so the caller carries on.
  void sendRaw(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(sendto(mSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&mTarget), sizeof mTarget),
              static_cast<ssize_t>(bytes.size()));
  }
  // Builds a 16-byte header, the payload and three zero bytes after it, so 24 data bytes give a
  // 43-byte datagram. length is only what the header announces and dataBytes is what really
  // follows; passing different values makes a packet whose header disagrees with its content.
  static std::vector<uint8_t> packet(uint16_t node, uint16_t code, uint32_t number, uint32_t length, uint32_t dataBytes) {
    std::vector<uint8_t> bytes(16 + dataBytes + 3, 0);
    CommRtUdpHeader header = {0, node, code, 0, length, number};
    std::memcpy(bytes.data(), &header, sizeof header);
    // The pattern depends on the packet number and the sending node, so a receiver can tell a
    // stale or misplaced record from the expected one. Payloads under 8 bytes stay zero.
    if (dataBytes >= 8) LinkPattern_Fill(bytes.data() + 16, dataBytes, number, node);
    return bytes;
  }
  void sendData(uint32_t number, uint32_t dataBytes = 24, uint16_t node = 2) {
    sendRaw(packet(node, COMMRT_UDP_DATA, number, dataBytes, dataBytes));
  }
  // The next datagram within the wait, or nothing.
  std::vector<uint8_t> receive(std::chrono::milliseconds wait = 2000ms) {
    pollfd ready = {mSocket, POLLIN, 0};
    // A timeout and a poll error both give an empty vector and leave mFrom as it was, so callers
    // must check the size before they read a header.
    if (poll(&ready, 1, static_cast<int>(wait.count())) != 1) return {};
    std::vector<uint8_t> bytes(2048);
    sockaddr_in from = {};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(mSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    mFrom = from;
    // An empty datagram or a failed recvfrom also ends up as an empty vector, the same as a
    // timeout.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
  }
  const sockaddr_in& lastFrom() const { return mFrom; }

 private:
  int mSocket = -1;
  uint16_t mPort = 0;
  sockaddr_in mTarget = {};
  sockaddr_in mFrom = {};
};

// Too few bytes give an all-zero header instead of a read past the end. The copy also avoids any
// alignment demand on the buffer.
inline CommRtUdpHeader headerOf(const std::vector<uint8_t>& bytes) {
  CommRtUdpHeader header = {};
  if (bytes.size() >= sizeof header) std::memcpy(&header, bytes.data(), sizeof header);
  return header;
}

// The control process of the set-up: answers the link layer's three exchanges.
class ControlAnswers {
 public:
  // The script runs on the peer's side of the connection: three times it reads a 13-byte request
  // and sends back an answer with no payload. A short read ends it early, so a set-up that stops
  // halfway does not leave it waiting for the rest.
  ControlAnswers()
      : mPeer([](int socket) {
          for (int exchange = 0; exchange < 3; ++exchange) {
            if (VornTest::readBytes(socket, 13).size() != 13) return;
            VornTest::sendBytes(socket, VornTest::answer(CTRL_MSG_EXTRA_ANSWER, {}));
          }
        }) {
    // The global tmpCtrlSock is set here, so this object has to exist before CommRtInit is called
    // and stay alive until it returns.
    tmpCtrlSock = VornInitializeSend(mPeer.address().c_str(), 5);
  }
  ~ControlAnswers() {
    // Closing comes before the join: a script still waiting for a request then sees the connection
    // end and returns, whereas joining first could wait for ever.
    if (tmpCtrlSock > 0) close(tmpCtrlSock);  // a set-up that failed early made no exchange
    tmpCtrlSock = 0;
    mPeer.join();
  }

 private:
  VornTest::ScriptedPeer mPeer;
};

// Eleven 16-bit words in host order, 22 bytes: the number of entries, then five words for each
// node, its number, its port and three zeros. Node 1 is the side under test and node 2 the peer.
inline std::vector<uint8_t> nodeTable(uint16_t ownPort, uint16_t peerPort) {
  std::vector<uint8_t> table(2 + 20, 0);
  const uint16_t entries[] = {2, 1, ownPort, 0, 0, 0, 2, peerPort, 0, 0, 0};
  std::memcpy(table.data(), entries, sizeof entries);
  return table;
}

}  // namespace VornTest
