#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "platform/base/PeerRule.h"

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

}  // namespace
