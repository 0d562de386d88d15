#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PeerRule.h"
#include "platform/base/Socket.h"
#include "tests/support/private_network.h"
#include "tests/support/test_support.h"

namespace {

TEST(Peers, LoopbackLauncherAndListedAddressesAreAllowed) {
  unsetenv("VORN_ALLOWED_PEERS");
  VornPeer_SetLauncherAddress("10.1.2.3:5000");
  EXPECT_TRUE(VornPeer_IsAllowed(inet_addr("127.0.0.1")));
  EXPECT_TRUE(VornPeer_IsAllowed(inet_addr("127.0.0.2")));
  EXPECT_TRUE(VornPeer_IsAllowed(inet_addr("10.1.2.3")));
  EXPECT_FALSE(VornPeer_IsAllowed(inet_addr("10.1.2.4")));
  setenv("VORN_ALLOWED_PEERS", "192.168.0.7, 10.1.2.4", 1);
  EXPECT_TRUE(VornPeer_IsAllowed(inet_addr("10.1.2.4")));
  EXPECT_TRUE(VornPeer_IsAllowed(inet_addr("192.168.0.7")));
  EXPECT_FALSE(VornPeer_IsAllowed(inet_addr("192.168.0.8")));
  setenv("VORN_ALLOWED_PEERS", "*", 1);
  EXPECT_TRUE(VornPeer_IsAllowed(inet_addr("8.8.8.8")));
  unsetenv("VORN_ALLOWED_PEERS");
  VornPeer_SetLauncherAddress("");
}

TEST(Peers, AddressesSplitAtTheirColonAndLongHostsAreCut) {
  struct Case {
    const char* address;
    bool split;
    std::string host;
    std::string port;
  };
  for (const Case& c : {Case{"rt1:5000", true, "rt1", "5000"}, Case{":5000", true, "", "5000"},
                        Case{"rt1:", true, "rt1", ""}, Case{"rt1", false, "", ""},
                        Case{"abcdefghij:7", true, "abcdefg", "7"}}) {
    char host[8] = "";
    const char* port = nullptr;
    ASSERT_EQ(VornAddress_Split(c.address, host, sizeof host, &port), c.split) << c.address;
    if (!c.split) continue;
    EXPECT_EQ(host, c.host) << c.address;
    EXPECT_EQ(port, c.port) << c.address;
  }
  const char* port = nullptr;
  char host[8];
  EXPECT_FALSE(VornAddress_Split(nullptr, host, sizeof host, &port));
  in_addr resolved{};
  ASSERT_TRUE(VornAddress_Resolve("127.0.0.1", &resolved));
  EXPECT_EQ(resolved.s_addr, inet_addr("127.0.0.1"));
  ASSERT_TRUE(VornAddress_Resolve("localhost", &resolved));  // from the hosts file
  EXPECT_EQ(ntohl(resolved.s_addr) >> 24, 127u);
}

// A process of this machine that connects to one of the machine's own addresses (as a subsystem
// does to the master root, which names itself by its first public address) comes from that
// address and is allowed; the same address reaching loopback is a stranger played by the tests.
TEST(Peers, AConnectionFromAnAddressToItselfIsOfThisMachine) {
  unsetenv("VORN_ALLOWED_PEERS");
  VornPeer_SetLauncherAddress("");
  const char* own = "192.0.2.77";
  if (!VornTest::enterPrivateNetwork(own)) GTEST_SKIP() << "needs a network namespace of its own (root)";
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof any;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const uint16_t port = ntohs(any.sin_port);

  auto acceptOne = [&](int client, uint32_t* peer) {
    EXPECT_GE(client, 0);
    const int accepted = accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    const int allowed = VornPeer_IsAllowedSocket(accepted, peer);
    close(accepted);
    close(client);
    return allowed;
  };

  // From the own address to itself.
  const int self = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  inet_pton(AF_INET, own, &target.sin_addr);
  ASSERT_EQ(connect(self, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
  uint32_t peer = 0;
  EXPECT_EQ(acceptOne(self, &peer), 1);
  EXPECT_EQ(peer, inet_addr(own));

  // From the same address to loopback: not this rule's case, and not listed.
  EXPECT_EQ(acceptOne(VornTest::connectFrom(own, port), &peer), 0);
  EXPECT_EQ(peer, inet_addr(own));
  // Loopback to loopback, as ever.
  EXPECT_EQ(acceptOne(VornTest::connectFrom("127.0.0.1", port), nullptr), 1);
  EXPECT_EQ(VornPeer_IsAllowedSocket(-1, &peer), 0);
  EXPECT_EQ(peer, 0u);
  close(listener);
}

// A peer that connects in a loop is logged once a second, the next line counting the others.
TEST(Peers, RefusalsAreLoggedOnceASecondWithTheCountHeldBack) {
  constexpr uint64_t kSecond = 1000000000ull;
  struct Step {
    uint64_t at;
    bool logged;
    uint32_t heldBack;  // when logged
  };
  const Step steps[] = {
      {5, true, 0},  // the first at once
      {6, false, 0},
      {5 + kSecond - 1, false, 0},
      {5 + kSecond, true, 2},  // a second after the last line, with the two in between
      {5 + kSecond + 1, false, 0},
      {100 * kSecond, true, 1},
      {100 * kSecond + 1, false, 0},
  };
  VornLogGate gate;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    uint32_t heldBack = 77;
    EXPECT_EQ(VornLogGate_DueAt(&gate, step.at, &heldBack), step.logged);
    if (step.logged) {
      EXPECT_EQ(heldBack, step.heldBack);
    }
  }
  char text[192];
  VornPeer_FormatRefusal(text, sizeof text, "RECV: connection", "10.1.2.3", 0);
  EXPECT_STREQ(text, "RECV: connection from 10.1.2.3 refused: peer not allowed (see VORN_ALLOWED_PEERS)");
  VornPeer_FormatRefusal(text, sizeof text, "Connection", "10.1.2.3", 41);
  EXPECT_STREQ(text,
               "Connection from 10.1.2.3 refused: peer not allowed (see VORN_ALLOWED_PEERS); 41 more refused since the "
               "last such line");
}

TEST(Peers, AServerRefusingAPeerInALoopLogsOneLine) {
  if (!VornTest::enterPrivateNetwork("10.77.0.9")) GTEST_SKIP() << "no private network (needs root)";
  unsetenv("VORN_ALLOWED_PEERS");
  Server server;
  ASSERT_EQ(server.initialize(0), STATUS_SUCCESS);
  ASSERT_EQ(server.start(256), STATUS_SUCCESS);
  std::vector<int> strangers;
  for (int i = 0; i < 100; ++i) {
    const int fd = VornTest::connectFrom("10.77.0.9", static_cast<uint16_t>(server.getPort()));
    ASSERT_GE(fd, 0);
    strangers.push_back(fd);
  }
  Socket allowed;
  std::thread last([&] { EXPECT_EQ(allowed.open(String("127.0.0.1"), server.getPort()), STATUS_SUCCESS); });
  VornTest::LogCapture log;
  Socket accepted;
  // Every stranger is refused before the allowed peer is accepted.
  EXPECT_EQ(server.serve(accepted, 20000), STATUS_SUCCESS);
  last.join();
  EXPECT_EQ(log.count("from 10.77.0.9 refused: peer not allowed"), 1u);
  for (const int fd : strangers) close(fd);
}

}  // namespace
