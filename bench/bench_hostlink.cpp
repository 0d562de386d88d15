// Host link: request round trips over loopback (thread mode) and queueing of a client message.
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "hostlink/client_server.h"
#include "hostlink/host_request.h"
#include "hostlink/target_msg.h"
#include "platform/target/hosttool/host_link.h"
#include "runtime/print.h"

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

}  // namespace

BENCHMARK_MAIN();
