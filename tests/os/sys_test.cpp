/*
 * Checks the system call wrappers, which reach the system through a replaceable table of calls.
 * The SysCalls fixture installs entries that fail with EINTR a set number of times before they
 * make the real call, and counts the attempts; a test refills gInterruptions before a wrapper call
 * that is to be interrupted. The SysCallsSystem tests run on the system's own table or replace a
 * single entry, and look at errno, shared memory and sockets.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os/vorn_comm.h"
#include "os/vorn_sys.h"
#include "tests/support/sys_calls.h"
#include "tests/support/test_support.h"

namespace {

// Each replaced call fails with EINTR this many times before the system's call runs.
int gInterruptions = 0;
// Interrupted attempts count too, so a call that succeeds after two interruptions adds 3.
int gCalls = 0;

// Sets errno itself, so the table entries have only to return -1. With gInterruptions at 2 it
// answers true, true, false, and the third attempt reaches the system.
bool interrupted() {
  ++gCalls;
  if (gInterruptions == 0) return false;
  --gInterruptions;
  errno = EINTR;
  return true;
}

class SysCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are globals that outlive a test, so each test needs them set anew.
    gInterruptions = 2;
    gCalls = 0;
    VornSysCalls& table = mCalls.calls();
    table.open = [](const char* path, int flags, mode_t mode) { return interrupted() ? -1 : ::open(path, flags, mode); };
    table.read = [](int fd, void* buffer, size_t size) { return interrupted() ? ssize_t{-1} : ::read(fd, buffer, size); };
    table.write = [](int fd, const void* data, size_t size) {
      return interrupted() ? ssize_t{-1} : ::write(fd, data, size);
    };
    table.waitpid = [](pid_t pid, int* status, int options) { return interrupted() ? -1 : ::waitpid(pid, status, options); };
    table.ftruncate = [](int fd, off_t size) { return interrupted() ? -1 : ::ftruncate(fd, size); };
    table.ppoll = [](pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
      return interrupted() ? -1 : ::ppoll(fds, count, timeout, mask);
    };
    // The table goes into use here, after its entries are filled in.
    mCalls.install();
  }

  VornTest::ScopedSysCalls mCalls;
};

TEST_F(SysCalls, InterruptedCallsAreMadeAgainUntilTheyAnswer) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_EQ(VornSys_Write(pipeEnds[1], "abc", 3), 3);
  EXPECT_EQ(gCalls, 3);

  // The write used up both interruptions. gCalls is not reset, so the read's three attempts bring
  // it from 3 to 6.
  gInterruptions = 2;
  char text[4] = {};
  EXPECT_EQ(VornSys_Read(pipeEnds[0], text, 3), 3);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(gCalls, 6);
  close(pipeEnds[0]);
  close(pipeEnds[1]);

  gInterruptions = 2;
  const int fd = VornSys_Open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(VornSys_Close(fd), 0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Since status starts at 0, a 7 shows that the child's own exit status came through the repeated
  // calls.
  if (child == 0) _exit(7);
  gInterruptions = 2;
  int status = 0;
  EXPECT_EQ(VornSys_WaitPid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(SysCalls, AFailureOtherThanAnInterruptionIsReportedWithItsErrno) {
  gInterruptions = 1;
  EXPECT_EQ(VornSys_Open("/nonexistent-folder/file", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  // One interrupted attempt and one real one: ENOENT is returned at once and not tried again.
  EXPECT_EQ(gCalls, 2);

  gInterruptions = 1;
  // Descriptor -1 is never valid, so the real call answers EBADF once the interruption is spent.
  EXPECT_EQ(VornSys_Ftruncate(-1, 16), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(SysCalls, TheCurrentTableHandsTheInterruptionToItsCaller) {
  // The waits that look at the stop request call the table directly and see the signal.
  pollfd entry = {-1, POLLIN, 0};
  // ppoll ignores a negative descriptor and this timeout is zero, so the real call returns 0 at
  // once. The fixture's two interruptions therefore show as two failures before it.
  const timespec none = {0, 0};
  EXPECT_EQ(VornSys_Calls()->ppoll(&entry, 1, &none, nullptr), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(VornSys_Calls()->ppoll(&entry, 1, &none, nullptr), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(VornSys_Calls()->ppoll(&entry, 1, &none, nullptr), 0);
}

TEST(SysCallsSystem, ANullTablePutsTheSystemsCallsBack) {
  // A copy of the system's table with one entry replaced, so the other calls keep working.
  VornSysCalls refusing = *VornSys_SystemCalls();
  refusing.fstat = [](int, struct stat*) {
    errno = EACCES;
    return -1;
  };
  VornSys_SetCalls(&refusing);
  struct stat info;
  EXPECT_EQ(VornSys_Fstat(0, &info), -1);
  VornSys_SetCalls(nullptr);
  // Compares addresses: null selects the system's table itself, not a table with equal entries.
  EXPECT_EQ(VornSys_Calls(), VornSys_SystemCalls());
  EXPECT_EQ(VornSys_Fstat(0, &info), 0);
}

TEST(SysCallsSystem, AllocationFailuresAreReportedThroughErrnoAsEveryOtherCall) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // Cleared so that the ESPIPE below can only come from this call; a pipe has no file space to
  // allocate.
  errno = 0;
  EXPECT_EQ(VornSys_Fallocate(pipeEnds[1], 0, 4096), -1);
  EXPECT_EQ(errno, ESPIPE);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(SysCallsSystem, SharedMemoryIsOpenedSizedAndMapped) {
  // The unique name keeps O_EXCL from meeting an object that another run made.
  const std::string name = "/" + VornTest::uniqueName("vorn_sys_");
  const int fd = VornSys_ShmOpen(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0660);
  ASSERT_GE(fd, 0);
  // A new shared memory object has length 0, and touching a mapping beyond the object's end raises
  // SIGBUS, so the size is set before the memory is mapped and written.
  ASSERT_EQ(VornSys_Ftruncate(fd, 4096), 0);
  ASSERT_EQ(VornSys_Fallocate(fd, 0, 4096), 0);
  struct stat info;
  ASSERT_EQ(VornSys_Fstat(fd, &info), 0);
  EXPECT_EQ(info.st_size, 4096);
  auto* bytes = static_cast<char*>(VornSys_MapShared(fd, 4096));
  ASSERT_NE(bytes, MAP_FAILED);
  std::strcpy(bytes, "shared");
  char back[7] = {};
  // Bytes written through the mapping are read through the descriptor, and the write below goes
  // the other way. Six bytes are read into seven zeroed ones, which leaves the terminator.
  EXPECT_EQ(VornSys_PRead(fd, back, 6, 0), 6);
  EXPECT_STREQ(back, "shared");
  EXPECT_EQ(VornSys_PWrite(fd, "S", 1, 0), 1);
  EXPECT_EQ(bytes[0], 'S');
  EXPECT_EQ(VornSys_Munmap(bytes, 4096), 0);
  EXPECT_EQ(VornSys_Close(fd), 0);
  EXPECT_EQ(VornSys_ShmUnlink(name.c_str()), 0);
  // Without O_CREAT the open can only find an existing name, so ENOENT proves that the unlink
  // removed it.
  EXPECT_EQ(VornSys_ShmOpen(name.c_str(), O_RDWR, 0), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(SysCallsSystem, TheSocketsOfTheRunTimeTakeTheirCallsFromTheTable) {
  VornTest::ScopedSysCalls calls;
  // Fails without making a socket, so EMFILE at the caller shows both that the table was used and
  // that errno survived the failure path.
  calls.calls().socket = [](int, int, int) {
    errno = EMFILE;
    return -1;
  };
  calls.install();
  errno = 0;
  EXPECT_EQ(VornOpenUdpSock("127.0.0.1:0", nullptr), -1);
  EXPECT_EQ(errno, EMFILE);
}

}  // namespace
