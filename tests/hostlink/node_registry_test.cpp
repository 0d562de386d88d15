/*
 * Exercises a shared-memory table in which processes of one node register, look each other up and
 * remove themselves, through calls that create, register, check and close it. The fixture starts
 * without a registry, keeps one mapping open, and lets tests read through it what separate
 * mappings and forked children have written. Entries are either made by real registrations or
 * written straight into memory, so that dead owners, lost locks and full tables can be staged.
 * Waiting is tested with replaced clocks, which pass time without delay and can let another
 * process's work happen in the middle of a wait. The last tests use real processes released
 * together through a pipe.
 */
#include "hostlink/node_registry.h"

#include <fcntl.h>
#include <csignal>
#include <chrono>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_semaphores.h"
#include "tests/os/fake_clock.h"
#include "tests/support/simulated_cpuset.h"
#include "tests/support/test_support.h"

namespace {

class NodeRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test registers anything in a
    // shared /dev/shm.
    ASSERT_TRUE(VornTest::hasPrivateShm()) << "registry tests need a private /dev/shm";
    VornSharedMem_Remove();
    // Texts inherited from the shell would change the outcomes: registration gives 1 when loader
    // texts are missing and 0 when they are there.
    for (const char* name : {"OriginalProjectPath", "OriginalModelName", "OriginalModelPath", "LastLoaderMachineName",
                             "LastLoaderUserName"}) {
      unsetenv(name);
    }
    // Some tests raise the level to see debug messages, while others compare the exact number of
    // captured lines, so each test starts from the same level.
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  void TearDown() override {
    if (mMemory != nullptr) VornSharedMem_Unmap(mMemory, mHandle);
    VornSharedMem_Remove();
    global_print_level = VORN_LEVEL_ALWAYS;
  }

  // The registry's size follows the processors of the node: four here.
  VornTest::SimulatedCpuset mCpus{"0-3"};

  // With the default of -1 the registry gets the current layout version, 4; another value is
  // stored as given, which is how a foreign layout is staged. The check is non-fatal because
  // gtest's fatal ones need a function that returns void.
  NodeShMem* create(int version = -1) {
    EXPECT_EQ(CreateVornSharedMem(&mMemory, &mHandle, &mSemaphore, version), 0);
    return mMemory;
  }

  // Registers this process once and releases the mapping, keeping the entry's position.
  int registerOnce(int* position = nullptr) {
    NodeShMem* memory = nullptr;
    NodeShMemEntry* entry = nullptr;
    int handle = -1;
    VornSem* semaphore = nullptr;
    int result = InitVornSharedMem(&memory, &entry, &handle, &semaphore);
    // The pointer starts as null, so a call that hands out no mapping leaves nothing to unmap, and
    // the position stays as the caller set it.
    if (memory != nullptr) {
      // Entries lie directly behind the header, so the distance from the start less the header,
      // divided by the entry size, is the index: an entry right after the header gives 0, one
      // entry further gives 1.
      if (position != nullptr) {
        *position = static_cast<int>((reinterpret_cast<char*>(entry) - reinterpret_cast<char*>(memory) -
                                      static_cast<long>(sizeof(NodeShMem))) /
                                     static_cast<long>(sizeof(NodeShMemEntry)));
      }
      // Releasing the mapping does not end the registration. The entry stays in use, which lets
      // one process fill many entries by calling this repeatedly.
      VornSharedMem_Unmap(memory, handle);
    }
    return result;
  }

  // A shared mapping: changes made through other mappings of the same registry, also by children,
  // show up here without reopening.
  NodeShMem* mMemory = nullptr;
  int mHandle = -1;
  VornSem* mSemaphore = nullptr;
};

// A process id that no process has: a child that already ended and was reaped.
int deadPid() {
  pid_t child = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) _exit(0);
  int status = 0;
  // An ended child keeps its process id until it is reaped, and would still pass for an existing
  // process before this wait.
  waitpid(child, &status, 0);
  return child;
}

// Another live process for entries of other subsystems: init of our process namespace.
constexpr int kOtherLivePid = 1;

// Writes without taking the lock, so it is only fit for moments when no other process uses the
// registry. The count has to match the entries in use, so mark an index once; to change its owner
// afterwards, set pid alone.
void markEntry(NodeShMem* memory, int index, int pid) {
  NodeShMemEntry* entry = NodeShMem_Entry(memory, index);
  entry->inUse = 1;
  entry->pid = pid;
  memory->count += 1;
}

