// Hostile hosts on the request port of the running example model: connections that write random
// bytes, cut or oversized frames and mutated requests, one after the other. Afterwards the next
// host is served, the run resets with status 0 and leaves nothing behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/hostlink/example_bench.h"

namespace {

using namespace std::chrono_literals;

// Connects to the loopback port within the time-out: the descriptor, or -1.
int connectWithin(int port, int timeoutMs) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd entry = {fd, POLLOUT, 0};
  int error = 0;
  socklen_t length = sizeof error;
  if (poll(&entry, 1, timeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Writes the bytes, ends the stream and reads until the target closes its side: true when it
// did within the time-out (it must see the end of a cut frame as the end of the connection).
bool writeAndSeeClosed(int fd, const std::vector<uint8_t>& bytes, int timeoutMs) {
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // the target closed first
    pollfd entry = {fd, POLLOUT, 0};
    if (std::chrono::steady_clock::now() >= deadline || poll(&entry, 1, 100) < 0) return false;
  }
  shutdown(fd, SHUT_WR);
  uint8_t scratch[512];
  for (;;) {
    const ssize_t n = recv(fd, scratch, sizeof scratch, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    if (n > 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry = {fd, POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) < 0) return false;
  }
}

void put32(std::vector<uint8_t>& bytes, uint32_t value) {
  const size_t at = bytes.size();
  bytes.resize(at + 4);
  std::memcpy(bytes.data() + at, &value, 4);
}

// One hostile connection's bytes. Clients 2 (snapshots) and 3 (probe control) are left out: a
// request of theirs names files that the target writes where the host says. Client 0 frames
// never carry the reset or the disconnect, which would end the run the test means to keep.
std::vector<uint8_t> hostileBytes(std::mt19937& random, const std::vector<uint8_t>& valid) {
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> small(1, 64);
  std::vector<uint8_t> bytes;
  switch (kind(random)) {
    case 0:  // noise
      for (int i = small(random); i > 0; --i) bytes.push_back(static_cast<uint8_t>(byte(random)));
      if (bytes.size() >= 4) bytes[0] = 7;  // never client 0 by chance
      break;
    case 1:  // a header cut anywhere in its 8 bytes
      put32(bytes, 5);
      put32(bytes, 300);
      bytes.resize(static_cast<size_t>(small(random)) % 8);
      break;
    case 2:  // a length far beyond what comes
      put32(bytes, static_cast<uint32_t>(4 + random() % 2));
      put32(bytes, 0x7fffffffu - static_cast<uint32_t>(random() % 1000));
      for (int i = small(random); i > 0; --i) bytes.push_back(static_cast<uint8_t>(byte(random)));
      break;
    case 3:  // client ids that do not exist
      put32(bytes, random() % 2 != 0 ? 6u + static_cast<uint32_t>(random() % 100) : 0x80000000u);
      put32(bytes, 8);
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(byte(random)));
      break;
    case 4: {  // a valid request of client 4 or 5 with some bytes changed, often cut
      bytes = valid;
      const size_t changes = 1 + random() % 6;
      for (size_t i = 0; i < changes; ++i) bytes[8 + random() % (bytes.size() - 8)] = static_cast<uint8_t>(byte(random));
      if (random() % 2 != 0) bytes.resize(8 + random() % (bytes.size() - 8));
      break;
    }
    default: {  // client 0 frames too short for any code, or of a code that does not exist
      const uint8_t unknown[] = {15, 99, 255};
      const bool tooShort = random() % 2 != 0;
      const uint32_t length = tooShort ? static_cast<uint32_t>(random() % 7) : 7 + static_cast<uint32_t>(random() % 2);
      put32(bytes, 0);
      put32(bytes, length);
      for (uint32_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(byte(random)));
      if (!tooShort) bytes[8 + 4] = unknown[random() % sizeof unknown];
      break;
    }
  }
  return bytes;
}

class HostileHosts : public VornTest::ExampleBench {};

TEST_F(HostileHosts, AfterThemTheNextHostIsServedAndTheRunResetsCleanly) {
  VornTest::SubsystemPorts ports;
  ASSERT_TRUE(launch(&ports)) << output();
  // The start-up meets its host on both ports first.
  ASSERT_TRUE(requests.connect("127.0.0.1", ports.request)) << requests.lastError();
  ASSERT_TRUE(sends.connect("127.0.0.1", ports.send)) << sends.lastError();
  host = std::make_unique<VornTest::HostReceiver>(sends);
  ASSERT_TRUE(host->wait(20, -1)) << output();
  requests.close();

  auto framed = [](int32_t client, const std::vector<uint8_t>& payload) {
    return VornHostTool::frameRequest(client, payload.data(), static_cast<uint32_t>(payload.size()));
  };
  const std::vector<uint8_t> blobList = framed(5, VornHostTool::blobPayload(61, 1, ""));
  const std::vector<uint8_t> signals = framed(4, VornHostTool::signalsPairsPayload(57, {{0, 0}, {3, 0}, {1000000, 0}}));
  std::mt19937 random(20261227);
  // As many connections as a loaded machine gets through in a bounded time, at most 300.
  const auto end = std::chrono::steady_clock::now() + 30s;
  int connections = 0;
  for (; connections < 300 && std::chrono::steady_clock::now() < end; ++connections) {
    const int fd = connectWithin(ports.request, 15000);
    ASSERT_GE(fd, 0) << "connection " << connections << " was not accepted\n" << output();
    const bool closed = writeAndSeeClosed(fd, hostileBytes(random, connections % 2 == 0 ? blobList : signals), 15000);
    close(fd);
    ASSERT_TRUE(closed) << "connection " << connections << " was never closed by the target\n" << output();
  }
  ASSERT_GT(connections, 0);

  // A host that leaves takes its send link with it: the next host connects to both ports.
  host.reset();
  sends.close();
  ASSERT_TRUE(requests.connect("127.0.0.1", ports.request)) << requests.lastError();
  ASSERT_TRUE(sends.connect("127.0.0.1", ports.send)) << sends.lastError();
  host = std::make_unique<VornTest::HostReceiver>(sends);
  requests.startKeepAlive(1000);
  ASSERT_GE(requests.systemCommand(VornHostTool::kModelInfo, 401), 0) << output();
  VornHostTool::SystemMessage answer;
  ASSERT_TRUE(host->wait(17, 0, &answer)) << output();
  EXPECT_EQ(answer.modelState, 7) << "still paused";

  ASSERT_GE(requests.systemCommand(VornHostTool::kStopReceiving, 402), 0);
  ASSERT_TRUE(host->wait(13, 0, &answer)) << output();
  EXPECT_TRUE(host->wait(22, -1)) << output();
  requests.stopKeepAlive();
  ASSERT_EQ(mLauncher->wait(60s), 0) << output();
  const std::string out = output();
  EXPECT_EQ(out.find("please report internal error"), std::string::npos) << out;
  // The run's own memories are gone (the asynchronous process region of the example stays while
  // its process was never found, as the controller says).
  for (const std::string& name : VornTest::shmNamesContaining("_" + std::to_string(ports.pid))) {
    EXPECT_EQ(name.rfind("AsyncP_", 0), 0u) << "left in /dev/shm: " << name;
  }
  EXPECT_TRUE(VornTest::shmNamesContaining("CORVANE").empty());
}

}  // namespace
