// The peer process of a benchmark: started with a pipe each way, read line by line with a bound,
// and ended by closing its standard input (killed when it has not left within five seconds).
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_stats.h"

namespace VornBench {

class Child {
 public:
  // path run with the arguments (the first being the program's name).
  Child(const char* path, std::vector<const char*> arguments) {
    int toPeer[2], fromPeer[2];
    if (pipe(toPeer) != 0) return;
    if (pipe(fromPeer) != 0) {
      close(toPeer[0]);
      close(toPeer[1]);
      return;
    }
    arguments.push_back(nullptr);
    mPid = fork();
    if (mPid == 0) {
      dup2(toPeer[0], STDIN_FILENO);
      dup2(fromPeer[1], STDOUT_FILENO);
      close(toPeer[1]);
      close(fromPeer[0]);
      execv(path, const_cast<char* const*>(arguments.data()));
      _exit(127);
    }
    close(toPeer[0]);
    close(fromPeer[1]);
    mInput = toPeer[1];
    mOutput = fromPeer[0];
  }
  ~Child() {
    if (mInput >= 0) close(mInput);  // the peer shuts down
    if (mOutput >= 0) close(mOutput);
    if (mPid <= 0) return;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(mPid, nullptr, WNOHANG) == mPid) return;
      usleep(10000);
    }
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of the peer's output, without its line end; false when none came within
  // timeoutMs or the output closed.
  bool readLine(std::string& line, int timeoutMs = 30000) {
    line.clear();
    const uint64_t end = monotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000u;
    while (mOutput >= 0 && monotonicNs() < end) {
      pollfd ready = {mOutput, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (read(mOutput, &c, 1) != 1) return false;
      if (c == '\n') return true;
      line.push_back(c);
    }
    return false;
  }

 private:
  pid_t mPid = -1;
  int mInput = -1;
  int mOutput = -1;
};

}  // namespace VornBench
