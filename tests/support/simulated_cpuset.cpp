/*
 * Plays the CPU layer's machine from a temporary folder and three recording callbacks. The
 * constructor fills the machine table, publishes the object through a global and installs the
 * table by way of setCpus; the destructor takes it out again. Callbacks append to vectors under a
 * mutex, and the accessors return copies taken under the same mutex.
 */
#include "tests/support/simulated_cpuset.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace VornTest {

namespace {
// The callbacks are plain functions without a context argument and find their object here, so only
// one instance may live at a time.
SimulatedCpuset* gActive = nullptr;
}

SimulatedCpuset::SimulatedCpuset(const char* cpus) {
  // The table keeps a pointer into mDir's path string, which must stay unchanged as long as the
  // table is installed.
  mMachine = {mDir.path().c_str(), setIoPrivilege, writePort, lockMemory};
  gActive = this;
  setCpus(cpus);
}

SimulatedCpuset::~SimulatedCpuset() {
  // The table is uninstalled before gActive is cleared, since its callbacks dereference gActive.
  VnCpuMachine_Set(nullptr);
  VnCpus_Reset();
  gActive = nullptr;
}

void SimulatedCpuset::setCpus(const char* cpus) {
  const std::string file = mDir.file("cpuset.cpus");
  if (cpus == nullptr) {
    std::filesystem::remove(file);
  } else {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the machine is set again.
    std::ofstream(file) << cpus << "\n";
  }
  VnCpuMachine_Set(&mMachine);
}

void SimulatedCpuset::makeCpuFolders(int highestCpu) const {
  for (int cpu = 0; cpu <= highestCpu; ++cpu) std::filesystem::create_directories(mDir.file("cpu" + std::to_string(cpu)));
}

std::string SimulatedCpuset::timerCancel(int cpu) const {
  std::ifstream in(mDir.file("cpu" + std::to_string(cpu) + "/cpuset.ltmrs_cancel"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<int> SimulatedCpuset::ioPrivilegeLevels() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mIoLevels;
}

std::vector<std::pair<uint16_t, uint8_t>> SimulatedCpuset::portWrites() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mPortWrites;
}

std::vector<int> SimulatedCpuset::memoryLocks() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLocks;
}

int SimulatedCpuset::setIoPrivilege(int level) {
  std::lock_guard<std::mutex> lock(gActive->mMutex);
  // Recorded before the answer is chosen, so refused calls show up in the list too.
  gActive->mIoLevels.push_back(level);
  if (gActive->mIoError == 0) return 0;
  errno = gActive->mIoError;
  return -1;
}

void SimulatedCpuset::writePort(uint16_t port, uint8_t value) {
  std::lock_guard<std::mutex> lock(gActive->mMutex);
  gActive->mPortWrites.emplace_back(port, value);
}

int SimulatedCpuset::lockMemory(int flags) {
  std::lock_guard<std::mutex> lock(gActive->mMutex);
  gActive->mLocks.push_back(flags);
  if (gActive->mLockError == 0) return 0;
  errno = gActive->mLockError;
  return -1;
}

}  // namespace VornTest
