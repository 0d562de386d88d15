#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_support.h"

extern char** environ;

namespace VornTest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           const std::string& workingDirectory, bool inputPipe) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  int inputFds[2] = {-1, -1};
  if (inputPipe && pipe2(inputFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return;
  }
  std::vector<std::string> envStrings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    std::string key = text.substr(0, text.find('='));
    if (environment.count(key) == 0) envStrings.push_back(text);
  }
  for (const auto& [key, value] : environment) envStrings.push_back(key + "=" + value);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envs;
  for (auto& text : envStrings) envs.push_back(text.data());
  envs.push_back(nullptr);

  mPid = fork();
  if (mPid == 0) {
    setpgid(0, 0);  // its own process group, with whatever it starts in turn
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    if (inputFds[0] >= 0) dup2(inputFds[0], 0);
    if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) _exit(126);
    execve(args[0], args.data(), envs.data());
    const char message[] = "exec failed\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
  }
  if (mPid > 0) setpgid(mPid, mPid);  // either call may come first
  close(pipeFds[1]);
  if (inputFds[0] >= 0) close(inputFds[0]);
  mInputFd = inputFds[1];
  if (mPid < 0) {
    close(pipeFds[0]);
    closeInput();
    return;
  }
  mOutputFd = pipeFds[0];
  mReader = new std::thread([this] { readerLoop(); });
}

ChildProcess::~ChildProcess() {
  // A child still running when its test ends (a failed assertion) goes with its whole group: a
  // launcher killed alone would leave its subsystems and their watchdogs running. The group is
  // ours only while the child is not reaped, so it is never signalled after that.
  if (running()) {
    ::kill(-mPid, SIGKILL);
    wait(std::chrono::milliseconds(5000));
  }
  if (!mReaped && mPid > 0) wait(std::chrono::milliseconds(5000));
  mStopReader.store(true);
  if (mReader != nullptr) {
    mReader->join();
    delete mReader;
  }
  if (mOutputFd >= 0) close(mOutputFd);
  closeInput();
}

// A child that closed its end gives EPIPE, not a SIGPIPE that would end the test: the signal is
// blocked for the write and taken back when it came.
bool ChildProcess::writeInput(const std::string& text) {
  if (mInputFd < 0) return false;
  sigset_t pipeSignal;
  sigset_t old;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  size_t done = 0;
  bool broken = false;
  while (done < text.size()) {
    const ssize_t written = ::write(mInputFd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      broken = written < 0 && errno == EPIPE;
      break;
    }
    done += static_cast<size_t>(written);
  }
  if (broken) {
    const timespec none{};
    (void)sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return done == text.size();
}

void ChildProcess::closeInput() {
  if (mInputFd >= 0) close(mInputFd);
  mInputFd = -1;
}

// Polls in slices so that a grandchild holding the pipe open cannot keep the reader alive.
void ChildProcess::readerLoop() {
  char buffer[4096];
  for (;;) {
    pollfd ready = {mOutputFd, POLLIN, 0};
    int polled = poll(&ready, 1, 100);
    if (polled == 0) {
      if (mStopReader.load()) {
        mReaderDone.store(true);
        return;
      }
      continue;
    }
    if (polled < 0 && errno == EINTR) continue;
    ssize_t n = read(mOutputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      mReaderDone.store(true);
      return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mOutput.append(buffer, static_cast<size_t>(n));
  }
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (mPid <= 0) return -1;
  if (mReaped) return mStatus;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t result = waitpid(mPid, &status, WNOHANG);
    if (result == mPid) {
      mReaped = true;
      mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // The exit does not mean the reader has seen the last bytes: wait for the end of the pipe
      // (bounded, since a grandchild may still hold it open).
      auto drainDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!mReaderDone.load() && std::chrono::steady_clock::now() < drainDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return mStatus;
    }
    if (result < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ChildProcess::waitForOutput(const std::string& fragment, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mOutput.find(fragment) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ChildProcess::waitForMatch(const std::string& pattern, std::chrono::milliseconds timeout,
                                std::vector<std::string>* groups) {
  const std::regex expression(pattern);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const std::string text = output();
    std::smatch match;
    if (std::regex_search(text, match, expression)) {
      if (groups != nullptr) {
        groups->clear();
        for (size_t i = 1; i < match.size(); ++i) groups->push_back(match[i].str());
      }
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string ChildProcess::output() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mOutput;
}

void ChildProcess::signal(int number) {
  if (mPid > 0 && !mReaped) ::kill(mPid, number);
}

void ChildProcess::kill() {
  signal(SIGKILL);
  wait(std::chrono::milliseconds(5000));
}

bool ChildProcess::running() {
  if (mPid <= 0 || mReaped) return false;
  return wait(std::chrono::milliseconds(0)) == -1;
}

}  // namespace VornTest
