// Status round trip between two processes over the UDP medium on loopback (a 24-byte record sent
// by this process, logical node 1 on 127.0.0.1, and echoed by a forked peer, node 2 on
// 127.0.0.2; target: median under 100 us), interleaved with a raw UDP ping-pong of 43-byte
// datagrams between the same addresses (target: at most 1.2 times its median). The counters
// give both medians and 99th percentiles, the ratio and the heap allocations per round trip
// after set-up (target 0). The time per iteration covers both round trips.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_links_support.h"
#include "links/commrt.h"
#include "platform/base/PlatformLog.h"
#include "node/launcher/control_server.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "os/vorn_comm.h"

namespace {

using namespace VornBench;

struct LinkEnd : StatusLinkEnd {
  uint16_t port = 0;

  // Registers the two links to peer and sets them up with the control process at address.
  bool setUp(int self, int peer, const std::string& address) {
    VornPlatform::setLogSink(noLog, nullptr);
    VornErrorState_Reset();
    CommRt_Reset();
    VornLogicalNode = self;
    VornAutoRunMode = 0;
    VornExecState = VORN_EXEC_PAUSED;
    tmpCtrlSock = VornInitializeSend(address.c_str(), 15);
    if (tmpCtrlSock <= 0) return false;
    registerLinks(peer);
    return CommRtInit(COMMRT_MEDIUM_UDP, &port) == 0;
  }
  void setPorts(uint16_t ownPort, uint16_t peerPort, int self, int peer) {
    uint16_t table[11] = {2, static_cast<uint16_t>(self), ownPort, 0, 0, 0, static_cast<uint16_t>(peer), peerPort, 0, 0, 0};
    CommRtSetNodeAddresses(table);
  }
};

void setEnvironment() {
  setenv("nODE_mAP_lOG_nAME", "1 hostA 2 hostB", 1);
  setenv("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2", 1);
}

[[noreturn]] void echoPeer(const std::string& address, int toParent, int fromParent) {
  LinkEnd end;
  if (!end.setUp(2, 1, address)) _exit(3);
  uint16_t parentPort = 0;
  if (write(toParent, &end.port, sizeof end.port) != sizeof end.port) _exit(3);
  if (read(fromParent, &parentPort, sizeof parentPort) != sizeof parentPort) _exit(3);
  end.setPorts(end.port, parentPort, 2, 1);
  echoUntilQuit(end);
}

int boundSocket(const char* address) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, address, &local.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
  return fd;
}

sockaddr_in addressOf(int fd) {
  sockaddr_in local = {};
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  return local;
}

// The raw ping-pong: a forked echo of 43-byte datagrams between the same two addresses.
struct RawPair {
  int here = -1;
  int there = -1;
  sockaddr_in thereAddress = {};
  pid_t peer = -1;
  uint8_t packet[43] = {};

  void start() {
    here = boundSocket("127.0.0.1");
    there = boundSocket("127.0.0.2");
    const sockaddr_in hereAddress = addressOf(here);
    thereAddress = addressOf(there);
    peer = fork();
    if (peer == 0) {
      uint8_t echo[43];
      for (;;) {
        if (recv(there, echo, sizeof echo, 0) != sizeof echo) _exit(4);
        sendto(there, echo, sizeof echo, 0, reinterpret_cast<const sockaddr*>(&hereAddress), sizeof hereAddress);
        uint32_t word;
        std::memcpy(&word, echo + 16, sizeof word);
        if (word == kQuit) _exit(0);
      }
    }
  }
  void exchange(uint32_t word) {
    std::memcpy(packet + 16, &word, sizeof word);
    sendto(here, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&thereAddress), sizeof thereAddress);
    recv(here, packet, sizeof packet, 0);
  }
  void stop() {
    exchange(kQuit);
    waitpid(peer, nullptr, 0);
    close(here);
    close(there);
  }
};

// Each iteration makes one round trip over the medium and one raw one, so that both see the
// same load of the machine.
void BM_StatusRoundTripUdp(benchmark::State& state) {
  setEnvironment();
  VornLauncher::ControlServer server({1, 2});
  if (server.listen("127.0.0.1:0") != 0) {
    state.SkipWithError("no control process");
    return;
  }
  const std::string address = server.address();
  int up[2];
  int down[2];
  if (pipe(up) != 0 || pipe(down) != 0) return;
  const pid_t peer = fork();
  if (peer == 0) echoPeer(address, up[1], down[0]);
  std::atomic<bool> serving{true};
  std::thread control([&] {
    while (serving.load()) server.serveOnce(5);
  });
  LinkEnd end;
  const bool ready = end.setUp(1, 2, address);
  uint16_t peerPort = 0;
  const bool ports = ready && read(up[0], &peerPort, sizeof peerPort) == sizeof peerPort &&
                     write(down[1], &end.port, sizeof end.port) == sizeof end.port;
  serving.store(false);
  control.join();
  if (!ports) {
    state.SkipWithError("link set-up failed");
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    return;
  }
  end.setPorts(end.port, peerPort, 1, 2);
  RawPair raw;
  raw.start();
  RoundTrips trips;
  timeRoundTrips(state, end, raw, trips);
  raw.stop();
  end.quit();
  waitpid(peer, nullptr, 0);
  CommRtClose();
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
  reportRoundTrips(state, trips);
}

BENCHMARK(BM_StatusRoundTripUdp)->Iterations(50000)->UseRealTime();

}  // namespace
