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

#include "links/commrt.h"
#include "links/control_process.h"
#include "platform/base/PlatformLog.h"
#include "platform/target/launcher/control_server.h"
#include "runtime/command_line.h"
#include "runtime/error_state.h"
#include "runtime/os/vorn_comm.h"
#include "runtime/status_words.h"

namespace {

std::atomic<uint64_t> gAllocations{0};
constexpr uint32_t kQuit = 0xFFFFFFFFu;
constexpr size_t kSamples = 200000;

uint64_t nowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

void noLog(void*, VornPlatform::LogKind, const char*) {}

double median(std::vector<uint64_t>& samples, size_t count, double percentile) {
  if (count == 0) return 0.0;
  std::sort(samples.begin(), samples.begin() + static_cast<long>(count));
  return samples[std::min(count - 1, static_cast<size_t>(count * percentile))] / 1000.0;
}

struct LinkEnd {
  StatusWords out = {};
  StatusWords in = {};
  CommRtLink send = {};
  CommRtLink recv = {};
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
    CommRtBlkList* blocks = CommRtBlkList_New(1);
    blocks->block[0] = {&out, sizeof out};
    blocks->total = sizeof out;
    CommRtSendInit(&send, peer, blocks);
    blocks->block[0] = {&in, sizeof in};
    CommRtRecvInit(&recv, peer, blocks);
    std::free(blocks);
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
  for (;;) {
    if (CommRtRecv(&end.recv) != 0) _exit(4);
    end.out = end.in;
    end.out.word[1] = ~end.in.word[0];
    if (CommRtSend(&end.send) != 0) _exit(4);
    if (end.in.word[0] == kQuit) break;
  }
  CommRtClose();
  _exit(0);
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
  std::vector<uint64_t> samples(kSamples);
  std::vector<uint64_t> rawSamples(kSamples);
  size_t count = 0;
  uint32_t step = 0;
  bool intact = true;
  const uint64_t allocationsBefore = gAllocations.load();
  for (auto _ : state) {
    uint64_t start = nowNs();
    end.out.word[0] = ++step;
    CommRtSend(&end.send);
    CommRtRecv(&end.recv);
    const uint64_t took = nowNs() - start;
    start = nowNs();
    raw.exchange(step);
    if (count < kSamples) {
      samples[count] = took;
      rawSamples[count++] = nowNs() - start;
    }
    intact = intact && end.in.word[0] == step && end.in.word[1] == ~step;
  }
  const uint64_t allocations = gAllocations.load() - allocationsBefore;
  raw.stop();
  end.out.word[0] = kQuit;
  CommRtSend(&end.send);
  CommRtRecv(&end.recv);
  waitpid(peer, nullptr, 0);
  CommRtClose();
  for (int fd : {up[0], up[1], down[0], down[1]}) close(fd);
  if (!intact) state.SkipWithError("a record came back wrong");
  const double medianUs = median(samples, count, 0.5);
  const double rawMedianUs = median(rawSamples, count, 0.5);
  state.counters["median_us"] = medianUs;
  state.counters["p99_us"] = median(samples, count, 0.99);
  state.counters["raw_median_us"] = rawMedianUs;
  state.counters["raw_p99_us"] = median(rawSamples, count, 0.99);
  state.counters["ratio_to_raw"] = rawMedianUs > 0.0 ? medianUs / rawMedianUs : 0.0;
  state.counters["allocs_per_round_trip"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_StatusRoundTripUdp)->Iterations(50000)->UseRealTime();

}  // namespace

// Every heap allocation of the process is counted at the C allocator's entry points (operator
// new takes its memory from malloc).
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* malloc(size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(memory, size);
}
}

BENCHMARK_MAIN();
