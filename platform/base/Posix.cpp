/*
 * Wraps the dynamic loader, child processes and environment variables in Status results. The
 * central path is Process::start, which builds the argument array and pipes, forks, and lets
 * execChild prepare the child and run the program. A second, close-on-exec pipe tells the parent
 * whether exec worked, so start returns only once that is known. Captured output is then read
 * through the ProcessOutputStream that start creates.
 */
#include "platform/base/Posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/types.h>

namespace Posix {

Status Lib::load(const Path& path) {
  if (mHandle != nullptr) (void)unload();
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later lookups by other libraries.
  mHandle = dlopen(path.get(), RTLD_NOW | RTLD_LOCAL);
  if (mHandle == nullptr) {
    const char* message = dlerror();
    mError = message != nullptr ? message : "cannot load";
    return STATUS_FAILURE;
  }
  mError.clear();
  return STATUS_SUCCESS;
}

void* Lib::getProc(const char* name) const {
  if (mHandle == nullptr || name == nullptr) return nullptr;
  return dlsym(mHandle, name);
}

Status Lib::unload() {
  if (mHandle == nullptr) return STATUS_FAILURE;
  const int result = dlclose(mHandle);
  // The handle is forgotten even when dlclose fails, so a second unload returns STATUS_FAILURE.
  mHandle = nullptr;
  return result == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

const char* getLibExtension() { return ".so"; }

void quitApplication(int exitCode) {
  std::fflush(nullptr);
  std::exit(exitCode);
}

Status Process::open(int processId) {
  // Signal 0 tests for existence without sending anything, and EPERM still proves that the process
  // exists. Ids of 0 or less are refused because kill would take them as process groups.
  if (processId <= 0 || (::kill(processId, 0) != 0 && errno != EPERM)) return STATUS_FAILURE;
  mId = processId;
  return STATUS_SUCCESS;
}

bool Process::getIsRunning() const {
  if (mId <= 0) return false;
  if (::kill(mId, 0) != 0 && errno != EPERM) return false;
  // A zombie still answers kill: read its state.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", mId);
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return false;
  char line[512];
  const MemSize n = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[n] = '\0';
  // "pid (name) state ...": the name may hold ')' and blanks itself, so the state follows the last ')'.
  const char* close = std::strrchr(line, ')');
  // For "42 (a) b) S 1" the last ')' is followed by a blank and then the state, 'S'.
  if (close == nullptr || close[1] != ' ' || close[2] == '\0') return false;
  const char state = close[2];
  return state != 'Z' && state != 'X';
}

namespace {

// In the child, between fork and exec: system calls only.
[[noreturn]] void execChild(const char* path, char* const* argv, int outputFd, int errorFd) {
  // The copy made by dup2 does not carry close-on-exec, so it stays open in the new program.
  if (outputFd >= 0 && dup2(outputFd, STDOUT_FILENO) < 0) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  // The signal mask, scheduling policy and affinity all survive exec, so each is reset here.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  sched_param param{};
  sched_setscheduler(0, SCHED_OTHER, &param);
  cpu_set_t all;
  CPU_ZERO(&all);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
  sched_setaffinity(0, sizeof all, &all);
  // No descriptor of the parent but the standard three and the error pipe reaches the program.
  syscall(SYS_close_range, 3u, static_cast<unsigned>(errorFd) - 1u, 0u);
  // With errorFd 6 the two calls close 3 to 5 and 7 upward, sparing the pipe that reports a failed
  // exec.
  syscall(SYS_close_range, static_cast<unsigned>(errorFd) + 1u, ~0u, 0u);
  execv(path, argv);
  int error = errno;
  // Reached only when execv failed; the parent reads this errno from the pipe.
  ssize_t ignored = ::write(errorFd, &error, sizeof error);
  (void)ignored;
  // Unlike exit, _exit does not flush the stdio buffers copied from the parent, which would print
  // their contents twice.
  _exit(127);
}

void closeBoth(int fds[2]) {
  if (fds[0] >= 0) close(fds[0]);
  if (fds[1] >= 0) close(fds[1]);
}

}  // namespace

ProcessOutputStream::~ProcessOutputStream() {
  if (mFd >= 0) close(mFd);
}

int ProcessOutputStream::read(char* buffer, int size, int timeoutMs) {
  pollfd entry{mFd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  if (ready == 0) return 0;
  ssize_t count;
  do {
    count = ::read(mFd, buffer, static_cast<size_t>(size));
  } while (count < 0 && errno == EINTR);
  // A hang-up also wakes poll; read then returns 0, which becomes -1 here, as does a read error.
  return count > 0 ? static_cast<int>(count) : -1;
}

Status Process::start(const ProcessStartArgs& args) {
  if (args.shell) {
    errno = EINVAL;
    return STATUS_FAILURE;
  }
  // Built before the fork, so the child need not allocate. The pointers refer to strings in args,
  // which outlive their use here.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(args.executable.get()));
  for (const String& word : args.arguments) argv.push_back(const_cast<char*>(word.get()));
  argv.push_back(nullptr);
  int output[2] = {-1, -1};
  int failure[2] = {-1, -1};
  if ((args.captureStdOut && pipe2(output, O_CLOEXEC) != 0) || pipe2(failure, O_CLOEXEC) != 0) {
    // Saved because the closes may change errno, which the caller reads.
    int error = errno;
    closeBoth(output);
    errno = error;
    return STATUS_FAILURE;
  }
  pid_t child = fork();
  if (child == 0) execChild(argv[0], argv.data(), output[1], failure[1]);
  int error = child < 0 ? errno : 0;
  // The parent must drop its write ends, or reads from either pipe would never see the end.
  if (output[1] >= 0) close(output[1]);
  close(failure[1]);
  if (child > 0) {
    int childError = 0;
    ssize_t got;
    do {
      // Blocks until the child execs or fails. A successful exec closes the pipe, so read returns
      // 0; a failed one delivers a whole int.
      got = ::read(failure[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof childError)) {
      error = childError;
      // A child that could not run its program is reaped here, so it leaves no zombie and mId
      // stays as it was.
      while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(failure[0]);
  if (error != 0) {
    if (output[0] >= 0) close(output[0]);
    errno = error;
    return STATUS_FAILURE;
  }
  mId = child;
  // The stream takes over the read end and closes it when its last holder lets go; without
  // capture, a stream from an earlier start is released.
  mStdOut = output[0] >= 0 ? std::make_shared<ProcessOutputStream>(output[0]) : nullptr;
  return STATUS_SUCCESS;
}

Status Process::start(const Path& program, const String& arguments) {
  List<String> parsed;
  // The text -a "b c" becomes two words, and the program's path is put in front of them by the
  // other overload.
  if (arguments.parseParameters(parsed) != STATUS_SUCCESS) {
    errno = EINVAL;
    return STATUS_FAILURE;
  }
  std::vector<String> words;
  words.reserve(static_cast<MemSize>(parsed.getCount()));
  for (Integer i = 0; i < parsed.getCount(); ++i) words.push_back(parsed[i]);
  return start(ProcessStartArgs(program, words, false));
}

}  // namespace Posix

namespace Posix {

Status getEnv(const char* name, String& value) {
  // A variable set to an empty text still counts as set and succeeds.
  const char* const text = name != nullptr ? std::getenv(name) : nullptr;
  if (text == nullptr) return STATUS_FAILURE;
  value = text;
  return STATUS_SUCCESS;
}

Status setEnv(const char* name, const String& value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) return STATUS_FAILURE;
  return ::setenv(name, value.get(), 1) == 0 ? STATUS_SUCCESS : STATUS_FAILURE;
}

}  // namespace Posix
