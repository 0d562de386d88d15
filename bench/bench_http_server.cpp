// The embedded HTTP server beside cpp-httplib: GET /protocol on keep-alive connections, one per
// benchmark thread (1 and 16), answered by our server with its version range and by cpp-httplib
// on another loopback port with the same body bytes. One load client for both: it writes the
// request and reads the answer head, its counted body and (for ours) the two bytes after it.
// Requests per second, and the 99th percentile of the round trips (per thread, averaged).
// Both servers run their connections on core 0, where the framework keeps its threads: ours by
// itself, cpp-httplib through a pool of threads bound there, one per kept connection. With
// VORN_BENCH_FRAMEWORK_CORES (a hexadecimal CPU mask) core 0 is those CPUs, as a run time that
// placed its subsystems' loops makes it.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_load_client.h"
#include "framework/objects/Objects.h"
#include "network/http/HttpServer.h"
#include "os/vorn_fpu.h"
#include "platform/base/PlatformLog.h"
#include "platform/base/Socket.h"
#include "platform/base/Thread.h"
#include "bench/http_bench_support.h"

namespace {

using VornBench::CoreZeroPool;
using VornBench::LoadClient;

const char kRequest[] = "GET /protocol HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const char kBody[] = "Supported protocol versions\nminimum:1\nmaximum:2";

void quiet(void*, VornPlatform::LogKind, const char*) {}

int gOurPort = 0;
int gTheirPort = 0;

void startServers() {
  static Objects root(String("root"));
  static Vorn::SharedPtr<HttpServer> ours = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    Vorn::SharedPtr<HttpServer> server(new HttpServer(1, 2));
    if (server->initialize(0) == STATUS_SUCCESS && server->acceptClients(&root, nullptr, nullptr) == STATUS_SUCCESS) {
      gOurPort = server->getPort();
    }
    return server;
  }();
  static httplib::Server theirs;
  static std::thread theirThread = [] {
    // A thread per connection, as ours has: the default pool is smaller than 16 kept connections.
    theirs.new_task_queue = [] { return new CoreZeroPool(32); };
    theirs.set_tcp_nodelay(true);
    theirs.set_keep_alive_max_count(1 << 30);
    theirs.set_keep_alive_timeout(900);
    theirs.Get("/protocol", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kBody, "text/html");
    });
    gTheirPort = theirs.bind_to_any_port("127.0.0.1");
    std::thread serving([] { theirs.listen_after_bind(); });
    while (!theirs.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return serving;
  }();
  (void)ours;
}

void roundTrips(benchmark::State& state, int port) {
  LoadClient client(port, kRequest);
  if (!client.isOpen()) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    if (!client.exchange()) {
      state.SkipWithError("exchange failed");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] =
        benchmark::Counter(micros[std::min(micros.size() - 1, micros.size() * 99 / 100)], benchmark::Counter::kAvgThreads);
  }
}

void BM_OurServer(benchmark::State& state) {
  startServers();
  roundTrips(state, gOurPort);
}
BENCHMARK(BM_OurServer)->Threads(1)->Threads(16)->UseRealTime();

void BM_CppHttplib(benchmark::State& state) {
  startServers();
  roundTrips(state, gTheirPort);
}
BENCHMARK(BM_CppHttplib)->Threads(1)->Threads(16)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (const char* cores = std::getenv("VORN_BENCH_FRAMEWORK_CORES")) {
    Thread::setFrameworkCores(std::strtoull(cores, nullptr, 16));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // the servers' threads end with the process
}
