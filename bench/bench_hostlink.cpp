// Host link: request round trips over loopback (thread mode) and queueing of a client message.
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

#include "hostlink/client_server.h"
#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_messages.h"
#include "hostlink/target_msg.h"
#include "node/hosttool/host_link.h"
#include "rtcore/print.h"

namespace {

int ignore(void*, void*, uint32_t) { return 0; }

// Header + 32-byte payload sent, one acknowledgement byte back; the main loop dispatches. The
// host polls for the acknowledgement so that only the target's side of the wake-ups is measured.
void BM_RequestRoundTrip(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  uint8_t loopStarted = 0;
  HostRequestSettings settings = {1, 1, 12, 0, 1, &loopStarted, 1000};
  if (VornHostRequest_Init(&settings) != 0) {
    state.SkipWithError("request side did not start");
    return;
  }
  HostRequestClient client = {1, ignore, nullptr};
  handlerDataList[1] = &client;
  VornHostTool::RequestLink host;
  if (!host.connect("127.0.0.1", VornGetHostRequestPort(), 3000) || VornHostRequest_FinishInit() != 1) {
    state.SkipWithError("host did not connect");
    VornHostRequest_Close();
    return;
  }
  std::atomic<bool> stop{false};
  std::thread mainLoop([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (VornHostRequest_Handle(-1, nullptr) == 11) std::this_thread::yield();
    }
  });
  host.setBusyWaitAck(true);
  const std::vector<uint8_t> payload(32, 0x5a);
  for (auto _ : state) {
    if (host.request(1, payload) != 32) {
      state.SkipWithError("no acknowledgement");
      break;
    }
  }
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  stop = true;
  mainLoop.join();
  host.close();
  VornHostRequest_Close();
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime()->MinTime(1.0);

// One 300-byte message queued (the sender's side of taking it is included so the queue of five
// never fills).
void BM_RequestSendData300(benchmark::State& state) {
  auto rings = std::make_unique<CS_RequestRing[]>(2);
  CS_RingInit(&rings[0]);
  CS_RingInit(&rings[1]);
  auto* memory = new CS_MainMem{};
  memory->lowRing = rings.get();
  CS_SetMainMemory(0, 0, memory);
  CS_Client client = {};
  client.kind = 1;
  client.dataSize = 5 * 400;
  client.frameCount = 1;
  CS_Register(0, 0, &client, 1);
  std::vector<uint8_t> message(300, 1);
  TargetMsgHeader header = {};
  header.kind = 1;
  header.chunkLength = 300;
  std::memcpy(message.data(), &header, sizeof header);
  int32_t row, argument;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CS_RequestSendData(message.data(), &client));
    CS_RingPop(&rings[1], &row, &argument);
    client.header->queued.fetch_sub(1, std::memory_order_relaxed);
  }
  CS_FreeBuffer(memory, 1);
  CS_ResetMainMemory();
}
BENCHMARK(BM_RequestSendData300);

// The system-control memory and a target-request side (protocol 1 TCP or 2 none).
struct TargetSide {
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  uint16_t port = 0;
  bool ok = false;
  explicit TargetSide(int protocol, int hostLocation) {
    const std::string name = "VN_TR_SYS_bench_" + std::to_string(getpid());
    if (VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000) != 0) return;
    std::snprintf(memory->frameControl.path, sizeof memory->frameControl.path, "/dev/null");
    TargetRequestSettings settings = {memory, nullptr, &port, nullptr, protocol, hostLocation, 1, 11, protocol == 2, 0,
                                      1000, nullptr};
    ok = VornTargetRequest_Init(&settings) == 0;
  }
  ~TargetSide() {
    VornTargetRequest_Close();
    VornSystemCtrl_Stop(&memory, &handle);
  }
};

// Client messages of 39 + 4000 bytes (three chunks each, every chunk acknowledged) streamed to
// a host over loopback by the send thread; bytes per second as the host receives them. The
// host polls for chunks so that only the target's side of the wake-ups is measured.
void BM_ClientMessageStream(benchmark::State& state) {
  global_print_level = VORN_LEVEL_ALWAYS;
  TargetSide target(1, 1);
  if (!target.ok) {
    state.SkipWithError("target side did not start");
    return;
  }
  VornHostTool::SendLink host;
  if (!host.connect("127.0.0.1", target.port, 3000)) {
    state.SkipWithError("host did not connect");
    return;
  }
  host.setBusyPoll(true);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> received{0};
  std::thread reader([&] {
    VornHostTool::Chunk chunk;
    while (!stop.load(std::memory_order_relaxed)) {
      if (host.readChunk(&chunk, 50)) received.fetch_add(chunk.body.size() + 39, std::memory_order_relaxed);
    }
  });
  if (VornTargetRequest_FinishInit() != 1) {
    state.SkipWithError("send side did not connect");
    stop = true;
    reader.join();
    return;
  }
  CS_Client client = {};
  client.kind = 4;
  client.dataSize = 5 * 4100;
  client.frameCount = 1;
  CS_Register(0, 0, &client, 1);
  std::vector<uint8_t> message(39 + 4000, 3);
  TargetMsgHeader header = {};
  header.kind = 4;
  header.chunkLength = static_cast<int32_t>(message.size());
  std::memcpy(message.data(), &header, sizeof header);
  const uint64_t start = received.load();
  for (auto _ : state) {
    while (client.header->queued.load() >= CS_QueueLength(4)) VornTargetRequest_Handle(-1, nullptr);
    CS_RequestSendData(message.data(), &client);
    VornTargetRequest_Handle(-1, nullptr);
  }
  while (VornTargetRequest_Handle(-1, nullptr) != 3) {
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (received.load() - start < state.iterations() * message.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.SetBytesProcessed(static_cast<int64_t>(received.load() - start));
  state.counters["delivered"] = static_cast<double>(received.load() - start) / static_cast<double>(state.iterations() * message.size());
  stop = true;
  reader.join();
}
BENCHMARK(BM_ClientMessageStream)->UseRealTime()->MinTime(1.0);

// The end-of-pass call when nothing is pending.
void BM_TargetRequestHandleIdle(benchmark::State& state) {
  TargetSide target(2, 0);
  if (!target.ok) {
    state.SkipWithError("target side did not start");
    return;
  }
  VornTargetRequest_FinishInit();
  while (VornTargetRequest_Handle(-1, nullptr) != 3) {
  }
  for (auto _ : state) benchmark::DoNotOptimize(VornTargetRequest_Handle(-1, nullptr));
}
BENCHMARK(BM_TargetRequestHandleIdle);

}  // namespace
