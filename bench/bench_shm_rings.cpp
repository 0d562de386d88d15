// Shared rings between two processes: the round trip of one packet over two rings (this
// process writes into one, a peer process echoes into the other), beside a raw shared-memory
// ping-pong of the same size that waits the same way (a look, a yield, a second look, then a
// process-shared futex word); the one-way throughput of full packets; the allocations per packet.
//
// The peer is this program run again with "--echo GUID GUID" or "--source GUID COUNT".
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <linux/futex.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "network/shm/SharedMemoryStream.h"
#include "os/vorn_fpu.h"
#include "tests/support/alloc_counter.h"

namespace {

using Queue = SharedMemoryStream::Queue;
using Packet = SharedMemoryStream::Packet;

// The child replaces itself with this same program. The strings belong to arguments and self,
// which outlive the execv call, and the list must end with a null pointer. If execv fails, _exit
// leaves without running the exit handlers inherited from the parent.
pid_t startPeer(const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    static std::string self = "/proc/self/exe";
    argv.push_back(self.data());
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  return pid;
}

// The raw peer loops without end and a ring peer may be blocked in a wait, so the process is
// killed outright; waitpid then collects it so that no zombie stays behind.
void endPeer(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

int runEcho(const char* in, const char* out) {
  Queue from;
  Queue to;
  if (from.open(Guid(String(in))) != STATUS_SUCCESS || to.open(Guid(String(out))) != STATUS_SUCCESS) return 1;
  for (;;) {
    Packet* packet = from.getNextReadItem(-1);
    if (packet == nullptr) return 0;
    Packet* slot = to.getNextWriteItem(-1);
    if (slot == nullptr) return 0;
    // The copy comes before releaseReadItem, because a released slot may be filled again by the
    // writer.
    std::memcpy(slot, packet, sizeof(Packet));
    to.postWriteItem();
    from.releaseReadItem();
  }
}

int runSource(const char* guid, long count) {
  Queue to;
  if (to.open(Guid(String(guid))) != STATUS_SUCCESS) return 1;
  for (long i = 0; i < count; ++i) {
    Packet* slot = to.getNextWriteItem(-1);
    if (slot == nullptr) return 0;
    // An amount of 0 stands for a full packet, which is how the reader in BM_RingOneWayThroughput
    // counts it.
    slot->amount = 0;
    slot->data[0] = static_cast<Byte>(i);
    to.postWriteItem();
  }
  return 0;
}

void BM_RingRoundTripOnePacket(benchmark::State& state) {
  const Guid out = Guid::getNew();
  const Guid back = Guid::getNew();
  Queue request;
  Queue answer;
  if (request.create(out) != STATUS_SUCCESS || answer.create(back) != STATUS_SUCCESS) {
    state.SkipWithError("no rings");
    return;
  }
  // Both rings exist before the peer starts, since it opens them by GUID. What is out here is the
  // peer's input, and back is its output. One packet is under way at a time, and its first byte
  // carries the packet number, cut to a Byte, so a stale echo is noticed.
  const pid_t pid = startPeer({"--echo", out.uuid.get(), back.uuid.get()});
  const uint64_t allocationsBefore = VornTest::allocationCount();
  long packets = 0;
  for (auto _ : state) {
    Packet* slot = request.getNextWriteItem(-1);
    slot->amount = 0;
    slot->data[0] = static_cast<Byte>(packets);
    request.postWriteItem();
    Packet* echoed = answer.getNextReadItem(-1);
    if (echoed == nullptr || echoed->data[0] != static_cast<Byte>(packets)) {
      state.SkipWithError("lost echo");
      break;
    }
    answer.releaseReadItem();
    ++packets;
  }
  state.counters["allocations_per_packet"] =
      static_cast<double>(VornTest::allocationCount() - allocationsBefore) / static_cast<double>(packets > 0 ? packets : 1);
  request.close();
  answer.close();
  endPeer(pid);
}
// Real time is used because much of a round trip passes in the other process and does not count as
// CPU time here.
BENCHMARK(BM_RingRoundTripOnePacket)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

// The raw ping-pong: one 257-byte slot per direction, a sequence word and a waiting flag each.
struct RawSide {
  // This is also the futex word. The two sides strictly take turns, so it rises by one per post
  // and a waiter can test for the exact number it expects.
  std::atomic<int> sequence;
  std::atomic<int> waiting;
  Packet packet;
};
struct RawShared {
  RawSide ping;
  RawSide pong;
};

// The operations are passed without FUTEX_PRIVATE_FLAG, since the word is shared between two
// processes.
long futex(std::atomic<int>* word, int op, int value) {
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

// The packet is filled before the sequence is stored, so whoever sees the new number also sees the
// data. The flag is read after that store, while rawWait sets the flag before it looks again; with
// sequentially consistent order at least one side notices the other, and no wake-up is lost.
void rawPost(RawSide& side, int sequence) {
  side.packet.data[0] = static_cast<Byte>(sequence);
  side.sequence.store(sequence, std::memory_order_seq_cst);
  if (side.waiting.load(std::memory_order_seq_cst) != 0) futex(&side.sequence, FUTEX_WAKE, 1);
}

void rawWait(RawSide& side, int sequence) {
  while (side.sequence.load(std::memory_order_seq_cst) != sequence) {
    side.waiting.store(1, std::memory_order_seq_cst);
    sched_yield();
    const int seen = side.sequence.load(std::memory_order_seq_cst);
    // The kernel sleeps only if the word still equals seen. Waiting for 5 with 4 seen, a post of 5
    // just before the call makes it return at once, and the loop ends.
    if (seen != sequence) futex(&side.sequence, FUTEX_WAIT, seen);
    side.waiting.store(0, std::memory_order_seq_cst);
  }
}

void BM_RawSharedMemoryPingPong(benchmark::State& state) {
  // Mapped as shared before the fork, so parent and child work on the same pages. Both sequences
  // start at 0, which makes 1 the first number posted.
  void* memory = mmap(nullptr, sizeof(RawShared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  RawShared* shared = new (memory) RawShared{};
  const pid_t pid = fork();
  if (pid == 0) {
    for (int i = 1;; ++i) {
      rawWait(shared->ping, i);
      std::memcpy(&shared->pong.packet, &shared->ping.packet, sizeof(Packet));
      rawPost(shared->pong, i);
    }
  }
  int sequence = 0;
  for (auto _ : state) {
    ++sequence;
    rawPost(shared->ping, sequence);
    rawWait(shared->pong, sequence);
  }
  endPeer(pid);
  munmap(memory, sizeof(RawShared));
}
BENCHMARK(BM_RawSharedMemoryPingPong)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

void BM_RingOneWayThroughput(benchmark::State& state) {
  constexpr long kPackets = 2000000;
  for (auto _ : state) {
    state.PauseTiming();
    const Guid guid = Guid::getNew();
    Queue in;
    if (in.create(guid) != STATUS_SUCCESS) {
      state.SkipWithError("no ring");
      return;
    }
    const pid_t pid = startPeer({"--source", guid.uuid.get(), std::to_string(kPackets)});
    // Waits for the first data while the timer is paused, which keeps the start of the peer
    // process out of the measurement.
    in.waitForData(10000);
    state.ResumeTiming();
    long bytes = 0;
    for (long i = 0; i < kPackets; ++i) {
      Packet* packet = in.getNextReadItem(-1);
      if (packet == nullptr) break;
      bytes += packet->amount == 0 ? SharedMemoryStream::PACKET_SIZE : packet->amount;
      in.releaseReadItem();
    }
    state.PauseTiming();
    in.close();
    endPeer(pid);
    // The setter replaces the total, so the earlier iterations' bytes are added back in.
    state.SetBytesProcessed(state.bytes_processed() + bytes);
    state.SetItemsProcessed(state.items_processed() + kPackets);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RingOneWayThroughput)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The peer modes are handled before the benchmark library sees the arguments. startPeer passes a
// mode and two values, which with the program name makes the argc of 4 tested here.
int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc == 4 && std::strcmp(argv[1], "--echo") == 0) return runEcho(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--source") == 0) return runSource(argv[2], std::atol(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
