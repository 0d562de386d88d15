// The OHCI driver's per-packet work over the simulated controllers, driver CPU time only (what
// the simulated hardware does to deliver a packet is outside the timed region):
//   ReceiveBlockWrite: a search that delivers one 24-byte block write, the wait that takes it and
//   the release of its slot (target: under 2 us plus OhciNanoSleepDuration per packet, no
//   allocation); MemcpyOfThePacket: a memcpy of the same 24 bytes, for the ratio.
// SimulatedRegisterWrite gives the simulator's cost of one register access, which the driver
// paths above include (a send makes three or four, a receive none).
//   LinkPairPerStep: the medium's send of a 24-byte status link (CommRtSendOhci) and the receive
//   of the peer's (CommRtRecvOhci), as one step makes them (target: under 10 us per link pair, no
//   allocation). Both cards are opened by this process: the driver's CPU time is the same as
//   with the peer in a process of its own, and the simulated hardware's part runs outside the
//   timed region either way.
// Counters: allocations per iteration, packets the simulated receiver lost (0).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "links/commrt.h"
#include "links/commrt_ohci.h"
#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_medium_maps.h"
#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_open.h"
#include "links/ohci/ohci_recv.h"
#include "links/ohci/ohci_send.h"
#include "links/pci/pci_port.h"
#include "links/pci/vorn_pci.h"
#include "platform/ohcisim/ohci_sim.h"
#include "tests/support/alloc_counter.h"

namespace {

// Two cards of one simulated host on one cable, opened by this process.
class SimulatedBus {
 public:
  SimulatedBus() {
    char folder[] = "/tmp/vorn_bench_ohci_XXXXXX";
    mRoot = mkdtemp(folder);
    mkdir((mRoot + "/common").c_str(), 0755);
    mkdir((mRoot + "/common/bin").c_str(), 0755);
    std::ofstream(mRoot + "/common/bin/OhciIsr.ko") << "interrupt module";
    static int instances = 0;
    mName = "vorn_bench_ohci_" + std::to_string(getpid()) + "_" + std::to_string(++instances);
    setenv("VORN_SIM_WORLD", mName.c_str(), 1);
    setenv("VORN_SIM_HOST", "bench", 1);
    setenv("REDHAWK_CORVANE_ROOT", mRoot.c_str(), 1);
    VnPci_SetMachine(VornSim::machine());
    mWorld = VornSim::World::create(mName);
    const int host = mWorld->addHost("bench");
    mWorld->host(host)->moduleLoaded = 1;
    for (uint32_t i = 0; i < 2; ++i) {
      VornSim::OhciCardSpec spec;
      spec.guidLo = 0x100 + i;
      VornSim::DeviceSpec pci;
      pci.vendor = 0x104C;
      pci.device = 0x8023;
      pci.bars[0] = 0xFEB00000u + 0x1000u * i;
      mSims[i] = VornSim::ohciCard(*mWorld, host, VornSim::addOhciCard(*mWorld, host, spec, pci));
      OhciOpen(static_cast<int>(i), &mCards[i]);
    }
    VornSim::plugCable(*mWorld, host, 0, 0, host, 1, 0);
    BufPrepInt(mCards[0]);
    BufPrepInt(mCards[1]);
    for (int i = 0; i < 10; ++i) {
      OhciHandleIdle(mCards[0]);
      OhciHandleIdle(mCards[1]);
    }
    mRequest.guidHi = mCards[1]->guidHi;
    mRequest.guidLo = mCards[1]->guidLo;
    OhciAddRecvRequest(mCards[0], &mRequest);
  }
  ~SimulatedBus() {
    OhciRemoveAllRecvRequests(mCards[0]);
    OhciFreeRecvRequest(&mRequest);
    for (OhciHandle card : mCards) OhciClose(card);
    mWorld.reset();
    VornSim::World::remove(mName);
    // The next bus is a world of its own: the process forgets this one.
    VnPci_ResetForTests();
    OhciOpen_ResetForTests();
    VnPci_SetMachine(nullptr);
    VornSim::resetProcessWorld();
    unlink((mRoot + "/common/bin/OhciIsr.ko").c_str());
    rmdir((mRoot + "/common/bin").c_str());
    rmdir((mRoot + "/common").c_str());
    rmdir(mRoot.c_str());
  }
  uint64_t lost() const { return mSims[0]->packetsLost; }
  bool ok() const { return mCards[0] != nullptr && mCards[1] != nullptr && mCards[0]->selfIdCount == 2; }
  // What the bus does: a block write from the other card arrives.
  void arrive(const uint8_t* data, uint32_t length) {
    VornSim::injectBlockWrite(*mWorld, mSims[0], mCards[1]->localNodeId, data, length);
  }
  OhciHandle receiver() const { return mCards[0]; }
  OhciHandle sender() const { return mCards[1]; }
  const OhciRemoteCard* senderPeer() const { return &mCards[1]->remoteCards[1]; }
  // The controller's part of a send, run outside the timed region.
  void deferTransmits() { mSims[1]->knobs.transmitDelayUs = 1000000000u; }
  void transmit() { VornSim::runTransmitNow(*mWorld, mSims[1]); }
  void drain() {
    OhciHandleIdle(mCards[0]);
    while (mRequest.counters->count > 0) {
      OhciWaitRecvReqAvail(mCards[0], &mRequest, nullptr, -1);
      OhciSetRecvReqDone(mCards[0], &mRequest);
    }
  }
  OhciRecvRequest* request() { return &mRequest; }

