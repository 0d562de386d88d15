// A master root's initialize(0) up to state 1, and its shutdown, on loopback with the session
// range free; beside them the floor of 101 plain bind-and-close of the same ports (the master's
// own and the range its registry scans at start-up). Run as root, the program takes a network of
// its own, so the fixed ports are free whatever else the machine runs.
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "infrastructure/MasterRoot.h"
#include "platform/base/NetworkInterfaceManager.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_MasterRootInitialize(benchmark::State& state) {
  for (auto _ : state) {
    auto root = std::make_unique<MasterRoot>();
    const auto start = std::chrono::steady_clock::now();
    const Status status = root->initialize(0);
    state.SetIterationTime(secondsSince(start));
    if (status != STATUS_SUCCESS || root->getState() != 1) state.SkipWithError("initialize failed");
    root->shutdown();
  }
}
BENCHMARK(BM_MasterRootInitialize)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_MasterRootShutdown(benchmark::State& state) {
  for (auto _ : state) {
    auto root = std::make_unique<MasterRoot>();
    if (root->initialize(0) != STATUS_SUCCESS) state.SkipWithError("initialize failed");
    const auto start = std::chrono::steady_clock::now();
    root->shutdown();
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_MasterRootShutdown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The floor: 2525 and the 100 session ports, each bound on every address and closed.
void BM_BindAndClose101Ports(benchmark::State& state) {
  for (auto _ : state) {
    for (int i = 0; i <= MasterRoot::SessionNodesHttpPortCount; ++i) {
      const int port = i == 0 ? MasterRoot::MasterNodeHttpPort : MasterRoot::SessionNodesHttpPortFirst + i - 1;
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in address = {};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_ANY);
      benchmark::DoNotOptimize(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
      close(fd);
    }
  }
}
BENCHMARK(BM_BindAndClose101Ports)->Unit(benchmark::kMillisecond);

}  // namespace
