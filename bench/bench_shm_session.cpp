// A text command over a shared-memory session: "get root name" written by this process as the
// client of a session whose server runs in a peer process (this program run again with
// "--server"), its reply read back; beside the same command through DeferredCommands::run in
// this process, the floor of the round trip (the command itself and the hand-off to and from
// the delegates' thread). Counters: the median and 99th percentile of the round trips in
// microseconds; items per second is commands per second on the one session.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_child.h"
#include "bench/bench_stats.h"
#include "framework/commands/RootObjects.h"
#include "framework/processing/DeferredDelegates.h"
#include "network/shm/SharedMemoryServer.h"
#include "network/shm/SharedMemoryStream.h"
#include "os/vorn_fpu.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/PlatformLog.h"
#include "tests/network/shm_server_fixture.h"

namespace {

void quiet(void*, VornPlatform::LogKind, const char*) {}

// The peer: a root with its server and one session, whose ring Guids go out on standard output;
// it ends when its standard input closes.
int runServer() {
  VornPlatform::setLogSink(quiet, nullptr);
  VornTest::ServerBenchOf<RootObjects> bench;
  unsigned int id = 0;
  Guid tx, rx;
  if (bench.server->createNewConnection(id, tx, rx) != STATUS_SUCCESS) return 1;
  std::printf("%s %s\n", tx.uuid.get(), rx.uuid.get());
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

// The peer process: this program run again with "--server".
class ServerPeer {
 public:
  ServerPeer() : mChild("/proc/self/exe", {"bench_shm_session", "--server"}) {}

  // The line the peer writes: the request ring's Guid, a blank, the reply ring's.
  bool readGuids(std::string& tx, std::string& rx) {
    std::string line;
    if (!mChild.readLine(line)) return false;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    tx = line.substr(0, blank);
    rx = line.substr(blank + 1);
    return true;
  }

 private:
  VornBench::Child mChild;
};

std::string request(const std::vector<std::string>& words) {
  std::string bytes(1, '\0');
  bytes += static_cast<char>(words.size());
  for (const std::string& w : words) {
    const uint16_t length = static_cast<uint16_t>(w.size());
    bytes.append(reinterpret_cast<const char*>(&length), 2);
    bytes += w;
  }
  return bytes;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  const VornBench::Percentiles p = VornBench::percentiles(micros);
  state.counters["median_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
  state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}

void BM_SessionGetRootName(benchmark::State& state) {
  ServerPeer peer;
  std::string tx, rx;
  if (!peer.readGuids(tx, rx)) {
    state.SkipWithError("no server peer");
    return;
  }
  SharedMemoryStream requests;
  SharedMemoryStream replies;
  if (requests.open(Guid(String(tx.c_str()))) != STATUS_SUCCESS || replies.open(Guid(String(rx.c_str()))) != STATUS_SUCCESS) {
    state.SkipWithError("rings not opened");
    return;
  }
  Writer writer(&requests);
  Reader reader(&replies);
  const std::string bytes = request({"get", "root", "name"});
  std::string text(256, '\0');
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const uint64_t start = VornBench::monotonicNs();
    unsigned char status = 1;
    int length = -1;
    if (writer.writeBytes(bytes.data(), bytes.size()) != STATUS_SUCCESS || writer.flushBuffer() != STATUS_SUCCESS ||
        reader.readItem(status) != STATUS_SUCCESS || reader.readItem(length) != STATUS_SUCCESS || length < 0 ||
        length > static_cast<int>(text.size()) || reader.readItems(text.data(), length) != STATUS_SUCCESS ||
        status != 0) {
      state.SkipWithError("command failed");
      break;
    }
    micros.push_back(static_cast<double>(VornBench::monotonicNs() - start) / 1000.0);
  }
  report(state, micros);
  const std::string disconnect("\x40\x00", 2);
  (void)writer.writeBytes(disconnect.data(), disconnect.size());
  (void)writer.flushBuffer();
  requests.close();
  replies.close();
}
BENCHMARK(BM_SessionGetRootName)->UseRealTime()->MinTime(2.0);

void BM_DeferredCommandsGetRootName(benchmark::State& state) {
  RootObjects root(String("root"));
  DeferredDelegates delegates;
  (void)delegates.startAutoProcessing();
  List<String> words;
  words.pushBackItem("get");
  words.pushBackItem("root");
  words.pushBackItem("name");
  String answer;
  std::vector<double> micros;
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const uint64_t start = VornBench::monotonicNs();
    answer.clear();
    if (DeferredCommands::run(&delegates, words, answer) != STATUS_SUCCESS) {
      state.SkipWithError("command failed");
      break;
    }
    micros.push_back(static_cast<double>(VornBench::monotonicNs() - start) / 1000.0);
  }
  report(state, micros);
  delegates.stopAutoProcessing();
  delegates.joinAutoProcessing();
}
BENCHMARK(BM_DeferredCommandsGetRootName)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc == 2 && std::strcmp(argv[1], "--server") == 0) return runServer();
  VornPlatform::setLogSink(quiet, nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