TEST_F(NodeRegistry, FourProcessorsGiveEightyEntriesInTheDocumentedSize) {
  int size = 0;
  int entries = 0;
  // The capacity is both returned and stored. It grows with the processors, 20 entries for each: 4
  // give 80 here, and 2 give 40 in a later test.
  EXPECT_EQ(GetCorvaneShMemSize(&size, &entries), 80);
  EXPECT_EQ(size, 1975080);
  EXPECT_EQ(entries, 80);

  NodeShMem* memory = create();
  ASSERT_NE(memory, nullptr);
  struct stat info;
  ASSERT_EQ(fstat(mHandle, &info), 0);
  EXPECT_EQ(info.st_size, 1975080);
  // The creation mode is narrowed by the process's umask: with 022, 0660 becomes 0640.
  EXPECT_EQ(info.st_mode & 0777, 0660u & ~static_cast<unsigned>(umask(0)) & 0777);
  EXPECT_EQ(memory->version, 4);
  EXPECT_EQ(memory->count, 0);
  // A value of 1 means that the lock is free, 0 that it is held. The semaphore lies inside the
  // mapping, so all processes that map the registry share it.
  EXPECT_EQ(VornSemGetValue(&memory->semaphore), 1);
  EXPECT_EQ(mSemaphore, &memory->semaphore);
  EXPECT_EQ(VornSharedMem_EntryCount(mHandle), 80);
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
}

TEST_F(NodeRegistry, CreatingOverAnExistingRegistryKeepsIt) {
  NodeShMem* memory = create();
  // The marked entry is the witness: a second creation that initialised the memory again would
  // wipe it and the count.
  markEntry(memory, 3, getpid());
  NodeShMem* again = nullptr;
  int handle = -1;
  ASSERT_EQ(CreateVornSharedMem(&again, &handle, nullptr, -1), 0);
  EXPECT_EQ(again->count, 1);
  EXPECT_EQ(NodeShMem_Entry(again, 3)->pid, getpid());
  VornSharedMem_Unmap(again, handle);
}

TEST_F(NodeRegistry, TheEightyFirstRegistrationIsRefused) {
  create();
  // Entries are not keyed by process id: the same process takes a new one at each call. They are
  // not reclaimed in between, because their owner is alive.
  for (int i = 0; i < 80; ++i) ASSERT_EQ(registerOnce(), 1) << i;  // texts missing, still registered
  EXPECT_EQ(mMemory->count, 80);

  // Capturing starts after the loop, so that only the refused call contributes to the two expected
  // lines.
  VornTest::LogCapture log;
  EXPECT_EQ(registerOnce(), 3);
  EXPECT_EQ(mMemory->count, 80);
  // The refusal has to give the lock back too, or the next registration would wait for it in vain.
  EXPECT_EQ(VornSemGetValue(&mMemory->semaphore), 1);
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, VornPlatform::LogKind::Error);
  EXPECT_EQ(entries[0].text, "Cannot load subsystem. Max number of sub-subsys");
  EXPECT_EQ(entries[1].text, "allowed on this node (=80) is reached.");
}

TEST_F(NodeRegistry, AnotherLayoutVersionIsRefusedWithThreeLines) {
  create(3);
  VornTest::LogCapture log;
  EXPECT_EQ(registerOnce(), 4);
  EXPECT_EQ(mMemory->count, 0);
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, VornPlatform::LogKind::Error);
  EXPECT_EQ(entries[0].text, "Cannot load subsystem. One or more subsystems are");
  EXPECT_EQ(entries[1].kind, VornPlatform::LogKind::Info);
  EXPECT_EQ(entries[1].text, "already loaded on this node. The subsystem is compiled");
  EXPECT_EQ(entries[2].text, "with a different library version (3). Current version is 4.");
  NodeShMem* memory = nullptr;
  int handle = -1;
  // Opening refuses the foreign layout as well, with the same result as for a registry that does
  // not exist.
  EXPECT_EQ(VornSharedMem_Open(&memory, &handle, nullptr), 2);
}

// Another process has made the registry's object and sizes and fills it while we wait: the
// clock's first sleep does the rest of the creator's work.
struct UnfinishedCreator {
  int fd = -1;
  bool finished = false;
  // Time moves only through sleepNs, so the waiting code sees exactly the time it slept.
  uint64_t now = 1'000'000'000;

