// The model's side of the asynchronous exchanges on a mapped region, one step each (n = 5), and
// the slot semaphore beside VornSem: an uncontended post and wait.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <atomic>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "async/async_registry.h"
#include "async/async_shm.h"
#include "rtcore/child_registry.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "os/vorn_semaphores.h"
#include "os/vorn_slot_locks.h"
#include "async/async_process.h"
#include "async/async_sfunctions.h"
#include "runtime/callbacks.h"
#include "tests/support/block_record.h"
#include "tests/support/alloc_counter.h"

namespace {

constexpr int kWidth = 5;

// One controller with one send block (mode 2, never waits) and one receive block.
struct Bench {
  explicit Bench(bool optimize, int sendMode = 2) {
    global_print_level = VORN_LEVEL_ALWAYS;
    std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "bench_async_%d", static_cast<int>(getpid()));
    if (optimize) {
      setenv("ASYNC_SEND_OPTIMIZE", "1", 1);
    } else {
      unsetenv("ASYNC_SEND_OPTIMIZE");
    }
    AsyncRegistry_Reset();
    controller = static_cast<AsyncCtrlBlock*>(std::calloc(1, sizeof(AsyncCtrlBlock)));
    send = static_cast<AsyncSendBlock*>(std::calloc(1, sizeof(AsyncSendBlock)));
    recv = static_cast<AsyncRecvBlock*>(std::calloc(1, sizeof(AsyncRecvBlock)));
    controller->ctrlId = 1;
    send->ctrlId = recv->ctrlId = 1;
    send->width = recv->width = kWidth;
    send->sendMode = static_cast<uint8_t>(sendMode);
    send->dataBuffer = data;
    send->output = &output;
    send->triggerValue = 1.0;
    for (int i = 0; i < 3; ++i) recv->outputs[i] = i < 2 ? &outputs[i] : values;
    AddAsyncCtrl(1);
    AddAsyncSend2(1, kWidth, &send->index, 1, 0);
    AddAsyncRecv2(1, kWidth, &recv->index, 1, 0);
    CB_AfterInit_GenAsync_Ctrl(controller);
    CB_AfterInit_SendAddData(send);
    CB_AfterInit_RecvAddData(recv);
  }
  ~Bench() {
    shm_unlink((std::string("/") + controller->shmName).c_str());
    std::free(controller);
    std::free(send);
    std::free(recv);
    AsyncRegistry_Reset();
  }
  AsyncCtrlBlock* controller;
  AsyncSendBlock* send;
  AsyncRecvBlock* recv;
  double data[kWidth] = {1, 2, 3, 4, 5};
  double output = 0.0;
  double outputs[2] = {};
  double values[kWidth] = {};
};

void allocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/step"] = benchmark::Counter(static_cast<double>(VornTest::allocationCount() - before),
                                                     benchmark::Counter::kAvgIterations);
}

// Argument 0 plain, 1 optimised.
void BM_SendStep(benchmark::State& state) {
  Bench bench(state.range(0) == 1);
  if (bench.send->area == nullptr) state.SkipWithError("no region");
  uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    AsyncShm_SendStep(bench.send, "bench");
    benchmark::DoNotOptimize(bench.output);
  }
  allocations(state, before);
}
BENCHMARK(BM_SendStep)->Arg(0)->Arg(1);

void BM_RecvStep(benchmark::State& state) {
  Bench bench(false);
  if (bench.recv->area == nullptr) state.SkipWithError("no region");
  uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    bench.recv->inputCopy += 1.0;
    AsyncShm_RecvStep(bench.recv, "bench");
    benchmark::DoNotOptimize(bench.values[0]);
  }
  allocations(state, before);
}
BENCHMARK(BM_RecvStep);

// The blocks' own output methods through their S-function records, beside a plain copy of the
// same doubles into the mapped region.
struct BlockBench {
  BlockBench() {
    global_print_level = VORN_LEVEL_ALWAYS;
    std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "bench_blocks_%d", static_cast<int>(getpid()));
    unsetenv("ASYNC_SEND_OPTIMIZE");
    AsyncRegistry_Reset();
    VornCallbacks_Reset();
    dravikstruct = 1;
    controller = static_cast<AsyncCtrlBlock*>(std::calloc(1, sizeof(AsyncCtrlBlock)));
    controller->ctrlId = 1;
    AddAsyncCtrl(1);
    Register_CB_Init(controller, CB_AfterInit_GenAsync_Ctrl, 2, 0.0);
    using VornTest::BlockRecord;
    std::vector<std::vector<double>> sendParams = {BlockRecord::real(1), BlockRecord::real(1), BlockRecord::real(3)};
    std::vector<std::vector<double>> recvParams = {BlockRecord::real(1), BlockRecord::real(1)};
    for (int i = 0; i < 10; ++i) sendParams.push_back(BlockRecord::real(0));
    for (int i = 0; i < 10; ++i) recvParams.push_back(BlockRecord::real(0));
    send = std::make_unique<BlockRecord>(sfun_send_async, sendParams, std::vector<int>{1, kWidth}, std::vector<int>{1});
    recv = std::make_unique<BlockRecord>(sfun_recv_async, recvParams, std::vector<int>{1},
                                         std::vector<int>{1, 1, kWidth});
    send->start();
    recv->start();
    CB_VornAfterInit(0.0);
    send->input(0)[0] = 1.0;
  }
  ~BlockBench() {
    send->terminate();
    recv->terminate();
    shm_unlink((std::string("/") + controller->shmName).c_str());
    std::free(controller);
    AsyncRegistry_Reset();
    VornCallbacks_Reset();
  }
  AsyncCtrlBlock* controller;
  std::unique_ptr<VornTest::BlockRecord> send;
  std::unique_ptr<VornTest::BlockRecord> recv;
};

