// A segment whose mapping fails must give back its descriptor once: a second close could end a
// descriptor that another thread opened in the meantime. The program stands alone because it
// counts every close(2) the process makes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>

#include "platform/base/Guid.h"
#include "platform/base/SharedMemoryPosix.h"

namespace {

constexpr int kMaxTrackedFd = 1024;
std::atomic<bool> gTracking{false};
std::atomic<int> gCloses[kMaxTrackedFd];

}  // namespace

// Every close of the program passes here and on to the kernel unchanged.
extern "C" int close(int fd) {
  if (gTracking.load() && fd >= 0 && fd < kMaxTrackedFd) gCloses[fd].fetch_add(1);
  return static_cast<int>(syscall(SYS_close, fd));
}

namespace {

// Exit codes of the child below.
enum : int { kClosedOnce = 0, kCreated = 1, kNoLimit = 2, kClosedTwice = 3, kNameLeft = 4 };

int createUnderAddressLimit() {
  // The segment fits /dev/shm (512 MiB in a test's own), so its memory is reserved, but is far
  // larger than the address space the limit leaves, so mmap fails.
  constexpr unsigned kSize = 1u << 28;
  long long used = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    long long pages = 0;
    if (std::fscanf(statm, "%lld", &pages) == 1) used = pages * sysconf(_SC_PAGESIZE);
    std::fclose(statm);
  }
  struct rlimit limit;
  if (used == 0 || getrlimit(RLIMIT_AS, &limit) != 0) return kNoLimit;
  limit.rlim_cur = static_cast<rlim_t>(used) + (64ll << 20);
  if (setrlimit(RLIMIT_AS, &limit) != 0) return kNoLimit;

  SharedMemoryPosix memory;
  memory.createName(Guid::getNew());
  gTracking = true;
  const Status status = memory.doCreate(kSize);
  gTracking = false;
  if (status == STATUS_SUCCESS) return kCreated;
  for (int fd = 0; fd < kMaxTrackedFd; ++fd) {
    if (gCloses[fd].load() > 1) return kClosedTwice;
  }
  const int left = shm_open(memory.getSystemName().get(), O_RDONLY, 0);
  if (left >= 0) {
    shm_unlink(memory.getSystemName().get());
    return kNameLeft;
  }
  return kClosedOnce;
}

TEST(SharedMemoryFailure, AFailedMappingClosesItsDescriptorOnceAndRemovesTheName) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(createUnderAddressLimit());
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kClosedOnce)
      << "1: made despite the limit, 2: no limit could be set, 3: closed twice, 4: name left";
}

}  // namespace
