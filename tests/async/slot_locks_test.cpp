// The slot forms of the semaphore and of the recursive mutex, at every alignment, between
// threads and between processes.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "os/vorn_slot_locks.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

// Shared anonymous memory that a forked child sees too; bytes outside the slot are guards.
struct SharedBytes {
  SharedBytes() {
    bytes = static_cast<unsigned char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    std::memset(bytes, 0xAA, 4096);
  }
  ~SharedBytes() { munmap(bytes, 4096); }
  unsigned char* bytes;
};

// The child's exit status, at most 10 s after the fork.
int waitChild(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

TEST(SlotSemaphore, WorksAtEveryAlignmentAndStaysInsideItsSlot) {
  for (size_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    SharedBytes memory;
    auto* slot = reinterpret_cast<VornSemSlot*>(memory.bytes + 64 + offset);
    ASSERT_EQ(VnSemInit(slot, "slot", 2), 0);
    EXPECT_EQ(VornSemGetValue(slot), 2);
    EXPECT_EQ(VornSemTryWait(slot), 0);
    EXPECT_EQ(VornSemTryWait(slot), 0);
    EXPECT_EQ(VornSemTryWait(slot), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(VornSemTimedWait(slot, 5 * kMs), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    pid_t child = fork();
    if (child == 0) {
      usleep(20000);
      _exit(VornSemPost(slot) == 0 ? 0 : 1);
    }
    EXPECT_EQ(VornSemTimedWait(slot, 5000 * kMs), 0);  // woken by the other process
    EXPECT_EQ(waitChild(child), 0);
    for (size_t i = 0; i < 64 + offset; ++i) ASSERT_EQ(memory.bytes[i], 0xAA) << i;
    for (size_t i = 64 + offset + 16; i < 4096; ++i) ASSERT_EQ(memory.bytes[i], 0xAA) << i;
  }
}

TEST(SlotMutex, IsRecursiveForItsOwnerAndReleasedOnlyByIt) {
  SharedBytes memory;
  auto* slot = reinterpret_cast<VornMutexSlot*>(memory.bytes + 513);  // odd, as in a send area
  ASSERT_EQ(VornMutexSlot_Init(slot, 1), 0);
  EXPECT_EQ(VornMutexSlot_Lock(slot, 10 * kMs), 0);
  EXPECT_EQ(VornMutexSlot_Lock(slot, 10 * kMs), 0);  // again, by its owner

  pid_t child = fork();
  if (child == 0) {
    int code = 0;
    if (VornMutexSlot_TryLock(slot) != EBUSY) code |= 1;
    if (VornMutexSlot_Lock(slot, 50 * kMs) != ETIMEDOUT) code |= 2;
    if (VornMutexSlot_Unlock(slot) != EPERM) code |= 4;
    __atomic_store_n(&memory.bytes[1], 1, __ATOMIC_RELEASE);  // the checks above are done
    // Blocks until the owner has released both holds.
    if (VornMutexSlot_Lock(slot, 5000 * kMs) != 0) code |= 8;
    memory.bytes[0] = 1;
    if (VornMutexSlot_Unlock(slot) != 0) code |= 16;
    _exit(code);
  }
  // The first release comes only once the child has seen the mutex held: a child that is slow to
  // run must not find it free.
  for (int i = 0; i < 1000 && __atomic_load_n(&memory.bytes[1], __ATOMIC_ACQUIRE) != 1; ++i) usleep(10000);
  ASSERT_EQ(memory.bytes[1], 1);
  EXPECT_EQ(VornMutexSlot_Unlock(slot), 0);
  usleep(50000);
  EXPECT_EQ(memory.bytes[0], 0xAA);  // still held once
  EXPECT_EQ(VornMutexSlot_Unlock(slot), 0);
  EXPECT_EQ(waitChild(child), 0);
  EXPECT_EQ(memory.bytes[0], 1);
  EXPECT_EQ(VornMutexSlot_Unlock(slot), EPERM);  // not held any more
  EXPECT_EQ(VornMutexSlot_TryLock(slot), 0);
  EXPECT_EQ(VornMutexSlot_Unlock(slot), 0);
}

TEST(SlotMutex, ExcludesContendingThreads) {
  alignas(4) unsigned char bytes[32] = {};
  auto* slot = reinterpret_cast<VornMutexSlot*>(bytes + 3);
  ASSERT_EQ(VornMutexSlot_Init(slot, 0), 0);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      ASSERT_EQ(VornMutexSlot_Lock(slot, 5000 * kMs), 0);
      ASSERT_EQ(VornMutexSlot_Lock(slot, 5000 * kMs), 0);
      ++counter;
      VornMutexSlot_Unlock(slot);
      VornMutexSlot_Unlock(slot);
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
}

}  // namespace
