// The machine's public addresses: read from the interfaces (checked against the kernel's older
// interface listing), loopback left out, cached, and replaceable by tests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/NetworkInterfaceManager.h"
#include "tests/support/private_network.h"

namespace {

std::vector<std::string> listed(const List<String>& addresses) {
  std::vector<std::string> texts;
  for (Integer i = 0; i < addresses.getCount(); ++i) texts.emplace_back(addresses[i].get());
  return texts;
}

// The up, non-loopback IPv4 addresses as SIOCGIFCONF and SIOCGIFFLAGS report them.
std::vector<std::string> addressesByIoctl() {
  std::vector<std::string> addresses;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return addresses;
  std::vector<ifreq> requests(128);
  ifconf configuration = {};
  configuration.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
  configuration.ifc_req = requests.data();
  if (ioctl(fd, SIOCGIFCONF, &configuration) == 0) {
    const size_t n = static_cast<size_t>(configuration.ifc_len) / sizeof(ifreq);
    for (size_t i = 0; i < n; ++i) {
      ifreq flags = requests[i];
      if (ioctl(fd, SIOCGIFFLAGS, &flags) != 0) continue;
      if ((flags.ifr_flags & IFF_UP) == 0 || (flags.ifr_flags & IFF_LOOPBACK) != 0) continue;
      const auto* address = reinterpret_cast<const sockaddr_in*>(&requests[i].ifr_addr);
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
      if (std::string(text).rfind("127.", 0) == 0) continue;
      if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
    }
  }
  close(fd);
  return addresses;
}

TEST(NetworkInterfaceManagerTest, ListsTheUpNonLoopbackAddressesOfTheMachine) {
  NetworkInterfaceManager* manager = NetworkInterfaceManager::edit();
  EXPECT_EQ(NetworkInterfaceManager::edit(), manager);
  std::vector<std::string> ours = listed(manager->getPublicIpList());
  std::vector<std::string> theirs = addressesByIoctl();
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  EXPECT_EQ(ours, theirs);
  for (const std::string& address : ours) EXPECT_TRUE(manager->isPublicIp(String(address.c_str()))) << address;
  EXPECT_FALSE(manager->isPublicIp(String("127.0.0.1")));
  const String first = manager->getFirstPublicIp();
  EXPECT_EQ(std::string(first.get()), ours.empty() ? "127.0.0.1" : listed(manager->getPublicIpList())[0]);
}

TEST(NetworkInterfaceManagerTest, WithOnlyLoopbackTheFirstAddressIsLoopback) {
  // An address on the loopback interface is not public either.
  if (!VornTest::enterPrivateNetwork("10.77.0.9")) GTEST_SKIP() << "no private network (needs root)";
  NetworkInterfaceManager* manager = NetworkInterfaceManager::edit();
  manager->refresh();
  EXPECT_TRUE(listed(manager->getPublicIpList()).empty());
  EXPECT_EQ(manager->getFirstPublicIp(), "127.0.0.1");
  EXPECT_FALSE(manager->isPublicIp(String("10.77.0.9")));
}

TEST(NetworkInterfaceManagerTest, ATestMaySetTheListAndARefreshReadsTheMachineAgain) {
  NetworkInterfaceManager* manager = NetworkInterfaceManager::edit();
  const std::vector<std::string> machine = listed(manager->getPublicIpList());
  List<String> injected;
  injected.pushBackItem(String("192.0.2.1"));
  injected.pushBackItem(String("198.51.100.2"));
  manager->setPublicIpList(injected);
  EXPECT_EQ(listed(manager->getPublicIpList()), (std::vector<std::string>{"192.0.2.1", "198.51.100.2"}));
  EXPECT_EQ(manager->getFirstPublicIp(), "192.0.2.1");
  EXPECT_TRUE(manager->isPublicIp(String("198.51.100.2")));
  EXPECT_FALSE(manager->isPublicIp(String("198.51.100.3")));
  manager->setPublicIpList(List<String>());
  EXPECT_EQ(manager->getFirstPublicIp(), "127.0.0.1");
  manager->refresh();
  EXPECT_EQ(listed(manager->getPublicIpList()), machine);
}

}  // namespace
