// The cpuset tree of a shielded kernel in a temporary folder, with the privileged calls of the
// CPU layer (I/O privilege, port writes, memory locking) recorded instead of made. Installed as
// the CPU layer's machine while it lives; the physical CPU mask is read from its "cpuset.cpus".
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "os/vorn_cpus.h"
#include "tests/support/test_support.h"

namespace VornTest {

class SimulatedCpuset {
 public:
  // cpus is the content of cpuset.cpus ("0-3,6"); null: the file is absent.
  explicit SimulatedCpuset(const char* cpus);
  ~SimulatedCpuset();
  SimulatedCpuset(const SimulatedCpuset&) = delete;
  SimulatedCpuset& operator=(const SimulatedCpuset&) = delete;

  const std::string& root() const { return mDir.path(); }
  // Rewrites cpuset.cpus (null removes it) and forgets the cached mask.
  void setCpus(const char* cpus);
  // The content of cpu<n>/cpuset.ltmrs_cancel ("" when absent); makes the cpu folders up to n.
  std::string timerCancel(int cpu) const;
  void makeCpuFolders(int highestCpu) const;

  // What iopl answers (0 granted, or an errno to refuse) and what mlockall answers.
  void refuseIoPrivilege(int error) { mIoError = error; }
  void refuseMemoryLock(int error) { mLockError = error; }
  std::vector<int> ioPrivilegeLevels() const;
  std::vector<std::pair<uint16_t, uint8_t>> portWrites() const;
  std::vector<int> memoryLocks() const;

 private:
  static int setIoPrivilege(int level);
  static void writePort(uint16_t port, uint8_t value);
  static int lockMemory(int flags);

  TempDir mDir;
  VornCpuMachine mMachine{};
  int mIoError = 0;
  int mLockError = 0;
  mutable std::mutex mMutex;
  std::vector<int> mIoLevels;
  std::vector<std::pair<uint16_t, uint8_t>> mPortWrites;
  std::vector<int> mLocks;
};

}  // namespace VornTest
