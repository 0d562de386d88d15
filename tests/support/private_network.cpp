/*
 * Moves the caller into a fresh network namespace through unshare and brings its loopback up with
 * interface ioctls, optionally adding a second address. connectFrom then plays a peer by binding
 * its socket to a chosen local address. The datagram sockets carry no traffic; they are only
 * handles for the ioctls.
 */
#include "tests/support/private_network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace VornTest {

namespace {

bool setFlags(int fd, const char* name, short flags) {
  ifreq request = {};
  std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name);
  // Reads the current flags first, because the set call replaces the whole word and would
  // otherwise clear those already on.
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags = static_cast<short>(request.ifr_flags | flags);
  return ioctl(fd, SIOCSIFFLAGS, &request) == 0;
}

}  // namespace

bool enterPrivateLoopback() {
  if (unshare(CLONE_NEWNET) != 0) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = setFlags(fd, "lo", IFF_UP | IFF_RUNNING);
  close(fd);
  return ok;
}

bool enterPrivateNetwork(const char* strangerAddress) {
  if (!enterPrivateLoopback()) return false;
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = true;
  ifreq alias = {};
  std::snprintf(alias.ifr_name, sizeof alias.ifr_name, "lo:1");
  auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
  address->sin_family = AF_INET;
  ok = ok && inet_pton(AF_INET, strangerAddress, &address->sin_addr) == 1;
  ok = ok && ioctl(fd, SIOCSIFADDR, &alias) == 0;
  ok = ok && setFlags(fd, "lo:1", IFF_UP | IFF_RUNNING);
  close(fd);
  return ok;
}

int connectFrom(const char* localAddress, uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, localAddress, &local.sin_addr);
  sockaddr_in target = {};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting fixes the source address the listener sees; the port stays 0, so the
  // kernel picks a free one.
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace VornTest
