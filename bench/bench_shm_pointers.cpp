// Object pointers to another process of this machine (remote_peer, started with its shared-memory
// server): getValue of an I32 field through a shared-memory pointer beside the same through an
// HTTP pointer to the same process, in one run; single F64 values pushed into a remote field.
// Counters: median and 99th percentile of a read in microseconds; items per second is reads (or
// values pushed) per second on the one channel or connection.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/bench_stats.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/pointers/PushConnection.h"
#include "framework/reflection/DescriptorHelper.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/SharedMemoryObjectsManager.h"
#include "os/vorn_fpu.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "platform/base/PlatformLog.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

// remote_peer with its shared-memory server; ended when the benchmark ends.
class Peer {
 public:
  Peer() {
    int fromPeer[2];
    if (pipe(fromPeer) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(fromPeer[1], STDOUT_FILENO);
      close(fromPeer[0]);
      execl(VORN_REMOTE_PEER, "remote_peer", "2", "0", "shm", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fromPeer[1]);
    std::string line;
    char c;
    while (read(fromPeer[0], &c, 1) == 1 && c != '\n') line += c;
    close(fromPeer[0]);
    if (line.rfind("port ", 0) == 0) mPort = std::stoi(line.substr(5));
  }
  ~Peer() {
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  int port() const { return mPort; }
  Name name(const char* relative) const {
    return Name(String::format("127.0.0.1:%0/resources/%1", mPort, relative));
  }

 private:
  pid_t mPid = -1;
  int mPort = 0;
};

Peer& peer() {
  static Peer running;
  return running;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  const VornBench::Percentiles p = VornBench::percentiles(micros);
  state.counters["median_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}

void readCount(benchmark::State& state, const ObjectPtr& pointer) {
  if (!pointer) {
    state.SkipWithError("the peer's object was not resolved");
    return;
  }
  std::vector<double> micros;
  micros.reserve(1 << 20);
  I32 count = 0;
  for (auto _ : state) {
    const uint64_t start = VornBench::monotonicNs();
    if ((*pointer).get("count", count) != STATUS_SUCCESS || count != 7) {
      state.SkipWithError("read failed");
      break;
    }
    micros.push_back(static_cast<double>(VornBench::monotonicNs() - start) / 1000.0);
  }
  report(state, micros);
}

void BM_GetI32SharedMemory(benchmark::State& state) {
  ObjectPtr pointer;
  SharedMemoryObjectsManager::sharedMemoryObjectsManager().get()->getSharedMemoryPtr(peer().name("root/a"), pointer);
  readCount(state, pointer);
}
BENCHMARK(BM_GetI32SharedMemory)->UseRealTime()->MinTime(2.0);

void BM_GetI32Http(benchmark::State& state) {
  ObjectPtr pointer;
  RemoteObjectsManager::remoteObjectsManager().get()->getRemotePtr(peer().name("root/a"), pointer);
  readCount(state, pointer);
}
BENCHMARK(BM_GetI32Http)->UseRealTime()->MinTime(2.0);

// Single F64 values pushed into the peer's tally ("root/t1", field "value"), one frame each;
// the ring's room throttles the pushes to the rate the peer takes them at.
void BM_PushF64Single(benchmark::State& state) {
  ObjectPtr tally;
  SharedMemoryObjectsManager::sharedMemoryObjectsManager().get()->getSharedMemoryPtr(peer().name("root/t1"), tally);
  if (!tally) {
    state.SkipWithError("the peer's tally was not resolved");
    return;
  }
  Vorn::SharedPtr<PushConnection> connection(
      tally.ptrInterface->openPushConnection(String("value"), DescriptorHelper<F64>::getDescriptor()));
  if (!connection) {
    state.SkipWithError("no push connection");
    return;
  }
  F64 value = 0;
  for (auto _ : state) {
    value += 1;
    if (connection->push(InstanceList(&value, sizeof(value), 1, DescriptorHelper<F64>::getDescriptor())) != STATUS_SUCCESS) {
      state.SkipWithError("push failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PushF64Single)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  VornPlatform::setLogSink(quiet, nullptr);
  List<String> loopback;
  loopback.pushBackItem(String("127.0.0.1"));
  NetworkInterfaceManager::edit()->setPublicIpList(loopback);
  RemoteObjectsManager::registerSearch();
  SharedMemoryObjectsManager::sharedMemoryObjectsManager().get()->initialize(String("127.0.0.1"), nullptr);
  if (peer().port() == 0) {
    std::fprintf(stderr, "bench_shm_pointers: remote_peer did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