 private:
  std::string mRoot, mName;
  std::unique_ptr<VornSim::World> mWorld;
  VornSim::OhciCardState* mSims[2] = {};
  OhciHandle mCards[2] = {};
  OhciRecvRequest mRequest{};
};

void ReceiveBlockWrite(benchmark::State& state) {
  OhciNanoSleepDuration = static_cast<double>(state.range(0));
  SimulatedBus bus;
  if (!bus.ok()) {
    state.SkipWithError("the simulated bus did not come up");
    return;
  }
  uint8_t record[24];
  std::memset(record, 0x5A, sizeof record);
  uint64_t allocations = 0;
  uint64_t before = 0;
  bool first = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (!first) allocations += VornTest::allocationCount() - before;
    first = false;
    bus.arrive(record, sizeof record);
    before = VornTest::allocationCount();
    state.ResumeTiming();
    OhciWaitRecvReqAvail(bus.receiver(), bus.request(), nullptr, -1);
    OhciSetRecvReqDone(bus.receiver(), bus.request());
  }
  allocations += VornTest::allocationCount() - before;
  state.counters["lost"] = benchmark::Counter(static_cast<double>(bus.lost()));
  state.counters["allocations_per_packet"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(ReceiveBlockWrite)->Arg(1000)->Arg(0);

void SendBlockWrite(benchmark::State& state) {
  SimulatedBus bus;
  if (!bus.ok()) {
    state.SkipWithError("the simulated bus did not come up");
    return;
  }
  bus.deferTransmits();
  OhciSendDescr* send = nullptr;
  OhciAllocAsyncSendDescr(bus.sender(), 24, &send);
  std::memset(send->data, 0x5A, 24);
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = VornTest::allocationCount();
    OhciStartAsyncSend(bus.sender(), send, bus.senderPeer());
    state.PauseTiming();
    allocations += VornTest::allocationCount() - before;
    bus.transmit();
    bus.drain();
    state.ResumeTiming();
    const uint64_t waitBefore = VornTest::allocationCount();
    OhciWaitLastSendDone(bus.sender(), send);
    allocations += VornTest::allocationCount() - waitBefore;
  }
  OhciFreeAsyncSendDescr(bus.sender(), send);
  VornSim::stopTransmitPump();
  state.counters["lost"] = benchmark::Counter(static_cast<double>(bus.lost()));
  state.counters["allocations_per_send"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(SendBlockWrite);

void LinkPairPerStep(benchmark::State& state) {
  SimulatedBus bus;
  if (!bus.ok()) {
    state.SkipWithError("the simulated bus did not come up");
    return;
  }
  bus.deferTransmits();
  // Card 1 carries the send link, card 0 receives it: the medium's two link records.
  ohciCards.slots[0] = {bus.receiver(), 1, 0, 0};
  ohciCards.slots[1] = {bus.sender(), 1, 0, 0};
  uint8_t out[24], in[24];
  std::memset(out, 0x5A, sizeof out);
  CommRtBlkList* outBlocks = CommRtBlkList_New(1);
  outBlocks->block[0] = {out, sizeof out};
  outBlocks->total = sizeof out;
  CommRtBlkList* inBlocks = CommRtBlkList_New(1);
  inBlocks->block[0] = {in, sizeof in};
  inBlocks->total = sizeof in;
  OhciLinkRec send{};
  send.localCard = 1;
  send.target = bus.senderPeer();
  send.blocks = outBlocks;
  OhciAllocAsyncSendDescr(bus.sender(), sizeof out, &send.descriptor);
  OhciLinkRec recv{};
  recv.localCard = 0;
  recv.blocks = inBlocks;
  // The bus's own request stays posted for the sender's GUID: the link's takes every card.
  OhciRemoveAllRecvRequests(bus.receiver());
  OhciAddRecvRequest(bus.receiver(), &recv.request);
  uint64_t allocations = 0;
  int failed = 0;
  for (auto _ : state) {
    const uint64_t before = VornTest::allocationCount();
    failed += CommRtSendOhci(&send, send.descriptor, nullptr) != 0;
    state.PauseTiming();
    allocations += VornTest::allocationCount() - before;
    bus.transmit();  // the write reaches card 0
    ++out[0];
    state.ResumeTiming();
    const uint64_t receiveBefore = VornTest::allocationCount();
    failed += CommRtRecvOhci(&recv, nullptr, nullptr) != 0;
    allocations += VornTest::allocationCount() - receiveBefore;
  }
  OhciRemoveAllRecvRequests(bus.receiver());
  OhciFreeRecvRequest(&recv.request);
  OhciFreeAsyncSendDescr(bus.sender(), send.descriptor);
  ohciCards = {};
  std::free(outBlocks);
  std::free(inBlocks);
  VornSim::stopTransmitPump();
  state.counters["failed"] = benchmark::Counter(failed);
  state.counters["lost"] = benchmark::Counter(static_cast<double>(bus.lost()));
  state.counters["allocations_per_step"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(LinkPairPerStep);

// One register write of the simulated controller (lock, log, decode): what each register access
// of the paths above costs on the simulator.
void SimulatedRegisterWrite(benchmark::State& state) {
  SimulatedBus bus;
  uint32_t value = 0;
  for (auto _ : state) REG_WRITE(bus.sender(), OHCI_FAIRNESS_CONTROL, ++value & 0x3F);
}
BENCHMARK(SimulatedRegisterWrite);

// The timer's own pause and resume, which the two paths above make once per iteration.
void PauseResumeOnly(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    state.ResumeTiming();
  }
}
BENCHMARK(PauseResumeOnly);

void MemcpyOfThePacket(benchmark::State& state) {
  uint8_t source[24], target[24];
  std::memset(source, 0x5A, sizeof source);
  for (auto _ : state) {
    benchmark::DoNotOptimize(source);
    std::memcpy(target, source, sizeof target);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(MemcpyOfThePacket);

}  // namespace
