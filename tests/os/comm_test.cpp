/*
 * Runs the socket calls against real loopback connections and checks their results, errno, and
 * which descriptors are still open afterwards. Most tests get a listener on a port chosen by the
 * kernel from one helper, or a connected pair from another, and then drive both ends from a single
 * thread. Where a call retries with pauses, a fake clock records the sleeps so their number can be
 * checked. Several calls close the socket themselves on failure and others leave it to the caller,
 * so the close calls at the end of each test follow that ownership.
 */
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os/vorn_comm.h"
#include "tests/os/fake_clock.h"
#include "tests/support/high_descriptors.h"
#include "tests/support/test_support.h"

namespace {

// Port 0 lets the kernel choose, which keeps tests from colliding on a fixed number. The chosen
// port comes back as decimal digits, at most five, so 16 bytes are enough.
int listenEphemeral(std::string* port) {
  char text[16] = "";
  int fd = VornListen("0.0.0.0:0", text);
  *port = text;
  return fd;
}

// A connected pair: (client side, server side).
std::pair<int, int> connectedPair() {
  std::string port;
  int listener = listenEphemeral(&port);
  EXPECT_GT(listener, 0);
  // Connecting before accepting works on one thread because the kernel completes the handshake for
  // a listening socket and queues the connection. Closing the listener afterwards does not affect
  // the accepted one.
  int client = VornInitializeSend(("127.0.0.1:" + port).c_str(), 5);
  int server = VornAcceptNC(listener, 5);
  close(listener);
  return {client, server};
}

bool hasNoDelayAndCloexec(int fd) {
  // Starts at 0, so a failing getsockopt counts as the option not being set.
  int value = 0;
  socklen_t length = sizeof value;
  getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
  return value != 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

TEST(Sockets, ListenOnPortZeroReportsTheChosenPort) {
  std::string port;
  int listener = listenEphemeral(&port);
  ASSERT_GT(listener, 0);
  EXPECT_GT(std::atoi(port.c_str()), 0);
  sockaddr_in local = {};
  socklen_t length = sizeof local;
  getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length);
  EXPECT_EQ(ntohs(local.sin_port), std::atoi(port.c_str()));
  EXPECT_TRUE(hasNoDelayAndCloexec(listener));
  close(listener);
}

TEST(Sockets, ListenOnAGivenPortLeavesTheTextUntouched) {
  std::string freePort;
  int probe = listenEphemeral(&freePort);
  close(probe);
  char text[16] = "untouched";
  int listener = VornListen((":" + freePort).c_str(), text);
  ASSERT_GT(listener, 0);
  EXPECT_STREQ(text, "untouched");
  close(listener);
}

TEST(Sockets, ListenOnATakenPortFailsAfterThirtyAttempts) {
  std::string port;
  // A listener on the port keeps it taken even for a socket with SO_REUSEADDR.
  int holder = listenEphemeral(&port);
  ASSERT_GT(holder, 0);
  FakeClock clock;
  char text[16] = "";
  EXPECT_EQ(VornListen((":" + port).c_str(), text), -1);
  // Thirty attempts have 29 gaps, so 29 sleeps of one second are expected and none after the last
  // failure.
  EXPECT_EQ(clock.sleepsMs(), std::vector<uint64_t>(29, 1000));
  close(holder);
}

TEST(Sockets, ConnectAndAcceptSetTheOptions) {
  auto [client, server] = connectedPair();
  ASSERT_GT(client, 0);
  ASSERT_GT(server, 0);
  EXPECT_TRUE(hasNoDelayAndCloexec(client));
  EXPECT_TRUE(hasNoDelayAndCloexec(server));
  EXPECT_EQ(VornSend(client, 5, "hello"), 5);
  char buffer[5];
  EXPECT_EQ(VornReceive(server, 5, buffer), 5);
  EXPECT_EQ(std::memcmp(buffer, "hello", 5), 0);
  VornTerminateSend(client);
  EXPECT_EQ(VornTerminateReceive(server), 0);
}

TEST(Sockets, ConnectToAClosedPortSpendsTheBudget) {
  std::string port;
  int probe = listenEphemeral(&port);
  close(probe);
  FakeClock clock;
  // The probe gave its port back, so the connection is refused. A budget of 3 is spent in three
  // sleeps of one second and ends in -2; a budget of 0 gives -2 as well.
  EXPECT_EQ(VornInitializeSend(("127.0.0.1:" + port).c_str(), 3), -2);
  EXPECT_EQ(clock.sleepsMs(), (std::vector<uint64_t>{1000, 1000, 1000}));
  EXPECT_EQ(VornInitializeSend(("127.0.0.1:" + port).c_str(), 0), -2);
}

TEST(Sockets, ConnectWithABadAddressFailsAtOnce) {
  FakeClock clock;
  // No port, no host, and a name under the reserved domain "invalid", which does not resolve.
  // Retrying cannot help with these, so the answer is -1 without a sleep, distinct from the -2 of
  // a spent budget.
  EXPECT_EQ(VornInitializeSend("127.0.0.1", 3), -1);
  EXPECT_EQ(VornInitializeSend(":80", 3), -1);
  EXPECT_EQ(VornInitializeSend("nonexistent.invalid:80", 3), -1);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(Sockets, AcceptTimesOut) {
  std::string port;
  int listener = listenEphemeral(&port);
  EXPECT_EQ(VornAcceptNC(listener, 0), -2);
  EXPECT_EQ(fcntl(listener, F_GETFD) >= 0, true);  // still open
  EXPECT_EQ(VornAccept(listener, 0), -2);
  EXPECT_EQ(fcntl(listener, F_GETFD), -1);  // closed by VornAccept
}

TEST(Sockets, AvailableLengthAndClosedPeer) {
  auto [client, server] = connectedPair();
  EXPECT_EQ(VornRecvAvailLen(server), 0);
  ASSERT_EQ(VornSend(client, 10, "0123456789"), 10);
  EXPECT_EQ(VornRecvAvailLenWait(server, 2000), 10);
  char buffer[10];
  ASSERT_EQ(VornReceive(server, 10, buffer), 10);
  close(client);
  // With the data read and the peer gone the answer is -1, while 0 stands for an open connection
  // that has nothing to read yet.
  EXPECT_EQ(VornRecvAvailLenWait(server, 2000), -1);
  close(server);
}

TEST(Sockets, ReceiveOfMoreThanThePeerSendsFails) {
  auto [client, server] = connectedPair();
  char data[20] = {};
  ASSERT_EQ(VornSend(client, 20, data), 20);
  close(client);
  char buffer[33];
  // Twenty of 33 bytes arrive before the peer closes. The result is -1 and not the partial count,
  // and the call has closed the socket, so the test must not close that number again.
  EXPECT_EQ(VornReceive(server, 33, buffer), -1);
  EXPECT_EQ(fcntl(server, F_GETFD), -1);  // closed by the call
}

TEST(Sockets, ReceiveNDKeepsTheSocketWhenThePeerCloses) {
  auto [client, server] = connectedPair();
  close(client);
  char buffer[4];
  // Unlike VornReceive, this variant leaves the socket open on failure and the caller closes it. A
  // negative length has its own result, -3.
  EXPECT_EQ(VornReceiveND(server, 4, buffer), -1);
  EXPECT_NE(fcntl(server, F_GETFD), -1);
  EXPECT_EQ(VornReceiveND(server, -1, buffer), -3);
  close(server);
}

TEST(Sockets, SendOnAResetConnectionGivesEbadf) {
  auto [client, server] = connectedPair();
  // Lingering switched on with a timeout of zero makes close send a reset instead of an orderly
  // end.
  linger hard = {1, 0};
  setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(server);  // sends a reset
  int result = 0;
  char data[41] = {};
  // The reset arrives at some later moment, so the first sends may still succeed. The loop retries
  // for about a second at most, 200 times 5 ms.
  for (int attempt = 0; attempt < 200 && result >= 0; ++attempt) {
    result = VornSend(client, 41, data);
    if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Sockets, UdpSocketsBindOnlyWhenAsked) {
  // Starts at 1 so that the 0 expected below proves the call wrote to it. ":0" names neither host
  // nor port and stays unbound; a host or a port alone is enough to bind.
  uint16_t port = 1;
  int unbound = VornOpenUdpSock(":0", &port);
  ASSERT_GT(unbound, 0);
  EXPECT_EQ(port, 0);
  VornCloseUdpSock(unbound);

  int probe = VornOpenUdpSock("127.0.0.1:0", &port);
  ASSERT_GT(probe, 0);
  EXPECT_GT(port, 0);
  VornCloseUdpSock(probe);
  uint16_t bound = 0;
  int any = VornOpenUdpSock((":" + std::to_string(port)).c_str(), &bound);
  ASSERT_GT(any, 0);
  EXPECT_EQ(bound, port);
  VornCloseUdpSock(any);
}

TEST(Sockets, DescriptorZeroIsNeverHandedOut) {
  // A child process gives up descriptor 0, so the test's own stays untouched. The next descriptor
  // opened would normally be 0; the call must return a higher one and keep 0 occupied. _exit
  // leaves without running the parent's exit handlers in the child.
  pid_t child = fork();
  if (child == 0) {
    close(0);
    int udp = VornOpenUdpSock(nullptr, nullptr);
    bool zeroTaken = fcntl(0, F_GETFD) != -1;
    _exit(udp > 0 && zeroTaken ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Start-up raises the descriptor limit to 4096: every wait must serve descriptors that an
// fd_set cannot hold.
TEST(Sockets, WaitsServeDescriptorsAboveTheSelectLimit) {
  constexpr int kFloor = 1500;
  // An fd_set holds descriptors below 1024, so a floor of 1500 puts the sockets opened below out
  // of its reach. The comparisons with kFloor confirm that this really happened.
  VornTest::HighDescriptors high(kFloor);
  ASSERT_TRUE(high.ready());
  std::string port;
  int listener = listenEphemeral(&port);
  ASSERT_GT(listener, kFloor);
  EXPECT_EQ(VornAcceptNC(listener, 0), -2);  // nothing pending: the wait times out
  int client = VornInitializeSend(("127.0.0.1:" + port).c_str(), 5);
  ASSERT_GT(client, kFloor);
  int server = VornAcceptNC(listener, 5);
  ASSERT_GT(server, kFloor);
  EXPECT_EQ(ReceiveAvail(server, 10), 0);
  ASSERT_EQ(write(client, "abc", 3), 3);
  EXPECT_EQ(VornRecvAvailLenWait(server, 5000), 3);
  char text[4] = "";
  EXPECT_EQ(VornReceive(server, 3, text), 3);

  uint16_t udpPort = 0;
  int udp = VornOpenUdpSock("127.0.0.1:0", &udpPort);
  ASSERT_GT(udp, kFloor);
  EXPECT_EQ(ReceiveAvail(udp, 10), 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(udpPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket sends to its own port, so one descriptor is enough to make itself readable.
  ASSERT_EQ(sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
  EXPECT_EQ(ReceiveAvail(udp, 5000), 1);
  VornCloseUdpSock(udp);

  close(client);
  EXPECT_EQ(VornRecvAvailLenWait(server, 5000), -1);  // the peer has closed
  EXPECT_EQ(VornTerminateReceive(server), 0);
  EXPECT_EQ(VornTerminateReceive(listener), 0);
}

TEST(Peers, AcceptAllowedTakesLoopbackPeers) {
  std::string port;
  int listener = listenEphemeral(&port);
  int client = VornInitializeSend(("127.0.0.1:" + port).c_str(), 5);
  int server = VornAcceptAllowed(listener, 5);
  EXPECT_GT(server, 0);
  close(client);
  close(server);
  close(listener);
}

}  // namespace