  static uint64_t nowNs(void* context) { return static_cast<UnfinishedCreator*>(context)->now; }
  static void sleepNs(void* context, uint64_t ns) {
    auto* self = static_cast<UnfinishedCreator*>(context);
    self->now += ns;
    // Later sleeps only advance the time, so a waiter that fails to notice the finished registry
    // can still reach its time limit.
    if (self->finished) return;
    // Set before the assertions, because a failing one returns from this function at once and the
    // work must not be started a second time.
    self->finished = true;
    int size = 0;
    GetCorvaneShMemSize(&size, nullptr);
    // Growing the object fills it with zeros, so its entries start unused and its version reads 0
    // until it is written below.
    ASSERT_EQ(ftruncate(self->fd, size), 0);
    void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, self->fd, 0);
    ASSERT_NE(address, MAP_FAILED);
    auto* memory = static_cast<NodeShMem*>(address);
    VnSemInit(&memory->semaphore, VORN_NODE_SHMEM_SEM_NAME, 1);
    // Written after the semaphore, so whoever sees the version in place also finds a lock that can
    // be used.
    memory->version = VORN_NODE_SHMEM_VERSION;
    // Only this mapping goes away; what was written stays in the shared object.
    munmap(address, static_cast<size_t>(size));
  }
};

TEST_F(NodeRegistry, ARegistryThatIsStillBeingCreatedIsWaitedFor) {
  // These three texts are enough for result 0. The loader's machine and user names are left unset
  // and do not lower it, so both cases below can expect the same 0.
  setenv("OriginalProjectPath", "/home/bench/project", 1);
  setenv("OriginalModelName", "tarn_1_sm_model", 1);
  setenv("OriginalModelPath", "/home/bench/model", 1);
  struct Case {
    const char* what;
    int (*call)();
  };
  const Case cases[] = {
      {"registration",
       [] {
         NodeShMem* memory = nullptr;
         int handle = -1;
         int result = InitVornSharedMem(&memory, nullptr, &handle, nullptr);
         if (memory != nullptr) VornSharedMem_Unmap(memory, handle);
         return result;
       }},
      {"creation",
       [] {
         NodeShMem* memory = nullptr;
         int handle = -1;
         int result = CreateVornSharedMem(&memory, &handle, nullptr, -1);
         if (result == 0) VornSharedMem_Unmap(memory, handle);
         return result;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The exclusive creation below fails if the name exists, and the previous case left a finished
    // registry behind.
    VornSharedMem_Remove();
    UnfinishedCreator creator;
    // The object exists but has size 0: the state between a creator's first two steps.
    creator.fd = shm_open("/CORVANE", O_CREAT | O_EXCL | O_RDWR, 0660);
    ASSERT_GE(creator.fd, 0);
    const VornClockOps ops = {UnfinishedCreator::nowNs, UnfinishedCreator::sleepNs, &creator};
    VornClock_Set(&ops);
    VornTest::LogCapture log;
    const int result = c.call();
    // The clock's context points to the creator on this stack frame, so the clock is restored
    // before that goes out of scope.
    VornClock_Set(nullptr);
    close(creator.fd);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(creator.finished);
    // The unfinished registry has no valid version yet, which must not be mistaken for a registry
    // of another layout.
    EXPECT_FALSE(log.contains("Cannot load subsystem. One or more subsystems are"));
  }
}

TEST_F(NodeRegistry, NoRegistryGivesMinusOne) {
  // Each call has its own answer to a missing registry, and none of them creates one: registration
  // gives -1, check and close give 1, open gives 2.
  EXPECT_EQ(registerOnce(), -1);
  EXPECT_EQ(VornSharedMem_DoExist(), 0);
  EXPECT_EQ(CheckVornSharedMem(), 1);
  EXPECT_EQ(CloseVornSharedMem(getpid(), 0, 0), 1);
  NodeShMem* memory = nullptr;
  int handle = -1;
  EXPECT_EQ(VornSharedMem_Open(&memory, &handle, nullptr), 2);
}

TEST_F(NodeRegistry, RegistrationFillsTheEntryFromTheLoader) {
  create();
  setenv("OriginalProjectPath", "/home/bench/project", 1);
  setenv("OriginalModelName", "tarn_1_sm_model", 1);
  setenv("OriginalModelPath", "C:\\models\\tarn", 1);
  setenv("LastLoaderMachineName", "bench-host", 1);
  setenv("LastLoaderUserName", "operator", 1);
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;

  NodeShMem* memory = nullptr;
  NodeShMemEntry* entry = nullptr;
  int handle = -1;
  VornSem* semaphore = nullptr;
  ASSERT_EQ(InitVornSharedMem(&memory, &entry, &handle, &semaphore), 0);
  EXPECT_EQ(entry, NodeShMem_Entry(memory, 0));
  EXPECT_EQ(semaphore, &memory->semaphore);
  EXPECT_EQ(entry->inUse, 1);
  EXPECT_EQ(entry->pid, getpid());
  EXPECT_STREQ(entry->originalProjectPath, "/home/bench/project");
  EXPECT_STREQ(entry->originalModelName, "tarn_1_sm_model");
  EXPECT_STREQ(entry->originalModelPath, "C:\\models\\tarn\\");
  EXPECT_STREQ(entry->lastLoaderMachineName, "bench-host");
  EXPECT_STREQ(entry->lastLoaderUserName, "operator");
  EXPECT_EQ(memory->count, 1);
  EXPECT_TRUE(log.contains("Sub-systems added at position 0."));
  VornSharedMem_Unmap(memory, handle);
}

TEST_F(NodeRegistry, MissingLoaderTextsGiveDefaultsAndResultOne) {
  create();
  NodeShMem* memory = nullptr;
  NodeShMemEntry* entry = nullptr;
  int handle = -1;
  // Result 1 still means registered: the entry is in use and the mapping has to be released by the
  // caller.
  ASSERT_EQ(InitVornSharedMem(&memory, &entry, &handle, nullptr), 1);
  EXPECT_EQ(entry->inUse, 1);
  EXPECT_STREQ(entry->lastLoaderMachineName, "AUTORUN MODE");
  EXPECT_STREQ(entry->lastLoaderUserName, "Unknown User");
  EXPECT_STREQ(entry->originalModelName, "");
  VornSharedMem_Unmap(memory, handle);
}

TEST_F(NodeRegistry, ModelPathGetsItsBackslashes) {
  struct Case {
    const char* given;
    const char* stored;
  };
  // Both ends are completed only where needed. "\server\share" gains one backslash in front and
  // one behind, while "\\server\share\" stays as it is. The empty path becomes a single backslash,
  // so the one added at the end is not doubled as if it were a leading one.
  const Case cases[] = {
      {"C:\\models\\tarn", "C:\\models\\tarn\\"},
      {"C:\\models\\tarn\\", "C:\\models\\tarn\\"},
      {"\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"", "\\"},
  };
  create();
  for (const Case& c : cases) {
    setenv("OriginalModelPath", c.given, 1);
    NodeShMem* memory = nullptr;
    NodeShMemEntry* entry = nullptr;
    int handle = -1;
    // The result is 1 because project path and model name are unset. Each round takes another
    // entry, six in all, well below the 80 there are.
    ASSERT_EQ(InitVornSharedMem(&memory, &entry, &handle, nullptr), 1);
    EXPECT_STREQ(entry->originalModelPath, c.stored) << c.given;
    VornSharedMem_Unmap(memory, handle);
  }
}

TEST_F(NodeRegistry, LongTextsAreCutToTheirFields) {
  create();
  std::string longName(6000, 'n');
  std::string longPath(6000, 'p');
  setenv("OriginalModelName", longName.c_str(), 1);
  setenv("OriginalModelPath", longPath.c_str(), 1);
  setenv("LastLoaderUserName", longName.c_str(), 1);
  NodeShMem* memory = nullptr;
  NodeShMemEntry* entry = nullptr;
  int handle = -1;
  ASSERT_EQ(InitVornSharedMem(&memory, &entry, &handle, nullptr), 1);
  // Of the 6000 characters 4095 remain, with the terminating zero after them.
  EXPECT_EQ(std::string(entry->originalModelName), std::string(4095, 'n'));
  // A cut path ends in its own text: the closing backslash is not added when there is no room for
  // it.
  EXPECT_EQ(std::string(entry->originalModelPath), std::string(4095, 'p'));
  EXPECT_EQ(std::string(entry->lastLoaderUserName), std::string(4095, 'n'));
  EXPECT_EQ(entry->unused24685[0], 0);  // nothing written past the last field
  EXPECT_EQ(NodeShMem_Entry(memory, 1)->inUse, 0);
  VornSharedMem_Unmap(memory, handle);
}

TEST_F(NodeRegistry, EntriesOfDeadProcessesAreReclaimedAtRegistration) {
  NodeShMem* memory = create();
  int gone = deadPid();
  // The table is full, so registration can only succeed if it drops dead entries before it looks
  // for a free one.
  for (int i = 0; i < 80; ++i) markEntry(memory, i, gone);
  NodeShMem_Entry(memory, 7)->pid = getpid();  // one live entry stays
  int position = -1;
  EXPECT_EQ(registerOnce(&position), 1);
  EXPECT_EQ(position, 0);
  // The 79 dead entries leave the count at 1, and the new registration makes it 2. Entry 1 being
  // free shows that reclaiming does not stop at the first entry it can use.
  EXPECT_EQ(memory->count, 2);
  EXPECT_EQ(NodeShMem_Entry(memory, 7)->inUse, 1);
  EXPECT_EQ(NodeShMem_Entry(memory, 1)->inUse, 0);
}

TEST_F(NodeRegistry, AnEntryWhoseCheckedCompanionIsGoneIsStale) {
  NodeShMem* memory = create();
  markEntry(memory, 0, getpid());
  NodeShMemEntry* entry = NodeShMem_Entry(memory, 0);
  // The entry's own process is this one and alive, so the companion alone decides. It matters only
  // once checkCompanion is set: -2 before, 0 after.
  entry->companionPid = deadPid();
  EXPECT_EQ(CheckVornSharedMem(), -2);  // companion not checked
  entry->checkCompanion = 1;
  EXPECT_EQ(CheckVornSharedMem(), 0);
  EXPECT_EQ(VornSharedMem_DoExist(), 1) << "cleared and kept for the next subsystem";
  EXPECT_EQ(entry->inUse, 0);
  EXPECT_EQ(memory->count, 0);
}

// A registry whose every process is dead is cleared, not removed: a subsystem that is entering
// itself at that moment must not lose it.
TEST_F(NodeRegistry, CheckClearsARegistryOfDeadProcessesOnly) {
  NodeShMem* memory = create();
  markEntry(memory, 0, deadPid());
  markEntry(memory, 1, getpid());
  EXPECT_EQ(CheckVornSharedMem(), -2);
  EXPECT_EQ(VornSemGetValue(&memory->semaphore), 1);  // the try was given back
  NodeShMem_Entry(memory, 1)->pid = 0;                // an id of 0 counts as gone
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  EXPECT_EQ(CheckVornSharedMem(), 0);
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
  EXPECT_EQ(NodeShMem_Entry(memory, 0)->inUse, 0);
  EXPECT_EQ(NodeShMem_Entry(memory, 1)->inUse, 0);
  // Read through the mapping made at the start, which stays valid because the registry is emptied
  // in place.
  EXPECT_EQ(memory->count, 0);
  EXPECT_EQ(VornSemGetValue(&memory->semaphore), 1);
  EXPECT_TRUE(log.contains("CORVANE Shared Memory of dead subsystems cleared"));
}

// What a subsystem killed with SIGKILL leaves besides its entry goes with the entry.
TEST_F(NodeRegistry, TheMemoriesOfADeadSubsystemAreRemovedWithItsEntry) {
  NodeShMem* memory = create();
  const int gone = deadPid();
  markEntry(memory, 0, gone);
  const std::string suffix = "_" + std::to_string(gone);
  const std::vector<std::string> leftovers = {"RT_model_a" + suffix, "VN_TR_SYS_model_a" + suffix};
  // With process id 123 this name ends in _1230. It contains _123 but belongs to another id, so
  // the clean-up has to compare the whole id and not just a prefix.
  const std::string unrelated = "RT_model_a" + suffix + "0";
  for (const std::string& name : std::vector<std::string>{leftovers[0], leftovers[1], unrelated}) {
    const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_RDWR, 0660);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(CheckVornSharedMem(), 0);
  // The anchors matter here: without the closing one, the unrelated name would match as well.
  EXPECT_EQ(VornTest::shmNamesMatching("^RT_model_a" + suffix + "$").size(), 0u);
  EXPECT_EQ(VornTest::shmNamesMatching("^VN_TR_SYS_model_a" + suffix + "$").size(), 0u);
  EXPECT_EQ(VornTest::shmNamesMatching("^" + unrelated + "$").size(), 1u) << "another process's memory stays";
  // This object is meant to survive the check, so the test removes it itself.
  shm_unlink(("/" + unrelated).c_str());
}

TEST_F(NodeRegistry, EmptyRegistryIsNotRemovedByCheck) {
  create();
  // No entries is not the same as only dead ones: an empty registry gives the same -2 as one with
  // a live subsystem.
  EXPECT_EQ(CheckVornSharedMem(), -2);
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
}

// Takes the registry's lock in another process, which then ends without giving it back.
void lockFromDeadProcess() {
  pid_t child = fork();
  if (child == 0) {
    NodeShMem* memory = nullptr;
    int handle = -1;
    VornSem* semaphore = nullptr;
    if (VornSharedMem_Open(&memory, &handle, &semaphore) != 0) _exit(1);
    // The semaphore has no owner that the system could release it for, so it stays at 0 after the
    // child has ended. Exit status 1 means that opening failed, 2 that the lock was already taken.
    _exit(VornSemTryWait(semaphore) == 0 ? 0 : 2);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(NodeRegistry, LockHeldByADeadProcessTimesOutAndTheRegistryIsCleared) {
  NodeShMem* memory = create();
  markEntry(memory, 0, deadPid());
  lockFromDeadProcess();
  // A fatal check inside the helper only leaves the helper, so the test confirms for itself that
  // the lock is held.
  ASSERT_EQ(VornSemGetValue(&memory->semaphore), 0);
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  FakeClock clock;

  NodeShMem* registered = nullptr;
  NodeShMemEntry* entry = nullptr;
  int handle = -1;
  ASSERT_EQ(InitVornSharedMem(&registered, &entry, &handle, nullptr), 1);
  // Only the total is compared, so the length of the single sleeps may change. It is 5000 ms, or
  // 5,000,000,000 ns, and none of it is really waited.
  uint64_t sleptNs = 0;
  for (uint64_t ns : clock.sleeps()) sleptNs += ns;
  EXPECT_EQ(sleptNs, 5000ull * 1000000ull);
  EXPECT_EQ(log.count("INIT: Timed out waiting for CORVANE Shared Memory to be unlocked"), 1u);
  EXPECT_TRUE(log.contains("CORVANE Shared Memory unlocked (post)"));
  EXPECT_TRUE(log.contains("CORVANE Shared Memory of dead subsystems cleared"));
  // The registry cleared and kept: our entry alone, the lock free.
  EXPECT_EQ(registered->count, 1);
  EXPECT_EQ(entry, NodeShMem_Entry(registered, 0));
  EXPECT_EQ(entry->pid, getpid());
  EXPECT_EQ(VornSemGetValue(&registered->semaphore), 1);
  VornSharedMem_Unmap(registered, handle);
}

// A subsystem that is clearing dead entries holds the lock before it is counted: the stale check
// of another one, which then sees only dead entries, waits for it instead of freeing the lock
// under it (two holders at once).
struct HolderLetsGoWhileWaited {
  static uint64_t now(void* context) { return static_cast<HolderLetsGoWhileWaited*>(context)->nowNs; }
  static void sleep(void* context, uint64_t ns) {
    auto* self = static_cast<HolderLetsGoWhileWaited*>(context);
    self->nowNs += ns;
    // Posts on the first sleep only. A further post would raise the semaphore to 2 and let two
    // processes in together.
    if (self->held) VornSemPost(self->lock);  // the holder is done
    self->held = false;
  }
  VornSem* lock;
  bool held = true;
  uint64_t nowNs = 1'000'000'000'000;
};

TEST_F(NodeRegistry, TheStaleCheckWaitsForALiveHolderThatIsNotCountedYet) {
  NodeShMem* memory = create();
  markEntry(memory, 0, deadPid());
  ASSERT_EQ(VornSemTryWait(&memory->semaphore), 0);  // held by a live registrant
  HolderLetsGoWhileWaited holder{&memory->semaphore};
  const VornClockOps ops{&HolderLetsGoWhileWaited::now, &HolderLetsGoWhileWaited::sleep, &holder};
  VornClock_Set(&ops);
  const int result = CheckVornSharedMem();
  VornClock_Set(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(holder.held) << "the check did not wait for the holder";
  if (holder.held) VornSemPost(&memory->semaphore);  // the holder lets go in any case
  // Had the check forced the lock open, its own post and the holder's later one would add up to 2.
  EXPECT_EQ(VornSemGetValue(&memory->semaphore), 1) << "the lock was freed under its holder";
  EXPECT_EQ(NodeShMem_Entry(memory, 0)->inUse, 0);
  EXPECT_EQ(memory->count, 0);
}

TEST_F(NodeRegistry, LockHeldWhileLiveSubsystemsRemainGivesTwo) {
  NodeShMem* memory = create();
  markEntry(memory, 0, getpid());
  lockFromDeadProcess();
  VornTest::LogCapture log;
  FakeClock clock;
  // Unlike the case with dead entries only, the live entry forbids clearing the registry or
  // forcing its lock, so the call gives up after the wait and adds nothing.
  EXPECT_EQ(registerOnce(), 2);
  EXPECT_EQ(memory->count, 1);
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
}

TEST_F(NodeRegistry, RemovingTheOnlyEntryRemovesTheRegistry) {
  create();
  ASSERT_EQ(registerOnce(), 1);
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  EXPECT_EQ(CloseVornSharedMem(getpid(), 0, 0), 2);
  // The total is the count before the removal, hence 1 although nothing is left afterwards.
  EXPECT_TRUE(log.contains("Subsystem at position 0 (total = 1) has been deleted."));
  EXPECT_EQ(VornSharedMem_DoExist(), 0);
}

TEST_F(NodeRegistry, RemovingOneOfTwoKeepsTheRegistry) {
  NodeShMem* memory = create();
  markEntry(memory, 0, kOtherLivePid);
  // Entry 0 belongs to a live process, so this registration lands at position 1, which is checked
  // after the close.
  ASSERT_EQ(registerOnce(), 1);
  EXPECT_EQ(CloseVornSharedMem(getpid(), 0, 0), 0);
  EXPECT_EQ(memory->count, 1);
  EXPECT_EQ(NodeShMem_Entry(memory, 1)->inUse, 0);
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
  EXPECT_EQ(VornSemGetValue(&memory->semaphore), 1);
}

TEST_F(NodeRegistry, RemovingAnAbsentOrRemovedEntryChangesNothing) {
  NodeShMem* memory = create();
  markEntry(memory, 1, kOtherLivePid);
  NodeShMemEntry* removed = NodeShMem_Entry(memory, 0);
  // Only the process id is set. With inUse at 0 the entry is a leftover that the count does not
  // include.
  removed->pid = getpid();  // an entry of ours that was removed before
  VornTest::LogCapture log;
  // Result 2 also comes back when the last entry was removed and the registry with it, so the
  // result alone does not tell the two apart; the count and existence checks below do.
  EXPECT_EQ(CloseVornSharedMem(getpid(), 0, 0), 2);
  EXPECT_TRUE(log.contains("Subsystem at position 0 (total = 1) has already been deleted."));
  // Zero names no process. Untouched entries of the registry hold zero as well and must not be
  // taken for a match.
  EXPECT_EQ(CloseVornSharedMem(0, 0, 0), 2);
  EXPECT_EQ(memory->count, 1);
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
}

TEST_F(NodeRegistry, RemovalPrefersTheEntryInUseOverAnOlderOneOfTheSameId) {
  NodeShMem* memory = create();
  // It comes before the entry in use, so a search that stopped at the first matching id would find
  // this one and leave the real entry registered.
  NodeShMem_Entry(memory, 0)->pid = getpid();  // left behind by an ended process with our id
  markEntry(memory, 1, getpid());
  // A second live entry keeps the registry in place, so the close gives 0 and the count can be
  // checked afterwards.
  markEntry(memory, 2, kOtherLivePid);
  EXPECT_EQ(CloseVornSharedMem(getpid(), 0, 0), 0);
  EXPECT_EQ(NodeShMem_Entry(memory, 1)->inUse, 0);
  EXPECT_EQ(memory->count, 1);
}

TEST_F(NodeRegistry, RemovalByCompanionId) {
  NodeShMem* memory = create();
  markEntry(memory, 0, kOtherLivePid);
  // The id is only compared here. checkCompanion stays 0, so no such process has to exist.
  NodeShMem_Entry(memory, 0)->companionPid = 4242;
  markEntry(memory, 1, getpid());
  EXPECT_EQ(CloseVornSharedMem(-1, 0, 4242), 0);
  EXPECT_EQ(NodeShMem_Entry(memory, 0)->inUse, 0);
  EXPECT_EQ(NodeShMem_Entry(memory, 1)->inUse, 1);
}

TEST_F(NodeRegistry, FindLocatesTheEntryOfAProcess) {
  create();
  ASSERT_EQ(registerOnce(), 1);
  NodeShMemEntry* entry = nullptr;
  NodeShMem* memory = nullptr;
  int handle = -1;
  char name[16] = "";
  ASSERT_EQ(findSubsysCorvane(getpid(), &entry, name, &memory, &handle), 0);
  EXPECT_STREQ(name, "CORVANE");
  EXPECT_EQ(entry->pid, getpid());
  VornSharedMem_Unmap(memory, handle);
  // The result tells the two misses apart: 1 when the registry exists without such an entry, -1
  // when there is no registry.
  EXPECT_EQ(findSubsysCorvane(kOtherLivePid, &entry, name, &memory, &handle), 1);
  VornSharedMem_Remove();
  EXPECT_EQ(findSubsysCorvane(getpid(), &entry, name, &memory, &handle), -1);
}

TEST_F(NodeRegistry, ARegistryOfAnotherProcessorCountIsUsedAtItsOwnSize) {
  // The daemon counted 2 processors; this process sees 4.
  mCpus.setCpus("0-1");
  create();
  mCpus.setCpus("0-3");
  // The limit has to come from the existing registry, not from this process's own processor count:
  // an index from 40 to 79 would lie behind the end of the object.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(registerOnce(), 1);
  VornTest::LogCapture log;
  EXPECT_EQ(registerOnce(), 3);
  EXPECT_TRUE(log.contains("allowed on this node (=40) is reached."));
}

TEST_F(NodeRegistry, ConcurrentRegistrationsFromManyProcessesTakeDistinctEntries) {
  NodeShMem* memory = create();
  // 8 processes with 5 registrations each need 40 of the 80 entries, so none may be refused for
  // lack of room.
  constexpr int kProcesses = 8;
  constexpr int kEach = 5;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::set<int> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    if (child == 0) {
      // A child that kept its own write end open would never see the pipe end. Since each child
      // inherits one, the release comes only after the last child has started and closed its copy.
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(3);  // released together when the pipe closes
      for (int i = 0; i < kEach; ++i) {
        NodeShMem* mine = nullptr;
        int handle = -1;
        if (InitVornSharedMem(&mine, nullptr, &handle, nullptr) != 1) _exit(1);
        VornSharedMem_Unmap(mine, handle);
      }
      _exit(0);
    }
    children.insert(child);
  }
  close(go[0]);
  close(go[1]);
  // Check while the children are still zombies, so their entries count as live.
  for (int child : children) {
    siginfo_t info = {};
    // WNOWAIT reports the end but leaves the child unreaped, so its process id cannot be given to
    // another process before the owners are compared.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(info.si_status, 0);
  }
  EXPECT_EQ(memory->count, kProcesses * kEach);
  // A multiset keeps repeated ids. Two registrations sharing an entry would leave fewer than 40
  // owners, or fewer than 5 for some child.
  std::multiset<int> owners;
  for (int i = 0; i < 80; ++i) {
    NodeShMemEntry* entry = NodeShMem_Entry(memory, i);
    if (entry->inUse == 1) owners.insert(entry->pid);
  }
  EXPECT_EQ(owners.size(), static_cast<size_t>(kProcesses * kEach));
  for (int child : children) EXPECT_EQ(owners.count(child), static_cast<size_t>(kEach));
  for (int child : children) waitpid(child, nullptr, 0);
}

// The exit status of a forked child within 120 s; -1 (and the child killed) after that.
int exitStatusOf(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // The killed child is still reaped, so it does not stay behind as a zombie.
      waitpid(child, nullptr, 0);
      return -1;
    }
    usleep(1000);
  }
}

// Subsystems come and go while others start: the stale check of a starting subsystem runs
// without the lock whenever a registration or removal holds it, and must never take the registry
// of a live subsystem for one of dead processes.
TEST_F(NodeRegistry, TheStaleCheckNeverRemovesARegistryWhileRegistrationsComeAndGo) {
  create();
  // This entry is what the test rests on: with one live subsystem present throughout, no check may
  // find the registry stale and no removal may be the last.
  ASSERT_EQ(registerOnce(), 1);  // this process stays registered throughout
  constexpr int kRegistrants = 4;
  constexpr int kCheckers = 3;
  constexpr int kRounds = 500;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> registrants;
  std::vector<pid_t> checkers;
  auto start = [&](bool registrant) {
    pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(3);  // released together when the pipe closes
      for (int round = 0; round < kRounds; ++round) {
        if (registrant) {
          NodeShMem* mine = nullptr;
          int handle = -1;
          const int result = InitVornSharedMem(&mine, nullptr, &handle, nullptr);
          // Both results mean registered; they differ only in whether the loader's texts were
          // found.
          if (result != 0 && result != 1) _exit(1);
          VornSharedMem_Unmap(mine, handle);
          // Anything but 0 is a failure: 2 would mean that the entry was already gone or that the
          // registry was removed with it.
          if (CloseVornSharedMem(getpid(), 0, 0) != 0) _exit(2);
        } else if (CheckVornSharedMem() != -2) {
          _exit(4);
        }
      }
      _exit(0);
    }
    (registrant ? registrants : checkers).push_back(child);
  };
  for (int i = 0; i < kRegistrants; ++i) start(true);
  for (int i = 0; i < kCheckers; ++i) start(false);
  close(go[0]);
  close(go[1]);
  for (pid_t child : registrants) {
    EXPECT_EQ(exitStatusOf(child), 0) << "registrant " << child;
  }
  for (pid_t child : checkers) {
    EXPECT_EQ(exitStatusOf(child), 0) << "checker " << child;
  }
  EXPECT_EQ(VornSharedMem_DoExist(), 1);
  // The 4 registrants make 2000 registrations and as many removals, which have to cancel out and
  // leave this process's entry alone.
  EXPECT_EQ(mMemory->count, 1);
}

}  // namespace
