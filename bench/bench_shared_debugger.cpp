// One shared-debugger wait that finds its value at once (one "getValue" call to the peer on
// 127.0.0.1:2125), beside a cpp-httplib GET of a small body on the same loopback, in one run.
// The peer is the test helper's "debug-peer" (a standalone root serving "shared_values"); run
// as root, the program takes a network of its own so 2125 is free. Reported: p50 and p99 of each in
// microseconds, and the ratio of the two p50s.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_stats.h"
#include "infrastructure/debugger/SharedDebugger.h"

namespace {

// The debugging peer in a process of its own (so the call really crosses HTTP), its call lines
// thrown away.
pid_t startPeer() {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execl(VORN_INFRA_HELPER, VORN_INFRA_HELPER, "debug-peer", static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

void stopPeer(pid_t peer) {
  kill(peer, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(peer, nullptr, WNOHANG) == peer) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
}

// Both measured in alternation, so the load of the machine falls on both alike.
void BM_SharedValueBesideHttplibGet(benchmark::State& state) {
  const pid_t peer = startPeer();
  if (peer < 0) {
    state.SkipWithError("the peer cannot be started");
    return;
  }
  // The connection attempts, one second apart, wait for the peer to serve.
  Debugger::InternalSharedDebugger debugger;
  if (!debugger.isConnected()) {
    stopPeer(peer);
    state.SkipWithError("the peer was not found");
    return;
  }
  const char* const text = "127.0.0.1:25250/resources/root/child_server";
  debugger.shareValue("bench", text);

  httplib::Server server;
  server.set_tcp_nodelay(true);  // before the bind, which sets the listening socket's options
  server.Get("/small", [text](const httplib::Request&, httplib::Response& response) {
    response.set_content(text, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  client.set_read_timeout(10);

  std::vector<double> ours;
  std::vector<double> theirs;
  for (auto _ : state) {
    String value;
    uint64_t start = VornBench::monotonicNs();
    const Status status = debugger.getSharedValue("bench", value, 0);
    ours.push_back(static_cast<double>(VornBench::monotonicNs() - start) / 1000.0);
    start = VornBench::monotonicNs();
    auto answer = client.Get("/small");
    theirs.push_back(static_cast<double>(VornBench::monotonicNs() - start) / 1000.0);
    if (status != STATUS_SUCCESS || !answer || answer->status != 200) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  server.stop();
  serving.join();
  stopPeer(peer);
  const VornBench::Percentiles o = VornBench::percentiles(ours);
  const VornBench::Percentiles t = VornBench::percentiles(theirs);
  state.counters["debugger_p50_us"] = o.p50;
  state.counters["debugger_p99_us"] = o.p99;
  state.counters["httplib_p50_us"] = t.p50;
  state.counters["httplib_p99_us"] = t.p99;
  state.counters["ratio_p50"] = t.p50 > 0 ? o.p50 / t.p50 : 0;
}
BENCHMARK(BM_SharedValueBesideHttplibGet)->Iterations(3000)->UseRealTime();

}  // namespace
