// The OHCI driver's per-packet work over the simulated controllers, driver CPU time only (what
// the simulated hardware does to deliver a packet is outside the timed region):
//   ReceiveBlockWrite: a search that delivers one 24-byte block write, the wait that takes it and
//   the release of its slot (target: under 2 us plus OhciNanoSleepDuration per packet, no
//   allocation); MemcpyOfThePacket: a memcpy of the same 24 bytes, for the ratio.
// Counters: allocations per iteration.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_open.h"
#include "links/ohci/ohci_recv.h"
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
    mName = "vorn_bench_ohci_" + std::to_string(getpid());
    setenv("VORN_SIM_WORLD", mName.c_str(), 1);
    setenv("VORN_SIM_HOST", "bench", 1);
    setenv("REDHAWK_CORVANE_ROOT", mRoot.c_str(), 1);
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
    for (int i = 0; i < 10; ++i) OhciHandleIdle(mCards[0]);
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
    unlink((mRoot + "/common/bin/OhciIsr.ko").c_str());
    rmdir((mRoot + "/common/bin").c_str());
    rmdir((mRoot + "/common").c_str());
    rmdir(mRoot.c_str());
  }
  bool ok() const { return mCards[0] != nullptr && mCards[1] != nullptr && mCards[0]->selfIdCount == 2; }
  // What the bus does: a block write from the other card arrives.
  void arrive(const uint8_t* data, uint32_t length) {
    VornSim::injectBlockWrite(*mWorld, mSims[0], mCards[1]->localNodeId, data, length);
  }
  OhciHandle receiver() const { return mCards[0]; }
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
  state.counters["allocations_per_packet"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(ReceiveBlockWrite)->Arg(1000)->Arg(0);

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

BENCHMARK_MAIN();
