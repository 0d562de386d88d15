// Status round trip between two processes over the SCI medium and the stand-in library (a
// 24-byte record sent by this process, logical node 2 on "hostA", and echoed by a forked peer,
// node 5 on "hostB"; target: median under 2 us, no allocation per round trip), interleaved with a
// round trip over the shared-memory medium in flag mode to a second forked peer, node 3 on
// "hostA". That pair is our own shared-memory link, not raw memory: its counters are named
// shmem_link_*, and ratio_to_shmem_link is the SCI median over its median. The control process
// runs on a thread of this process during set-up.
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_links_support.h"
#include "links/commrt.h"
#include "platform/base/PlatformLog.h"
#include "node/launcher/control_server.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "os/vorn_comm.h"

namespace {

using namespace VornBench;

constexpr int kSelf = 2;
constexpr int kSciPeer = 5;
constexpr int kShmemPeer = 3;

// This process's (or a peer's) links, set up with the control process at address.
bool setUpLinks(int self, const std::string& address, StatusLinkEnd* sci, StatusLinkEnd* shmem) {
  VornPlatform::setLogSink(noLog, nullptr);
  VornErrorState_Reset();
  CommRt_Reset();
  VornLogicalNode = self;
  VornAutoRunMode = 0;
  VornCommrtPollingMode = 1;  // both shared-memory ends spin, as the SCI receive does
  VornExecState = VORN_EXEC_PAUSED;
  calcStep = 1.0;  // a loaded machine must not make a late echo look lost
  tmpCtrlSock = VornInitializeSend(address.c_str(), 15);
  if (tmpCtrlSock <= 0) return false;
  if (sci != nullptr) sci->registerLinks(self == kSelf ? kSciPeer : kSelf);
  if (shmem != nullptr) shmem->registerLinks(self == kSelf ? kShmemPeer : kSelf);
  uint16_t port = 0;
  return CommRtInit(COMMRT_MEDIUM_SCI, &port) == 0;
}

[[noreturn]] void echoPeer(int self, const std::string& address, const char* adapters) {
  setenv("VORN_SISCI_ADAPTERS", adapters, 1);
  StatusLinkEnd end;
  const bool sci = self == kSciPeer;
  if (!setUpLinks(self, address, sci ? &end : nullptr, sci ? nullptr : &end)) _exit(3);
  echoUntilQuit(end);
}

// The shared-memory round trip beside the SCI one.
struct ShmemPair {
  StatusLinkEnd* end;
  void exchange(uint32_t step) {
    end->out.word[0] = step;
    CommRtSend(&end->send);
    CommRtRecv(&end->recv);
  }
};

void BM_StatusRoundTripSci(benchmark::State& state) {
  const std::string fabric = "/vorn_bench_sisci_" + std::to_string(getpid());
  setenv("VORN_SISCI_FABRIC", fabric.c_str(), 1);
  setenv("SCIHOME", VORN_BENCH_SISCI_HOME, 1);
  setenv("nODE_mAP_lOG_nAME", "2 hostA 3 hostA 5 hostB", 1);
  setenv("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2", 1);
  VornInstanceId = static_cast<unsigned long>(getpid());
  VornLoadId = 1;
  VornLauncher::ControlServer server({kSelf, kShmemPeer, kSciPeer});
  if (server.listen("127.0.0.1:0") != 0) {
    state.SkipWithError("no control process");
    return;
  }
  const std::string address = server.address();
  const pid_t sciPeer = fork();
  if (sciPeer == 0) echoPeer(kSciPeer, address, "0:12=8");
  const pid_t shmemPeer = fork();
  if (shmemPeer == 0) echoPeer(kShmemPeer, address, "");
  std::atomic<bool> serving{true};
  std::thread control([&] {
    while (serving.load()) server.serveOnce(5);
  });
  setenv("VORN_SISCI_ADAPTERS", "0:8=12", 1);
  StatusLinkEnd sci;
  StatusLinkEnd shmem;
  const bool ready = setUpLinks(kSelf, address, &sci, &shmem);
  serving.store(false);
  control.join();
  if (!ready) {
    state.SkipWithError("link set-up failed");
    kill(sciPeer, SIGKILL);
    kill(shmemPeer, SIGKILL);
  } else {
    ShmemPair shmemLink{&shmem};
    RoundTrips trips;
    timeRoundTrips(state, sci, shmemLink, trips);
    sci.quit();
    shmem.quit();
    reportRoundTrips(state, trips, "shmem_link");
  }
  waitpid(sciPeer, nullptr, 0);
  waitpid(shmemPeer, nullptr, 0);
  CommRtClose();
  if (tmpCtrlSock > 0) VornTerminateReceive(tmpCtrlSock);
  tmpCtrlSock = 0;
  shm_unlink(fabric.c_str());
}

BENCHMARK(BM_StatusRoundTripSci)->Iterations(100000)->UseRealTime();

}  // namespace
