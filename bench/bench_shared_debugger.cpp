// One shared-debugger wait that finds its value at once (one "getValue" call to the peer on
// 127.0.0.1:2125), beside a cpp-httplib GET of a small body on the same loopback, in one run.
// The peer is a standalone root of this process serving "shared_values"; run as root, the
// program takes a network of its own so 2125 is free. Reported: p50 and p99 of each in
// microseconds, and the ratio of the two p50s.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/private_loopback.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/debugger/SharedDebugger.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/shared_values_peer.h"

namespace {

// Both measured in alternation, so the load of the machine falls on both alike.
void BM_SharedValueBesideHttplibGet(benchmark::State& state) {
  StandaloneRoot peer;
  if (peer.initialize(2125) != STATUS_SUCCESS ||
      !VornTest::DeferredCall::run(peer.deferredDelegates, [&] {
        peer.createChildObject<VornTest::SharedValues>(Name("shared_values"));
      })) {
    state.SkipWithError("the peer cannot serve 2125");
    return;
  }
  Debugger::InternalSharedDebugger debugger;
  if (!debugger.isConnected()) {
    state.SkipWithError("the peer was not found");
    return;
  }
  const char* const text = "127.0.0.1:25250/resources/root/child_server";
  debugger.shareValue("bench", text);

  httplib::Server server;
  server.Get("/small", [text](const httplib::Request&, httplib::Response& response) {
    response.set_content(text, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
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

int main(int argc, char** argv) {
  enterPrivateLoopback();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
