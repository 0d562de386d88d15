// Status round trip between two processes over the shared-memory medium (a 24-byte record sent
// by this process and echoed by a forked peer), in flag mode with both processes on CPUs of
// their own (target: median under 2 us) and in semaphore mode (target: under 30 us). Each
// iteration also makes one round trip of a raw shared-memory ping-pong of the same kind, echoed
// by the same peer on the same two CPUs, so that both see the same CPUs and load of the machine.
// The counters give both medians and 99th percentiles, their ratio, and the heap allocations per
// round trip (target 0). A third floor moves the record in the link's own layout and flags by
// hand (BM_LayoutFloorRoundTrip): what the link loses to the raw ping-pong that it loses too is
// the layout's, not the link code's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <x86intrin.h>

#include "bench/bench_links_support.h"
#include "links/commrt.h"
#include "platform/base/PlatformLog.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "os/vorn_semaphores.h"

namespace {

using namespace VornBench;

// CPUs of this process's set from the top, one per spinning process (this one and the peer).
cpu_set_t startAffinity() {
  static const cpu_set_t allowed = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
  }();
  return allowed;
}
const cpu_set_t kStartAffinity = startAffinity();  // before any pinning

void pinTo(int which) {
  cpu_set_t allowed = kStartAffinity;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  if (cpus.size() < 2) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpus[cpus.size() - 1 - static_cast<size_t>(which)], &one);
  sched_setaffinity(0, sizeof one, &one);
}

void unpin() {
  cpu_set_t all = kStartAffinity;
  sched_setaffinity(0, sizeof all, &all);
}

// One end of the link pair: node 2 in this process, node 5 in the peer.
struct LinkEnd : StatusLinkEnd {
  bool setUp(int self, int peer) {
    VornLogicalNode = self;
    registerLinks(peer);
    uint16_t port = 0;
    return CommRtInit(COMMRT_MEDIUM_UDP, &port) == 0;
  }
};

void prepareProcess(bool flags, unsigned long instance) {
  VornPlatform::setLogSink(noLog, nullptr);
  VornErrorState_Reset();
  CommRt_Reset();
  VornInstanceId = instance;
  VornLoadId = 1;
  VornAutoRunMode = 1;
  VornExecState = VORN_EXEC_PAUSED;
  setenv("nODE_mAP_lOG_nAME", "2 bench 5 bench", 1);
  setenv("nODE_mAP_nAME_iPaDDR", "bench 127.0.0.1", 1);
  if (flags) {
    setenv("DISABLE_INT", "ON", 1);
  } else {
    unsetenv("DISABLE_INT");
  }
}

// The raw ping-pong: one shared page, a word per direction, spinning (flags) or two of our
// process-shared semaphores (semaphores), with no link layer in between. The link's own peer
// echoes it, so link and raw run on the same pair of CPUs.
struct RawPage {
  std::atomic<uint32_t> ping;
  std::atomic<uint32_t> pong;
  VornSem toPeer;
  VornSem toHere;
  StatusWords data;
};

struct RawPair {
  RawPage* page = nullptr;
  bool flags = false;
  uint32_t step = 0;
  StatusWords record = {};

