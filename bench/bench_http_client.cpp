// The HTTP client against the embedded server on loopback: a synchronous GET /protocol through
// HttpClient::sendCommand beside a raw-socket client that sends the same request bytes on a
// connection of its own (both measured in alternation in one benchmark, so the load of the
// machine falls on both alike), with the heap allocations of each exchange after the first; and a
// connect with its negotiation (the probe toward a server of versions 1 to 2; the fallback to
// version 1 toward one of 1 to 1), which also starts and ends the client's processing thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/http_load_client.h"
#include "framework/objects/Objects.h"
#include "network/http/HttpClient.h"
#include "network/http/HttpServer.h"
#include "os/vorn_fpu.h"
#include "platform/base/PlatformLog.h"
#include "tests/support/alloc_counter.h"

namespace {

// What HttpClient writes for GET /protocol at version 2.
const char kRequest[] = "GET /protocol HTTP/1.1\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\n\r\n";
// And for its probe.
const char kProbe[] =
    "GET / HTTP/1.1\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\nCorvane-TryConnecting: \r\n\r\n";

void quiet(void*, VornPlatform::LogKind, const char*) {}

// The fallback's check "/resources/root&name", as a root of objects answers it.
Status answerName(void*, const HttpRequestParts& request, Writer* writer) {
  if (request.type != "resources") return HttpServer::NOT_ROUTED;
  const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nroot";
  (void)writer->writeItems(answer, static_cast<int>(sizeof answer - 1));
  return STATUS_SUCCESS;
}

// A server of versions 1 to maximum, started once per range.
int serverPort(int maximum) {
  static Objects root(String("root"));
  static std::vector<Vorn::SharedPtr<HttpServer>> servers;
  static int ports[3] = {0, 0, 0};
  if (ports[maximum] == 0) {
    VornPlatform::setLogSink(quiet, nullptr);
    Vorn::SharedPtr<HttpServer> server(new HttpServer(1, maximum));
    server->setRouteSeam(&answerName, nullptr);
    if (server->initialize(0) == STATUS_SUCCESS && server->acceptClients(&root, nullptr, nullptr) == STATUS_SUCCESS) {
      ports[maximum] = server->getPort();
    }
    servers.push_back(server);
  }
  return ports[maximum];
}

double micros(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_GetThroughClientBesideRaw(benchmark::State& state) {
  const int port = serverPort(2);
  HttpClient client(HttpProtocol::V2);
  VornBench::LoadClient raw(port, kRequest);
  String output;
  if (port == 0 || !raw.isOpen() || client.connect(String("127.0.0.1"), port) != STATUS_SUCCESS ||
      client.sendCommand(String("GET"), String("/protocol"), output) != STATUS_SUCCESS) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<double> clientUs, rawUs;
  clientUs.reserve(1 << 16);
  rawUs.reserve(1 << 16);
  // The count is the process's: it holds the server's share of each exchange too, which the
  // raw exchange shows alone (with the two strings the raw client makes of the answer head).
  uint64_t clientAllocations = 0;
  uint64_t rawAllocations = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    uint64_t before = VornTest::allocationCount();
    const Status status = client.sendCommand(String("GET"), String("/protocol"), output);
    clientAllocations += VornTest::allocationCount() - before;
    clientUs.push_back(micros(begin));
    begin = std::chrono::steady_clock::now();
    before = VornTest::allocationCount();
    const bool rawDone = raw.exchange();
    rawAllocations += VornTest::allocationCount() - before;
    rawUs.push_back(micros(begin));
    if (status != STATUS_SUCCESS || !rawDone) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  const VornBench::Percentiles ours = VornBench::percentiles(clientUs);
  const VornBench::Percentiles theirs = VornBench::percentiles(rawUs);
  state.counters["client_p50_us"] = ours.p50;
  state.counters["client_p99_us"] = ours.p99;
  state.counters["raw_p50_us"] = theirs.p50;
  state.counters["raw_p99_us"] = theirs.p99;
  state.counters["ratio_p50"] = theirs.p50 > 0 ? ours.p50 / theirs.p50 : 0;
  const double iterations = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
  state.counters["client_allocs"] = static_cast<double>(clientAllocations) / iterations;
  state.counters["raw_allocs"] = static_cast<double>(rawAllocations) / iterations;
}
BENCHMARK(BM_GetThroughClientBesideRaw)->UseRealTime()->MinTime(2.0);

// Range 2: the probe alone; range 1: the probe answered 426, "/protocol" and the check at 1;
// 0: the raw client's connection and the probe's bytes toward range 2, for the machine's share.
void BM_ConnectWithNegotiation(benchmark::State& state) {
  const int range = static_cast<int>(state.range(0));
  const int port = serverPort(range == 0 ? 2 : range);
  if (port == 0) {
    state.SkipWithError("no server");
    return;
  }
  std::vector<double> us;
  us.reserve(1 << 14);
  for (auto _ : state) {
    HttpClient client(HttpProtocol::V2);
    const auto begin = std::chrono::steady_clock::now();
    bool connected = false;
    if (range == 0) {
      VornBench::LoadClient raw(port, kProbe);
      connected = raw.isOpen() && raw.exchange();
    } else {
      connected = client.connectWithResult(String("127.0.0.1"), port) == HttpClient::ConnectionResult::CONNECTED;
    }
    us.push_back(micros(begin));
    if (!connected) {
      state.SkipWithError("not connected");
      break;
    }
    client.disconnect();
  }
  const VornBench::Percentiles p = VornBench::percentiles(us);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
}
BENCHMARK(BM_ConnectWithNegotiation)->Arg(0)->Arg(2)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // the servers' threads end with the process
}
