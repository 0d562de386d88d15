// Host services: the answers that copy the most (a 64 KiB blob, 100 block outputs), each beside
// the plain copy it cannot beat, in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/blobs.h"
#include "hostlink/probe_ctrl.h"
#include "hostlink/return_signals.h"
#include "platform/simulink/simstruc.h"
#include "runtime/model_glue.h"
#include "runtime/print.h"
#include "runtime/run_settings.h"
#include "tests/hostlink/client_server_fixture.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr uint32_t kBlobSize = 65536;

void BM_BlobReply64KiB(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  VornTest::ClientServerMemory memory;
  VornBlobs_Reset();
  if (VornBlobs_Initialize() != 0 || VornBlobs_MemInit() != 0) {
    state.SkipWithError("blob service did not start");
    return;
  }
  std::vector<uint8_t> blob(kBlobSize, 0x5a);
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    if (VornBlobs_ReplyToReqBlob(blob.data(), kBlobSize, 7) != 0) {
      state.SkipWithError("not queued");
      break;
    }
    memory.drain();  // the sender takes it, so the one slot is free again
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobSize);
  VornBlobs_Close();
}
BENCHMARK(BM_BlobReply64KiB);

void BM_Memcpy64KiB(benchmark::State& state) {
  std::vector<uint8_t> from(kBlobSize, 0x5a), to(kBlobSize + 64);
  for (auto _ : state) {
    std::memcpy(to.data() + 43, from.data(), kBlobSize);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlobSize);
}
BENCHMARK(BM_Memcpy64KiB);

// Code 57 with 100 indexes over a model of 1000 block outputs.
struct OutputsModel {
  OutputsModel() : outputs(1000) {
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i] = static_cast<double>(i) * 0.5;
    record.modelData.blockIO = outputs.data();
    pRtModel = &record;
    vornSizeBlockIO = static_cast<int>(outputs.size() * sizeof(double));
    for (int i = 0; i < 100; ++i) indexes.push_back((i * 37) % 1000);
  }
  ~OutputsModel() {
    pRtModel = nullptr;
    vornSizeBlockIO = 0;
  }
  SimStruct record{};
  std::vector<double> outputs;
  std::vector<int32_t> indexes;
};

void BM_BlockOutputs100(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  VornTest::ClientServerMemory memory;
  OutputsModel model;
  g_signalsMaxValuesCnt = VORN_SIGNALS_MAX_VALUES;
  if (VornSignals_Alloc() != 0) {
    state.SkipWithError("return signals did not start");
    return;
  }
  std::vector<uint8_t> request(8 + 8 * model.indexes.size(), 0);
  const uint16_t code = 57, n = static_cast<uint16_t>(model.indexes.size());
  std::memcpy(request.data(), &code, 2);
  std::memcpy(request.data() + 4, &n, 2);
  for (size_t i = 0; i < model.indexes.size(); ++i) std::memcpy(request.data() + 8 + 8 * i, &model.indexes[i], 4);
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    if (VornReturnSignals_Recv(&VornRecvSimulinkData, request.data(), static_cast<uint32_t>(request.size())) != 0) {
      state.SkipWithError("not queued");
      break;
    }
    memory.drain();
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  VornSignals_Close();
}
BENCHMARK(BM_BlockOutputs100);

void BM_GatherLoop100(benchmark::State& state) {
  OutputsModel model;
  std::vector<double> gathered(model.indexes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < model.indexes.size(); ++i) gathered[i] = model.outputs[static_cast<size_t>(model.indexes[i])];
    benchmark::DoNotOptimize(gathered.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GatherLoop100);

// A probe-control request of 10 subcommands into a group's pending request.
std::vector<uint8_t> probeRequest() {
  std::vector<uint8_t> bytes(20, 0);
  auto put = [&bytes](size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  const int32_t codes[] = {34, 35, 36, 37, 40, 38, 34, 35, 36, 37};
  put(4, 10);
  for (int32_t code : codes) {
    const size_t at = bytes.size();
    bytes.resize(at + (code == 37 || code == 40 ? 28 : 24), 0);
    put(at, code);
    put(at + 4, 3);
    put(at + 8, 1);
  }
  return bytes;
}

void BM_ProbeRequest10(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  void* requests = nullptr;
  VornAcq_Init(&requests);
  std::vector<uint8_t> request = probeRequest();
  const uint64_t allocations = VornTest::allocationCount();
  for (auto _ : state) {
    if (VornProbeCtrl_Recv(requests, request.data(), static_cast<uint32_t>(request.size())) != 0) {
      state.SkipWithError("refused");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.counters["allocations"] = static_cast<double>(VornTest::allocationCount() - allocations);
  VornAcq_CloseAll();
}
BENCHMARK(BM_ProbeRequest10);

void BM_MemcpyProbeRequest(benchmark::State& state) {
  std::vector<uint8_t> request = probeRequest(), copy(request.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), request.data(), request.size());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyProbeRequest);

}  // namespace

BENCHMARK_MAIN();
