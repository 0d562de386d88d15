// Remote object pointers against the embedded server of this process on loopback: a warm
// getValue of an I32 beside a raw keep-alive client that sends the same request bytes on a
// connection of its own (measured in alternation, so the load of the machine falls on both
// alike); pushing frames of 100 F64 values into a remote field (values per second, the last
// frame awaited in the field); and the resolution of a name whose owner's connection is cached.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "bench/http_load_client.h"
#include "framework/pointers/PushConnection.h"
#include "network/remote/ObjectPtrRemote.h"
#include "network/remote/RemoteObjectsManager.h"
#include "os/vorn_fpu.h"
#include "platform/base/PlatformLog.h"
#include "tests/network/http_test_root.h"
#include "tests/network/served_root.h"

namespace {

// What a remote pointer at version 2 writes to read the field "count" of root/g.
const char kRequest[] = "GET /resources/root/g&count HTTP/1.1\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\n\r\n";

void quiet(void*, VornPlatform::LogKind, const char*) {}

// The server with root/g, started once.
VornTest::TestRoot& served() {
  static VornTest::TestRoot* root = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    auto* made = new VornTest::TestRoot([](const String& name) -> Objects* { return new VornTest::ServedRoot(name); });
    RemoteObjectsManager::registerSearch();
    if (made->manager != nullptr) made->addGauge("g")->count = 7;
    return made;
  }();
  return *root;
}

ObjectPtr remotePointer(const std::string& relative) {
  ObjectPtr pointer;
  if (served().manager == nullptr) return pointer;
  RemoteObjectsManager::remoteObjectsManager().get()->getRemotePtr(Name(served().fullName(relative).c_str()), pointer);
  return pointer;
}

double micros(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

void BM_GetValueBesideRawGet(benchmark::State& state) {
  const ObjectPtr pointer = remotePointer("root/g");
  I32 count = 0;
  const Instance value(&count, DescriptorHelper<I32>::getDescriptor());
  VornBench::LoadClient raw(served().port(), kRequest);
  if (!pointer || !raw.isOpen() || pointer.ptrInterface->getValue("count", value) != STATUS_SUCCESS || count != 7 ||
      !raw.exchange()) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<double> ours, theirs;
  ours.reserve(1 << 16);
  theirs.reserve(1 << 16);
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    const Status status = pointer.ptrInterface->getValue("count", value);
    ours.push_back(micros(begin));
    begin = std::chrono::steady_clock::now();
    const bool rawDone = raw.exchange();
    theirs.push_back(micros(begin));
    if (status != STATUS_SUCCESS || !rawDone) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  const VornBench::Percentiles p = VornBench::percentiles(ours);
  const VornBench::Percentiles r = VornBench::percentiles(theirs);
  state.counters["get_p50_us"] = p.p50;
  state.counters["get_p99_us"] = p.p99;
  state.counters["raw_p50_us"] = r.p50;
  state.counters["raw_p99_us"] = r.p99;
  state.counters["ratio_p50"] = r.p50 > 0 ? p.p50 / r.p50 : 0;
}
BENCHMARK(BM_GetValueBesideRawGet)->UseRealTime()->MinTime(2.0);

void BM_PushF64Frames(benchmark::State& state) {
  const ObjectPtr pointer = remotePointer("root/g");
  if (!pointer) {
    state.SkipWithError("no connection");
    return;
  }
  const Descriptor* type = DescriptorHelper<F64>::getDescriptor();
  const Vorn::SharedPtr<PushConnection> connection(pointer.ptrInterface->openPushConnection(String("level"), type));
  if (!connection) {
    state.SkipWithError("no push connection");
    return;
  }
  std::vector<double> values(100);
  double next = 1;
  for (auto _ : state) {
    for (double& v : values) v = next++;
    if (connection->push(InstanceList(values.data(), sizeof(double), 100, type)) != STATUS_SUCCESS) {
      state.SkipWithError("push failed");
      return;
    }
  }
  // Until the last value is in the field: what the server has not taken counts too.
  F64 level = 0;
  const Instance field(&level, type);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (level != next - 1 && std::chrono::steady_clock::now() < deadline) {
    if (pointer.ptrInterface->getValue("level", field) != STATUS_SUCCESS) break;
  }
  if (level != next - 1) state.SkipWithError("the last value did not arrive");
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PushF64Frames)->UseRealTime()->MinTime(2.0);

void BM_ResolveWithCachedOwner(benchmark::State& state) {
  const ObjectPtr held = remotePointer("root/g");  // keeps the owner's connection alive
  if (!held) {
    state.SkipWithError("no connection");
    return;
  }
  const Name name(served().fullName("root/g").c_str());
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    ObjectPtr pointer;
    const auto begin = std::chrono::steady_clock::now();
    const bool found = RemoteObjectsManager::remoteObjectsManager().get()->getRemotePtr(name, pointer);
    us.push_back(micros(begin));
    if (!found) {
      state.SkipWithError("not resolved");
      break;
    }
  }
  const VornBench::Percentiles p = VornBench::percentiles(us);
  state.counters["p50_us"] = p.p50;
  state.counters["p99_us"] = p.p99;
}
BENCHMARK(BM_ResolveWithCachedOwner)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::_Exit(0);  // the server's threads end with the process
}
