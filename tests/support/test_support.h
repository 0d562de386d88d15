// Test helpers shared by every test executable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/PlatformLog.h"
#include "tests/support/alloc_counter.h"

namespace VornTest {

// True when this test process runs with its own tmpfs on /dev/shm (root, mount namespace).
bool hasPrivateShm();

// A name unique to this process and call: prefix + pid + counter.
std::string uniqueName(const std::string& prefix);

// The names in /dev/shm that contain fragment, or in which the regular expression (ECMAScript)
// finds a match.
std::vector<std::string> shmNamesContaining(const std::string& fragment);
std::vector<std::string> shmNamesMatching(const std::string& pattern);

// A fresh directory under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return mPath; }
  std::string file(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};

// Records every call of the platform's log functions while it lives.
class LogCapture {
 public:
  struct Entry {
    VornPlatform::LogKind kind;
    std::string text;
  };
  explicit LogCapture(bool alsoPrint = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  std::vector<std::string> texts() const;
  bool contains(const std::string& fragment) const;
  size_t count(const std::string& fragment) const;
  void clear();

 private:
  static void sink(void* context, VornPlatform::LogKind kind, const char* text);
  mutable std::mutex mMutex;
  std::vector<Entry> mEntries;
  bool mAlsoPrint;
};

// A child process with its output (stdout and stderr together) collected; every wait is bounded
// and the destructor kills a child that is still running, with its process group (the processes
// it started).
class ChildProcess {
 public:
  // With inputPipe the child's standard input is a pipe from this process, open until
  // closeInput() (or the end of this object); otherwise it inherits this process's.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
               const std::string& workingDirectory = "", bool inputPipe = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return mPid; }
  // Exit status (0-255), 128 + signal when killed by a signal, -1 on time-out.
  int wait(std::chrono::milliseconds timeout);
  bool waitForOutput(const std::string& fragment, std::chrono::milliseconds timeout);
  // Waits for a match of the regular expression (ECMAScript) in the output; its groups go to
  // groups. Output may stop in the middle of a line: end the pattern with "\n" to match whole
  // lines.
  bool waitForMatch(const std::string& pattern, std::chrono::milliseconds timeout,
                    std::vector<std::string>* groups = nullptr);
  std::string output() const;
  void signal(int number);
  // Writes text whole to the child's standard input pipe; false when there is none or the
  // child closed it.
  bool writeInput(const std::string& text);
  void closeInput();
  void kill();
  bool running();

 private:
  void readerLoop();
  int mPid = -1;
  int mOutputFd = -1;
  int mInputFd = -1;
  int mStatus = -1;
  bool mReaped = false;
  mutable std::mutex mMutex;
  std::string mOutput;
  std::thread* mReader = nullptr;
  std::atomic<bool> mStopReader{false};
  std::atomic<bool> mReaderDone{false};
};

}  // namespace VornTest
