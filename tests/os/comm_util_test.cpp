/*
 * Checks the helpers for IPv4 text, threads, processes, bounded formatting and shared memory
 * against the real kernel. The thread tests pass a probe to a new thread, which records its own
 * scheduling and raises a flag that the test polls. The shared memory tests create, open and close
 * objects under unique names and check the errno of each refused call, since callers tell the
 * causes apart by it. What the machine does not permit, real-time scheduling or a private mount,
 * leads to a skipped test and not to a failure.
 */
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "os/vorn_comm_util.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/test_support.h"

namespace {

TEST(Addresses, InetAddrReadsTheClassicForms) {
  // The last number fills all the bytes that remain: in "10.1" the 1 becomes 00 00 01, and in
  // "10.1.258" the 258 is 0x0102 and becomes 01 02. Text that does not read gives zero. The bytes
  // are compared as they lie in memory, so the result must be in network order.
  const struct {
    const char* text;
    uint8_t bytes[4];
  } cases[] = {
      {"192.168.1.20", {0xC0, 0xA8, 0x01, 0x14}},
      {"10.1", {0x0A, 0x00, 0x00, 0x01}},
      {"127.0.0.1", {0x7F, 0x00, 0x00, 0x01}},
      {"10.1.258", {0x0A, 0x01, 0x01, 0x02}},
      {"", {0, 0, 0, 0}},
      {"abc", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    uint32_t address = VnInetAddr(c.text);
    EXPECT_EQ(std::memcmp(&address, c.bytes, 4), 0) << c.text;
  }
}

TEST(Addresses, InetNtoaPrintsLowestByteFirst) {
  uint8_t bytes[4] = {0x7F, 0x00, 0x00, 0x01};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  EXPECT_STREQ(VnInetNtoa(address), "127.0.0.1");
}

// Shared between the test and the probe thread. The start value -2 is neither a policy nor the -1
// that asks to keep the current one, so an unwritten field is noticed.
struct PriorityProbe {
  std::atomic<int> policy{-2};
  std::atomic<int> priority{-2};
  std::atomic<bool> done{false};
};

void* probeThread(void* argument) {
  auto* probe = static_cast<PriorityProbe*>(argument);
  // Scheduling is set right after creation; give it a moment before reading.
  usleep(20000);
  int policy;
  sched_param parameters;
  pthread_getschedparam(pthread_self(), &policy, &parameters);
  probe->policy = policy;
  probe->priority = parameters.sched_priority;
  // Set last: once the test sees done, the policy and priority stored before it are visible as
  // well.
  probe->done = true;
  return nullptr;
}

TEST(Threads, RealTimePriorityIsCutToThePolicyMaximum) {
  VornTest::LogCapture log;
  PriorityProbe probe;
  errno = 0;
  pthread_t thread = VnBeginThread2(probeThread, &probe, 0xEFFF, 200, SCHED_FIFO);
  ASSERT_NE(thread, VORN_INVALID_THREAD);
  // errno is read at once, before another call can change it. Without the right to real-time
  // scheduling the thread must still start, under the normal policy and with one log line.
  int refused = errno;
  for (int i = 0; i < 500 && !probe.done; ++i) usleep(10000);
  ASSERT_TRUE(probe.done);
  if (refused == EPERM) {
    EXPECT_EQ(probe.policy, SCHED_OTHER);
    EXPECT_EQ(log.count("refused"), 1u);
    GTEST_SKIP() << "the kernel refuses real-time policies here";
  }
  EXPECT_EQ(probe.policy, SCHED_FIFO);
  EXPECT_EQ(probe.priority, sched_get_priority_max(SCHED_FIFO));
}

TEST(Threads, KeepingThePolicyLeavesSchedulingAlone) {
  PriorityProbe probe;
  pthread_t thread = VnBeginThread2(probeThread, &probe, 0, -1, -1);
  ASSERT_NE(thread, VORN_INVALID_THREAD);
  for (int i = 0; i < 500 && !probe.done; ++i) usleep(10000);
  EXPECT_EQ(probe.policy, SCHED_OTHER);
  EXPECT_EQ(VnSetThreadPrio(0, -1, -1), 0);
}

TEST(Processes, TestOneProc) {
  EXPECT_EQ(testOneProc(getpid()), 1);
  pid_t child = fork();
  if (child == 0) _exit(0);
  // The child must be reaped first, since until then its process id still exists as a zombie.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(testOneProc(child), 0);
}

TEST(SafeSprintf, Cases) {
  char small[16];
  // The prefix alone has 20 characters and does not fit in 16. Its length is returned and the
  // buffer is left as an empty string, not as a cut prefix.
  EXPECT_EQ(safesprintf(small, 16, "abcdefghijklmnopqrst", "x"), 20);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(safesprintf(nullptr, 16, nullptr, "x"), 0);
  EXPECT_EQ(safesprintf(small, 0, nullptr, "x"), 0);

  char buffer[512];
  EXPECT_EQ(safesprintf(buffer, sizeof buffer, "file.c", "value %d", 7), 15);
  EXPECT_STREQ(buffer, "file.c: value 7");

  std::string longText(600, 'a');
  int length = safesprintf(buffer, sizeof buffer, nullptr, "%s", longText.c_str());
  std::string result = buffer;
  // The result is the length actually stored, unlike snprintf, which would report 600. The cut
  // text ends in a marker of 22 characters that has to fit into the buffer too.
  EXPECT_EQ(length, static_cast<int>(result.size()));
  EXPECT_LT(result.size(), sizeof buffer);
  ASSERT_GE(result.size(), 22u);
  EXPECT_EQ(result.substr(result.size() - 22), " ... (string too long)");
}

TEST(SharedMemory, CreateReplacesAnOlderObject) {
  std::string name = VornTest::uniqueName("vorn_shm_test_");
  auto* first = static_cast<char*>(VornShMemInit(name.c_str(), 64, nullptr, 1));
  ASSERT_NE(first, MAP_FAILED);
  // The old object is filled with a pattern, so the zeros checked below show that the second
  // create made a new object and did not reuse the first. The first mapping stays valid although
  // its name now leads elsewhere, and is unmapped with its own size.
  std::memset(first, 0x5a, 64);
  auto* second = static_cast<char*>(VornShMemInit(name.c_str(), 4096, nullptr, 1));
  ASSERT_NE(second, MAP_FAILED);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(second[i], 0) << i;
  munmap(first, 64);
  auto* opened = static_cast<char*>(VornShMemInit(name.c_str(), 4096, nullptr, 0));
  ASSERT_NE(opened, MAP_FAILED);
  second[100] = 9;
  EXPECT_EQ(opened[100], 9);
  // A last argument of 0 keeps the name, so the second mapping can still be closed by it.
  // VornCloseMemory removes the name, and the open after it fails with ENOENT.
  EXPECT_EQ(VornCloseMemoryEx(name.c_str(), opened, 4096, 0), 0);
  EXPECT_EQ(VornCloseMemory(name.c_str(), second, 4096), 0);
  EXPECT_EQ(VornShMemInit(name.c_str(), 4096, nullptr, 0), MAP_FAILED);
  EXPECT_EQ(errno, ENOENT);
}

// Two creators of one name at once (two hosts of a test machine): each create replaces the other's
// object, and none fails because the other made it again between its unlink and its open.
TEST(SharedMemory, CreatorsOfOneNameAtOnceEachGetAnObject) {
  const std::string name = VornTest::uniqueName("vorn_shm_test_");
  constexpr int kRounds = 3000;
  std::atomic<int> failed{0};
  auto creator = [&] {
    for (int i = 0; i < kRounds; ++i) {
      void* address = VornShMemInit(name.c_str(), 4096, nullptr, 1);
      if (address == MAP_FAILED) {
        failed.fetch_add(1);
        continue;
      }
      // Just the mapping goes; the name stays behind for either thread to replace in its next
      // round.
      munmap(address, 4096);
    }
  };
  std::thread one(creator);
  std::thread other(creator);
  one.join();
  other.join();
  EXPECT_EQ(failed.load(), 0);
  void* last = VornShMemInit(name.c_str(), 4096, nullptr, 1);
  ASSERT_NE(last, MAP_FAILED);
  EXPECT_EQ(VornCloseMemory(name.c_str(), last, 4096), 0);
}

// A /dev/shm without the room asked for fails the create (ENOSPC) and leaves no name; sizing
// alone would succeed and fault at the first touch.
TEST(SharedMemory, ACreateWithoutRoomInDevShmFailsAndLeavesNoName) {
  if (!VornTest::ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  const VornTest::ScopedMount small = VornTest::ScopedMount::tmpfs("/dev/shm", "4m");
  ASSERT_TRUE(small.ok()) << small.error();
  const std::string name = VornTest::uniqueName("vorn_shm_test_");
  errno = 0;
  // 8 MiB cannot fit into the 4 MiB mount, while the 1 MiB asked for afterwards does, which shows
  // that the failed create gave its room back.
  EXPECT_EQ(VornShMemInit(name.c_str(), 8u << 20, nullptr, 1), MAP_FAILED);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(VornTest::shmNamesContaining(name), std::vector<std::string>{});
  void* fits = VornShMemInit(name.c_str(), 1u << 20, nullptr, 1);
  ASSERT_NE(fits, MAP_FAILED);
  EXPECT_EQ(VornCloseMemory(name.c_str(), fits, 1u << 20), 0);
}

TEST(SharedMemory, CloseWithoutRemoveLeavesTheObject) {
  std::string name = VornTest::uniqueName("vorn_shm_test_");
  int fd = -1;
  void* address = VornShMemInit(name.c_str(), 128, &fd, 1);
  ASSERT_NE(address, MAP_FAILED);
  EXPECT_GT(fd, 0);
  // A descriptor handed out through the third argument belongs to the caller. The mapping does not
  // depend on it and outlives the close.
  close(fd);
  EXPECT_EQ(VornCloseMemoryEx(name.c_str(), address, 128, 0), 0);
  void* again = VornShMemInit(name.c_str(), 128, nullptr, 0);
  EXPECT_NE(again, MAP_FAILED);
  EXPECT_EQ(VornCloseMemoryEx(name.c_str(), again, 128, 1), 0);
  EXPECT_EQ(VornShMemInit(name.c_str(), 128, nullptr, 0), MAP_FAILED);
}

TEST(SharedMemory, OpeningAnObjectSmallerThanAskedFails) {
  std::string name = VornTest::uniqueName("vorn_shm_test_");
  int fd = shm_open(("/" + name).c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);  // created but not sized yet, as a creator leaves it for a moment
  EXPECT_EQ(VornShMemInit(name.c_str(), 4096, nullptr, 0), MAP_FAILED);
  // EAGAIN tells the opener to try again, as the creator may be about to set the size. Touching a
  // mapping beyond the end of the object would raise SIGBUS, so the size is checked before the
  // address is given out.
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  void* opened = VornShMemInit(name.c_str(), 4096, nullptr, 0);
  EXPECT_NE(opened, MAP_FAILED);
  close(fd);
  VornCloseMemory(name.c_str(), opened, 4096);
}

TEST(SharedMemory, MissingNameFails) {
  EXPECT_EQ(VornShMemInit(nullptr, 16, nullptr, 1), MAP_FAILED);
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
