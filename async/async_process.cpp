/*
 * Prepares a controller's program path, starts the program and passes its output on to the log.
 * Launching creates a record holding the child and a forwarding thread, and the caller owns that
 * record until it hands it to waitProcess. The launching and forwarding threads share an atomic
 * stop flag, which starts a final drain instead of ending the loop at once.
 */
#include "async/async_process.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/base/Log.h"
#include "rtcore/child_registry.h"
#include "rtcore/print.h"

namespace {

constexpr size_t kWorkBuffer = 300;
constexpr int kChunk = 511;
constexpr int kPollMs = 100;
constexpr auto kDrainAfterStop = std::chrono::seconds(1);

}  // namespace

int AsyncCtrl_ExpandPath(char* path, size_t size) {
  char work[kWorkBuffer];
  std::snprintf(work, sizeof work, "%s", path);
  // A path without a complete "$(NAME)" is left untouched and counts as success. With DATA unset,
  // "$(DATA)/bin/app" becomes "./bin/app".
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
  // snprintf returns the length the full text needs even when it cuts it, so the test below sees
  // an overlong result. For a size of 200, 199 characters fit and 200 do not, because of the NUL.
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

LaunchedProcess::LaunchedProcess() : Thread(false) {}

LaunchedProcess::~LaunchedProcess() {
  // The thread uses this object's stream and stop flag, so it must have ended before the members
  // are destroyed.
  requestStop();
  (void)join();
}

void LaunchedProcess::requestStop() { mStop.store(true, std::memory_order_release); }

int LaunchedProcess::body() {
  (void)Thread::setCore(0);
  std::shared_ptr<ProcessOutputStream> output = process.getStdOutStream();
  if (output == nullptr) return 0;
  char chunk[kChunk + 1];
  std::chrono::steady_clock::time_point stopAt{};
  for (;;) {
    if (mStop.load(std::memory_order_acquire)) {
      auto now = std::chrono::steady_clock::now();
      // A zero time point means no deadline yet; it is set once, on the first pass that sees the
      // stop flag, so later passes cannot push it back.
      if (stopAt == std::chrono::steady_clock::time_point{}) stopAt = now + kDrainAfterStop;
      if (now >= stopAt) break;
    }
    int count = output->read(chunk, kChunk, kPollMs);
    if (count < 0) break;  // the child closed its output
    // Nothing arrived within the poll time; going round again is what lets a silent child's thread
    // notice the stop flag.
    if (count == 0) continue;
    chunk[count] = '\0';
    Log::infoNoEnter(chunk);
  }
  return 0;
}

int launchProcess(const char* path, const char* regionName, const char* sizeText, const char* systemName,
                  LaunchedProcess** process, int* pid) {
  *process = nullptr;
  *pid = -1;
  ProcessStartArgs args(Path(path), {String(regionName), String(sizeText), String(systemName)}, false);
  args.captureStdOut = true;
  auto* launched = new LaunchedProcess();
  if (!launched->process.start(args).isSuccess()) {
    // Saved before the delete, whose clean-up could overwrite errno.
    int error = errno;
    delete launched;
    return error;
  }
  VornChildren_Register(launched->getProcessId(), VORN_CHILD_PROCESS);
  // A thread that cannot start does not fail the launch: the child is already running, so the
  // caller still gets its record and pid.
  if (!launched->start(Thread::DEFAULT_STACK).isSuccess()) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "The output of the asynchronous application '%s' cannot be forwarded", path);
  }
  *process = launched;
  *pid = launched->getProcessId();
  return 0;
}

void waitProcess(LaunchedProcess* process) {
  if (process == nullptr) return;
  process->requestStop();
  (void)process->join();
  delete process;
}
