// A node's registration with its master, measured on the node's side between two processes on
// loopback: the request for a session (registerSessionOnMasterNode), the bind of the granted port
// and the confirmation ("validate"); the master is the test helper's global root in a process of
// its own. Then GlobalRoot::get() on the installed root beside a plain atomic load in the same
// run. Run as root, the program takes a network of its own, so the fixed ports are free whatever
// else the machine runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/pointers/ObjectPtr.h"
#include "os/vorn_fpu.h"
#include "tests/support/private_network.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/SessionRoot.h"

namespace {

// The helper's global root as the machine's master; it ends when its input closes.
class MasterProcess {
 public:
  MasterProcess() {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      execl(VORN_INFRA_HELPER, "helper", "global-root", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    mInput = input[1];
    FILE* lines = fdopen(output[0], "r");
    char line[256] = {};
    // The helper's first line tells its role (bounded by the helper's own election).
    while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
      if (std::strncmp(line, "role ", 5) == 0) {
        mMaster = std::strncmp(line, "role master", 11) == 0;
        break;
      }
    }
    mOutput = lines;
  }
  ~MasterProcess() {
    if (mInput >= 0) close(mInput);
    if (mPid > 0) {
      for (int i = 0; i < 3000 && waitpid(mPid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
      if (kill(mPid, 0) == 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
      }
    }
    if (mOutput != nullptr) std::fclose(mOutput);
  }
  bool isMaster() const { return mMaster; }

 private:
  pid_t mPid = -1;
  int mInput = -1;
  FILE* mOutput = nullptr;
  bool mMaster = false;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each registration keeps its port while this process lives: fewer than the 100 of the range.
constexpr int kRegistrations = 60;

void BM_NodeRegistration(benchmark::State& state) {
  MasterProcess master;
  if (!master.isMaster()) {
    state.SkipWithError("the helper did not become the master");
    return;
  }
  SessionRoot node;
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ObjectPtr session;
    NodeSession* granted = nullptr;
    bool done = node.registerSessionOnMasterNode(session, granted) == STATUS_SUCCESS && session;
    if (done) {
      node.httpPort = granted->httpPort;
      done = node.initializeWebServer(0) == STATUS_SUCCESS && (*session).call("validate") == STATUS_SUCCESS;
    }
    const double elapsed = millisecondsSince(start);
    state.SetIterationTime(elapsed / 1000.0);
    times.push_back(elapsed);
    node.releaseWebServer();
    delete granted;
    if (!done) {
      state.SkipWithError("a registration failed");
      break;
    }
  }
  node.shutdown();
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
  }
}
BENCHMARK(BM_NodeRegistration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRegistrations);

Vorn::SharedPtr<BaseGlobalRoot> gHandle;

void BM_GlobalRootGet(benchmark::State& state) {
  if (!gHandle) gHandle = GlobalRoot::initialize();
  for (auto _ : state) benchmark::DoNotOptimize(GlobalRoot::get());
}
BENCHMARK(BM_GlobalRootGet);

std::atomic<Root*> gPlain{nullptr};

void BM_PlainAtomicLoad(benchmark::State& state) {
  gPlain.store(GlobalRoot::get(), std::memory_order_release);
  for (auto _ : state) benchmark::DoNotOptimize(gPlain.load(std::memory_order_acquire));
}
BENCHMARK(BM_PlainAtomicLoad);

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  // As root the fixed ports are then free whatever else the machine runs; otherwise nothing changes.
  VornTest::enterPrivateLoopback();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gHandle = nullptr;
  return 0;
}
