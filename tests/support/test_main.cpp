#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "os/vorn_fpu.h"
#include "tests/support/private_network.h"
#include "tests/support/test_support.h"

namespace {

bool gPrivateShm = false;

// Each test process (CTest runs one per test case) gets its own /dev/shm, so machine-wide
// shared-memory and semaphore names never collide between parallel tests and nothing is left
// behind. Needs root; without it tests fall back on unique names.
void enterPrivateShm() {
  if (getenv("VORN_TEST_SHARED_SHM") != nullptr) return;
  if (geteuid() != 0) return;
  if (unshare(CLONE_NEWNS) != 0) return;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=512m,mode=1777") != 0) return;
  gPrivateShm = true;
}

// Each test process also gets a network of its own with only its loopback device: every
// subsystem start-up binds the fixed ports of the process root (2525, 25250-25349), and
// subsystems of parallel tests would otherwise elect one another's masters. Children share it.
// Needs root; without it CTest runs the tests that bind those ports under one lock.
void enterPrivateNet() {
  if (getenv("VORN_TEST_SHARED_NET") != nullptr) return;
  if (geteuid() != 0) return;
  (void)VornTest::enterPrivateLoopback();
}

}  // namespace

namespace VornTest {
bool hasPrivateShm() { return gPrivateShm; }
}  // namespace VornTest

int main(int argc, char** argv) {
  VornFpu_Init();
  enterPrivateShm();
  enterPrivateNet();
  // Subsystems started by tests (in this process or as children) run real time on the default
  // scheduling: at the highest FIFO priority a loop that spins could starve a CPU of the shared
  // machine. A test of the scheduling itself clears it.
  setenv("DEBUG_MAIN_PROC", "ON", 0);
  (void)VornTest::allocationCount();  // links the allocation counter into every test program
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
