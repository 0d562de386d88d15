/*
 * Sends numbered UDP packets between two loopback sockets through the proxy and compares the
 * numbers that arrive with the verdicts and fault rates set. An Endpoint binds an address of its
 * own; addNode() takes that address and port and returns the proxy's port for the node, to which
 * the other side then sends. Nodes and filter are set up before start(), and receive() collects
 * what came through.
 */
#include "node/launcher/udp_proxy.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "links/commrt_udp.h"

namespace {

using VornLauncher::UdpFaults;
using VornLauncher::UdpProxy;
using VornLauncher::UdpVerdict;

// A subsystem's UDP socket at an address of its own.
struct Endpoint {
  int socket = -1;
  uint16_t port = 0;
  explicit Endpoint(const char* address) {
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    EXPECT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    // The port was left 0, so bind picked a free one; reading it back gives the value addNode()
    // needs.
    socklen_t length = sizeof local;
    getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length);
    port = ntohs(local.sin_port);
  }
  ~Endpoint() { close(socket); }
  void send(const char* address, uint16_t to, uint16_t node, uint32_t number) {
    CommRtUdpHeader header = {0, node, COMMRT_UDP_DATA, 0, 4, number};
    // 16 header bytes, the number again as 4 bytes of payload, and 3 bytes left zero, 23 in all.
    // The offset 16 relies on the header having exactly that size.
    uint8_t packet[16 + 4 + 3] = {};
    std::memcpy(packet, &header, sizeof header);
    std::memcpy(packet + 16, &number, 4);
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(to);
    inet_pton(AF_INET, address, &target.sin_addr);
    // A failed ASSERT returns from send() only; the calling test goes on.
    ASSERT_EQ(sendto(socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
              static_cast<ssize_t>(sizeof packet));
  }
  // The numbers that arrive until none has come for waitMs (or until count have come, then
  // waitMs more for any surplus), and where the last came from.
  std::vector<uint32_t> receive(int waitMs, sockaddr_in* from = nullptr, size_t count = 0) {
    std::vector<uint32_t> numbers;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      // With count 5 and three numbers in, a quiet 100 ms poll is retried, for at most 10 s in
      // all. Once five are in, the first quiet waitMs ends the call, so a surplus packet is still
      // caught. With count 0 only waitMs applies.
      const bool waitingForMore = numbers.size() < count && std::chrono::steady_clock::now() < deadline;
      pollfd ready = {socket, POLLIN, 0};
      if (poll(&ready, 1, waitingForMore ? 100 : waitMs) != 1) {
        if (waitingForMore) continue;
        return numbers;
      }
      uint8_t packet[64];
      sockaddr_in source = {};
      socklen_t length = sizeof source;
      const ssize_t n = recvfrom(socket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&source), &length);
      // Anything shorter than a header carries no number and is skipped.
      if (n < 16) continue;
      CommRtUdpHeader header;
      std::memcpy(&header, packet, sizeof header);
      numbers.push_back(header.number);
      if (from != nullptr) *from = source;
    }
  }
};

TEST(UdpProxy, RelaysSoThatPacketsSeemToComeFromTheSendersPublishedPort) {
  Endpoint one("127.0.0.1");
  Endpoint two("127.0.0.2");
  UdpProxy proxy(UdpFaults{});
  const uint16_t proxyOne = proxy.addNode(1, "127.0.0.1", one.port);
  const uint16_t proxyTwo = proxy.addNode(2, "127.0.0.2", two.port);
  ASSERT_NE(proxyOne, 0);
  ASSERT_NE(proxyTwo, 0);
  ASSERT_EQ(proxy.start(), 0);
  one.send("127.0.0.2", proxyTwo, 1, 42);
  sockaddr_in from = {};
  EXPECT_EQ(two.receive(500, &from, 1), (std::vector<uint32_t>{42}));
  EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  // The source is node 1's address with the proxy's port for it, not one.port, so an answer to the
  // source passes through the proxy again.
  EXPECT_EQ(ntohs(from.sin_port), proxyOne);
  two.send("127.0.0.1", proxyOne, 2, 43);
  EXPECT_EQ(one.receive(500, &from, 1), (std::vector<uint32_t>{43}));
  EXPECT_EQ(ntohs(from.sin_port), proxyTwo);
  proxy.stop();
  EXPECT_EQ(proxy.counts().forwarded, 2u);
}

TEST(UdpProxy, AFilterDropsDuplicatesAndReordersExactPackets) {
  Endpoint one("127.0.0.1");
  Endpoint two("127.0.0.2");
  UdpFaults faults;
  faults.holdMs = 60000;  // the held packet waits for the one that overtakes it, however late
  UdpProxy proxy(faults);
  proxy.addNode(1, "127.0.0.1", one.port);
  const uint16_t proxyTwo = proxy.addNode(2, "127.0.0.2", two.port);
  proxy.setFilter([](int, int, uint16_t, uint32_t number) {
    switch (number) {
      case 2: return UdpVerdict::kDrop;
      case 3: return UdpVerdict::kDuplicate;
      case 4: return UdpVerdict::kHold;
      default: return UdpVerdict::kForward;
    }
  });
  proxy.start();
  for (uint32_t number = 1; number <= 5; ++number) {
    one.send("127.0.0.2", proxyTwo, 1, number);
    usleep(2000);
  }
  // 1 passes, 2 is dropped, 3 comes twice, and 4 is held until 5 has overtaken it.
  EXPECT_EQ(two.receive(300, nullptr, 5), (std::vector<uint32_t>{1, 3, 3, 5, 4}));
}

TEST(UdpProxy, RandomLossFollowsItsRateAndSeed) {
  Endpoint one("127.0.0.1");
  Endpoint two("127.0.0.2");
  UdpFaults faults;
  faults.loss = 0.2;
  // A fixed seed, so that runs draw the same losses.
  faults.seed = 99;
  UdpProxy proxy(faults);
  proxy.addNode(1, "127.0.0.1", one.port);
  const uint16_t proxyTwo = proxy.addNode(2, "127.0.0.2", two.port);
  proxy.start();
  std::vector<uint32_t> arrived;
  for (uint32_t number = 1; number <= 1000; ++number) {
    one.send("127.0.0.2", proxyTwo, 1, number);
    if (number % 50 == 0) {
      // Paced by the proxy, so that no socket buffer overflows while it waits for a processor.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // A packet is either forwarded or dropped, so after the 50th send the sum must reach 50
      // before the next batch starts.
      while (proxy.counts().forwarded + proxy.counts().dropped < number && std::chrono::steady_clock::now() < deadline) {
        usleep(1000);
      }
      const size_t forwarded = proxy.counts().forwarded;
      // Asks for just the packets forwarded but not yet collected: with 41 forwarded and none
      // collected, 41.
      const std::vector<uint32_t> some = two.receive(10, nullptr, forwarded - arrived.size());
      arrived.insert(arrived.end(), some.begin(), some.end());
    }
  }
  proxy.stop();
  // Every packet is accounted for: none lost outside the proxy and none delivered twice.
  EXPECT_EQ(arrived.size() + proxy.counts().dropped, 1000u);
  // About 200 of 1000 drops are expected with a standard deviation near 13, so the limits lie some
  // six deviations away on either side.
  EXPECT_GT(proxy.counts().dropped, 120u);
  EXPECT_LT(proxy.counts().dropped, 280u);
}

}  // namespace