void BM_BlockOutputs(benchmark::State& state) {
  BlockBench bench;
  if (bench.controller->shmBase == nullptr) state.SkipWithError("no region");
  int which = static_cast<int>(state.range(0));
  double values[kWidth] = {1, 2, 3, 4, 5};
  uint8_t* target = bench.controller->shmBase + 12205;  // an odd offset, as a send area's data
  uint64_t before = VornTest::allocationCount();
  for (auto _ : state) {
    if (which == 0) {
      bench.send->outputs();
    } else if (which == 1) {
      bench.recv->outputs();
    } else {
      std::memcpy(target, values, sizeof values);
      benchmark::ClobberMemory();
    }
  }
  allocations(state, before);
  state.SetLabel(which == 0 ? "send block" : which == 1 ? "receive block" : "memcpy");
}
BENCHMARK(BM_BlockOutputs)->Arg(0)->Arg(1)->Arg(2)->Arg(0)->Arg(1)->Arg(2);

// Model to process and back in send mode 1 (the send, the process takes it and acknowledges),
// beside a raw ping-pong of two processes on the same slot semaphores; interleaved.
void BM_RoundTrip(benchmark::State& state) {
  if (state.range(0) == 0) {
    Bench bench(false, 1);
    LaunchedProcess* process = nullptr;
    int pid = -1;
    std::string size = std::to_string(bench.controller->shmSize);
    if (launchProcess(BENCH_QORLINK, bench.controller->shmName, size.c_str(), "VN_TR_SYS_bench", &process, &pid) != 0) {
      state.SkipWithError("Qorlink did not start");
      return;
    }
    for (auto _ : state) AsyncShm_SendStep(bench.send, "bench");
    VornExecState = 0;
    AsyncShm_WriteState(bench.controller);
    AsyncShm_PostMainSend(bench.controller);
    VornChildren_Wait(pid, 5000, nullptr);
    VornChildren_Forget(pid);
    waitProcess(process);
    VornExecState = 1;
    state.SetLabel("send mode 1 with Qorlink");
    return;
  }
  auto* shared = static_cast<unsigned char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  auto* ping = reinterpret_cast<VornSemSlot*>(shared + 9);
  auto* pong = reinterpret_cast<VornSemSlot*>(shared + 33);
  auto* stop = reinterpret_cast<std::atomic<uint32_t>*>(shared + 64);
  VnSemInit(ping, "ping", 0);
  VnSemInit(pong, "pong", 0);
  stop->store(0);
  pid_t child = fork();
  if (child == 0) {
    while (stop->load() == 0) {
      if (VornSemTimedWait(ping, 100'000'000) == 0) VornSemPost(pong);
    }
    _exit(0);
  }
  for (auto _ : state) {
    VornSemPost(ping);
    VornSemTimedWait(pong, 1'000'000'000);
  }
  stop->store(1);
  VornSemPost(ping);
  waitpid(child, nullptr, 0);
  munmap(shared, 4096);
  state.SetLabel("raw ping-pong");
}
BENCHMARK(BM_RoundTrip)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->UseRealTime();

// The slot at an odd offset, as in a region, beside a VornSem; one post and one wait each.
alignas(64) unsigned char gSlotBytes[64];

void BM_SemaphorePostWait(benchmark::State& state) {
  bool slot = state.range(0) == 1;
  auto* slotSem = reinterpret_cast<VornSemSlot*>(gSlotBytes + 1);
  VornSem plain;
  VnSemInit(slotSem, "slot", 0);
  VnSemInit(&plain, "plain", 0);
  for (auto _ : state) {
    if (slot) {
      VornSemPost(slotSem);
      VornSemTimedWait(slotSem, 1'000'000'000);
    } else {
      VornSemPost(&plain);
      VornSemTimedWait(&plain, 1'000'000'000);
    }
  }
  state.SetLabel(slot ? "slot" : "VornSem");
}
// Interleaved in one run, so both see the same machine.
BENCHMARK(BM_SemaphorePostWait)->Arg(0)->Arg(1)->Arg(0)->Arg(1);

}  // namespace
