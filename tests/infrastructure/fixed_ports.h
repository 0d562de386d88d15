// What the tests of the roots and the node-session registry share: the fixed ports (2525 and
// 25250-25349) in a network of the test process alone (as root; the children it starts share
// it; otherwise CTest runs these tests one at a time), a real HTTP client, and the helper
// process (helper.cpp).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/NetworkInterfaceManager.h"
#include "tests/support/private_network.h"
#include "tests/support/test_support.h"

namespace VornTest {

// Holds a port on every local address without sharing it: bound only (connections are refused)
// or listening (connections wait in the backlog and are never answered). Port 0: a free one.
class PortHolder {
 public:
  explicit PortHolder(int port, bool listening = false) {
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (mFd < 0 || bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(mFd, 4) != 0) || getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "port " << port << " could not be held";
      release();
      return;
    }
    mPort = ntohs(address.sin_port);
  }
  ~PortHolder() { release(); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  int port() const { return mPort; }
  void release() {
    if (mFd >= 0) close(mFd);
    mFd = -1;
  }

 private:
  int mFd = -1;
  int mPort = -1;
};

class FixedPortsTest : public ::testing::Test {
 protected:
  // Entered before the members of a derived fixture are made: a thread keeps the network it was
  // started in.
  FixedPortsTest() : mPrivate(enterPrivateLoopback()) {}

  void SetUp() override {
    // Names carry the loopback address unless a test gives addresses.
    setAddresses({});
  }
  void TearDown() override { NetworkInterfaceManager::edit()->refresh(); }

  static void setAddresses(const std::vector<std::string>& addresses) {
    List<String> list;
    for (const std::string& address : addresses) list.pushBackItem(String(address.c_str()));
    NetworkInterfaceManager::edit()->setPublicIpList(list);
  }

  // A real client on 127.0.0.1:port with bounded waits.
  static std::unique_ptr<httplib::Client> client(int port) {
    auto http = std::make_unique<httplib::Client>("127.0.0.1", port);
    http->set_connection_timeout(5);
    http->set_read_timeout(20);
    http->set_write_timeout(5);
    return http;
  }

  // The helper in a mode; its first line read into groups (pattern with groups), or null.
  static std::unique_ptr<ChildProcess> startHelper(const std::vector<std::string>& arguments,
                                                   const std::string& firstLine,
                                                   std::vector<std::string>* groups = nullptr,
                                                   const std::string& program = VORN_INFRA_HELPER) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto child = std::make_unique<ChildProcess>(argv);
    if (!child->waitForMatch(firstLine, std::chrono::seconds(30), groups)) {
      ADD_FAILURE() << "helper did not start: " << child->output();
      return nullptr;
    }
    return child;
  }

  const bool mPrivate;
};

}  // namespace VornTest