  // Before the fork: both processes share the page.
  bool map(bool spin) {
    flags = spin;
    void* memory = mmap(nullptr, sizeof(RawPage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    page = new (memory) RawPage();
    VnSemInit(&page->toPeer, "raw", 0);
    VnSemInit(&page->toHere, "raw", 0);
    return true;
  }
  void exchange(uint32_t value) {
    record.word[0] = value;
    std::memcpy(&page->data, &record, sizeof record);
    ++step;
    if (flags) {
      page->ping.store(step, std::memory_order_release);
      while (page->pong.load(std::memory_order_acquire) != step) {
      }
    } else {
      VornSemPost(&page->toPeer);
      VornSemWaitBlocking(&page->toHere);
    }
    std::memcpy(&record, &page->data, sizeof record);
  }
  // The peer's side of one exchange.
  void echo() {
    ++step;
    if (flags) {
      while (page->ping.load(std::memory_order_acquire) != step) {
      }
    } else {
      VornSemWaitBlocking(&page->toPeer);
    }
    StatusWords copy;
    std::memcpy(&copy, &page->data, sizeof copy);
    std::memcpy(&page->data, &copy, sizeof copy);
    if (flags) {
      page->pong.store(step, std::memory_order_release);
    } else {
      VornSemPost(&page->toHere);
    }
  }
  void unmap() { munmap(page, sizeof(RawPage)); }
};

// The peer pins itself before anything spins: under a real-time policy a process left on the
// sender's CPU would never run again.
[[noreturn]] void echoPeer(bool flags, RawPair& raw) {
  if (flags) pinTo(1);
  LinkEnd end;
  if (!end.setUp(5, 2)) _exit(3);
  echoUntilQuit(end, [](void* pair) { static_cast<RawPair*>(pair)->echo(); }, &raw);
}

void BM_StatusRoundTrip(benchmark::State& state, bool flags) {
  static unsigned long instance = static_cast<unsigned long>(getpid()) * 10u;
  prepareProcess(flags, ++instance);
  RawPair raw;
  if (!raw.map(flags)) {
    state.SkipWithError("no memory for the raw ping-pong");
    return;
  }
  const pid_t peer = fork();
  if (peer == 0) echoPeer(flags, raw);
  if (flags) pinTo(0);
  LinkEnd end;
  if (!end.setUp(2, 5)) {
    state.SkipWithError("link set-up failed");
    kill(peer, SIGKILL);
    waitpid(peer, nullptr, 0);
    raw.unmap();
    if (flags) unpin();
    return;
  }
  RoundTrips trips;
  timeRoundTrips(state, end, raw, trips);
  end.quit();
  int status = 0;
  waitpid(peer, &status, 0);
  CommRtClose();
  raw.unmap();
  if (flags) unpin();
  reportRoundTrips(state, trips);
}

BENCHMARK_CAPTURE(BM_StatusRoundTrip, flags, true)->Iterations(100000)->UseRealTime();
BENCHMARK_CAPTURE(BM_StatusRoundTrip, semaphores, false)->Iterations(50000)->UseRealTime();

// The link's layout without the link: the record handed over in a segment's place (24 bytes from
// offset 48, over two cache lines, behind the ready and free flags at 40 and 44, each cleared by
// the side that waited on it, the lines fetched as the link fetches them) by hand, beside the raw
// ping-pong, alternately between the same two processes on the same two CPUs. What the link's
// figures lose to the raw floor's that this floor loses too is the layout's and the flags', not
// the link code's: median_us and p99_us are this floor's, raw_* the raw ping-pong's.
struct LayoutSegments {
  alignas(4096) uint8_t toPeer[4096];
  alignas(4096) uint8_t toHere[4096];
};

constexpr size_t kLayoutData = 48;
constexpr size_t kLayoutReady = 40;
constexpr size_t kLayoutFree = 44;
constexpr uint64_t kLayoutSpinLimitNs = 10000000000ull;  // a peer gone is given up on after 10 s

std::atomic<int32_t>& layoutFlag(uint8_t* segment, size_t offset) {
  return *reinterpret_cast<std::atomic<int32_t>*>(segment + offset);
}

bool layoutSpin(std::atomic<int32_t>& flag) {
  uint64_t deadline = 0;
  for (uint32_t spins = 1; flag.load(std::memory_order_acquire) == 0; ++spins) {
    _mm_pause();
    if (spins % (1u << 16) != 0) continue;
    const uint64_t now = nowNs();
    if (deadline == 0) deadline = now + kLayoutSpinLimitNs;
    if (now >= deadline) return false;
  }
  flag.store(0, std::memory_order_relaxed);
  return true;
}

bool layoutSend(uint8_t* segment, const StatusWords& record) {
  asm volatile("prefetchw %0" : : "m"(*segment));
  asm volatile("prefetchw %0" : : "m"(*(segment + 64)));
  if (!layoutSpin(layoutFlag(segment, kLayoutFree))) return false;
  std::memcpy(segment + kLayoutData, &record, sizeof record);
  layoutFlag(segment, kLayoutReady).store(1, std::memory_order_release);
  return true;
}

bool layoutRecv(uint8_t* segment, StatusWords& record) {
  if (!layoutSpin(layoutFlag(segment, kLayoutReady))) return false;
  __builtin_prefetch(segment + 64, 0, 3);
  std::memcpy(&record, segment + kLayoutData, sizeof record);
  layoutFlag(segment, kLayoutFree).store(1, std::memory_order_release);
  return true;
}

void BM_LayoutFloorRoundTrip(benchmark::State& state) {
  RawPair raw;
  void* memory = mmap(nullptr, sizeof(LayoutSegments), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED || !raw.map(true)) {
    if (memory != MAP_FAILED) munmap(memory, sizeof(LayoutSegments));
    state.SkipWithError("no memory for the floors");
    return;
  }
  auto* segments = new (memory) LayoutSegments();
  layoutFlag(segments->toPeer, kLayoutFree).store(1);
  layoutFlag(segments->toHere, kLayoutFree).store(1);
  const uint64_t trips = static_cast<uint64_t>(state.max_iterations);
  const pid_t peer = fork();
  if (peer == 0) {
    pinTo(1);
    StatusWords record = {};
    for (uint64_t i = 0; i < trips; ++i) {
      if (!layoutRecv(segments->toPeer, record)) _exit(4);
      record.word[1] = ~record.word[0];
      if (!layoutSend(segments->toHere, record)) _exit(4);
      raw.echo();
    }
    _exit(0);
  }
  pinTo(0);
  RoundTrips result;
  StatusWords record = {};
  uint32_t step = 0;
  bool answered = true;
  for (auto _ : state) {
    uint64_t start = nowNs();
    record.word[0] = ++step;
    const bool moved = layoutSend(segments->toPeer, record) && layoutRecv(segments->toHere, record);
    const uint64_t took = nowNs() - start;
    if (!moved) {
      answered = false;
      state.SkipWithError("the floor's peer stopped answering");
      break;
    }
    start = nowNs();
    raw.exchange(step);
    if (result.count < kSamples) {
      result.samples[result.count] = took;
      result.rawSamples[result.count++] = nowNs() - start;
    }
    result.intact = result.intact && record.word[0] == step && record.word[1] == ~step;
  }
  if (!answered) kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  unpin();
  raw.unmap();
  munmap(memory, sizeof(LayoutSegments));
  reportRoundTrips(state, result);
}
BENCHMARK(BM_LayoutFloorRoundTrip)->Iterations(100000)->UseRealTime();

}  // namespace
