#include "async/async_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/base/Log.h"
#include "runtime/child_registry.h"
#include "runtime/print.h"

namespace {

constexpr size_t kWorkBuffer = 300;
constexpr int kChunk = 511;
constexpr int kPollMs = 100;
constexpr auto kDrainAfterStop = std::chrono::seconds(1);

// In the child, between fork and exec: only system calls.
[[noreturn]] void execChild(const char* path, char* const* argv, int outputFd, int errorFd) {
  if (dup2(outputFd, STDOUT_FILENO) < 0) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  sched_param param{};
  sched_setscheduler(0, SCHED_OTHER, &param);
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  sched_setaffinity(0, sizeof all, &all);
  // Every descriptor of the model but the standard three and the error pipe goes at exec.
  syscall(SYS_close_range, 3u, static_cast<unsigned>(errorFd) - 1u, 0u);
  syscall(SYS_close_range, static_cast<unsigned>(errorFd) + 1u, ~0u, 0u);
  execv(path, argv);
  int error = errno;
  ssize_t ignored = write(errorFd, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

int AsyncCtrl_ExpandPath(char* path, size_t size) {
  char work[kWorkBuffer];
  std::snprintf(work, sizeof work, "%s", path);
  char* open = std::strstr(work, "$(");
  if (open == nullptr) return 0;
  char* close = std::strchr(open + 2, ')');
  if (close == nullptr) return 0;
  *close = '\0';
  const char* name = open + 2;
  const char* value = std::getenv(name);
  if (value == nullptr) {
    if (std::strcmp(name, "DRAVIK_ROOT") != 0) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Environment variable %s does not exist. Current directory will be used instead.",
                   name);
    }
    value = ".";
  }
  char result[kWorkBuffer * 2];
  int length = std::snprintf(result, sizeof result, "%s%s", value, close + 1);
  if (length < 0 || static_cast<size_t>(length) >= size || static_cast<size_t>(length) >= kWorkBuffer) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Asynchronous process path '%.60s...' is too long (%d characters): it will not be started.",
                 result, length);
    path[0] = '\0';
    return -1;
  }
  std::memcpy(path, result, static_cast<size_t>(length) + 1);
  return 0;
}

LaunchedProcess::LaunchedProcess(int pid, int outputFd) : Thread(false), mPid(pid), mOutputFd(outputFd) {}

LaunchedProcess::~LaunchedProcess() {
  requestStop();
  join();
  if (mOutputFd >= 0) close(mOutputFd);
}

void LaunchedProcess::requestStop() { mStop.store(true, std::memory_order_release); }

int LaunchedProcess::body() {
  Thread::setCore(0);
  char chunk[kChunk + 1];
  std::chrono::steady_clock::time_point stopAt{};
  for (;;) {
    if (mStop.load(std::memory_order_acquire)) {
      auto now = std::chrono::steady_clock::now();
      if (stopAt == std::chrono::steady_clock::time_point{}) stopAt = now + kDrainAfterStop;
      if (now >= stopAt) break;
    }
    pollfd entry{mOutputFd, POLLIN, 0};
    int ready = poll(&entry, 1, kPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) continue;
    ssize_t count = read(mOutputFd, chunk, kChunk);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) break;  // the child closed its output
    chunk[count] = '\0';
    Log::infoNoEnter(chunk);
  }
  return 0;
}

int launchProcess(const char* path, const char* regionName, const char* sizeText, const char* systemName,
                  LaunchedProcess** process, int* pid) {
  *process = nullptr;
  *pid = -1;
  int output[2];
  int failure[2];
  if (pipe2(output, O_CLOEXEC) != 0) return errno;
  if (pipe2(failure, O_CLOEXEC) != 0) {
    int error = errno;
    close(output[0]);
    close(output[1]);
    return error;
  }
  char* argv[] = {const_cast<char*>(path), const_cast<char*>(regionName), const_cast<char*>(sizeText),
                  const_cast<char*>(systemName), nullptr};
  pid_t child = fork();
  if (child == 0) execChild(path, argv, output[1], failure[1]);
  int error = child < 0 ? errno : 0;
  close(output[1]);
  close(failure[1]);
  if (child > 0) {
    int childError = 0;
    ssize_t got;
    do {
      got = read(failure[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childError)) {
      error = childError;  // exec failed: the child is gone or going
      VornChildren_Register(child, VORN_CHILD_PROCESS);
      VornChildren_Wait(child, 1000, nullptr);
      VornChildren_Forget(child);
    }
  }
  close(failure[0]);
  if (error != 0) {
    close(output[0]);
    return error;
  }
  VornChildren_Register(child, VORN_CHILD_PROCESS);
  auto* launched = new LaunchedProcess(child, output[0]);
  if (!launched->start(Thread::DEFAULT_STACK).isSuccess()) {
    // The child runs on; its output is not forwarded.
    VORN_WARNING(VORN_LEVEL_ALWAYS, "The output of the asynchronous application '%s' cannot be forwarded", path);
  }
  *process = launched;
  *pid = child;
  return 0;
}

void waitProcess(LaunchedProcess* process) {
  if (process == nullptr) return;
  process->requestStop();
  process->join();
  delete process;
}
