/*
 * Exercises the shared memory queue that carries system messages and prints to the host. The
 * fixture creates a real segment under a name of its own, and the tests queue messages through the
 * public calls and then read the raw slots. A message claims a slot by raising the taken count;
 * free slots are the released count minus the taken one, and a ring entry announces the message
 * once the host link is ready. Nothing here consumes messages, so slots only run out unless a test
 * sets the counts itself. Step pointer, execution state and last command are globals that tests
 * set before they queue. The last tests attach from a second process.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostlink/sys_ctrl.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "runtime/host_request_handlers.h"
#include "tests/support/test_support.h"

namespace {

// The process id keeps test runs that go on at the same time from sharing a segment.
std::string shmName(const std::string& model) { return std::string("VN_TR_SYS_") + model + "_" + std::to_string(getpid()); }

// Opens without the create flag, so asking about a segment cannot bring it into being.
bool shmExists(const std::string& name) {
  int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

class SysCtrlTest : public ::testing::Test {
 protected:
  // Runs also after tests that created nothing or stopped the queue themselves, so
  // VornSystemCtrl_Stop has to accept a null memory pointer. The globals are put back because the
  // next test shares them.
  void TearDown() override {
    VornSystemCtrl_Stop(&memory, &handle);
    unsetenv("VORN_PRINT_MAX");
    // One test points this at a local variable, which is gone by now; a later message would read
    // its step number through it.
    VornActualStep = nullptr;
    VornExecState = 1;
    CS_CLIENT_MAX_QUEUE[0] = VORN_SYS_DEFAULT_QUEUE;
  }

  // Must come before any other helper, as they all read through the memory pointer. With hostReady
  // false, messages are counted as backlog and get no ring entry.
  void create(bool hostReady = true) {
    model = VornTest::uniqueName("model");
    name = shmName(model);
    ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 2400), 0);
    memory->hostLinkReady = hostReady ? 1 : 0;
  }

  // A new queue starts with the released count at the slot count and the taken count at 0, so 2005
  // - 0 = 2005 slots are free.
  int freeSlots() const { return memory->frameControl.releasedCount - memory->frameControl.takenCount; }

  // Queues notifications until exactly `target` slots are free.
  void fillUntilFree(int target) {
    while (freeSlots() > target) ASSERT_EQ(VornSystemCtrl_Notify(9, 0, nullptr, 1), 0);
  }

  // The write slot is the next one to be filled, so the latest message is one behind it. Adding
  // the count first keeps the index from going negative: write slot 0 of 2005 gives (0 + 2004) %
  // 2005 = 2004. Means something only after a message was queued.
  const SysMsgHeader* lastSlot() const {
    int slot = (memory->writeSlot + VornSystemCtrl_SlotCount(memory) - 1) % VornSystemCtrl_SlotCount(memory);
    return VornSystemCtrl_SlotHeader(memory, slot);
  }
  std::string lastText() const { return reinterpret_cast<const char*>(lastSlot()) + VORN_MSG_STORED_HEADER_SIZE; }

  SysCtrlShm* memory = nullptr;
  int handle = -1;
  std::string model;
  std::string name;
  VornTest::LogCapture log;
};

// The queue has 5 slots more than the print maximum, and a maximum below 2000 or a text like "50x"
// counts as 2000. A slot takes 562 bytes on top of a fixed 160416: 2005 * 562 + 160416 = 1287226,
// and 2001 prints need exactly 562 more.
TEST_F(SysCtrlTest, SizeFollowsPrintMax) {
  const struct {
    const char* value;
    int slots;
    size_t size;
  } cases[] = {
      {nullptr, 2005, 1287226}, {"5000", 5005, 2973226}, {"100", 2005, 1287226}, {"-1", 2005, 1287226},
      {"-5", 2005, 1287226},    {"2000", 2005, 1287226}, {"2001", 2006, 1287788}, {"50x", 2005, 1287226},
  };
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv("VORN_PRINT_MAX");
    } else {
      setenv("VORN_PRINT_MAX", c.value, 1);
    }
    EXPECT_EQ(VornSystemCtrl_QueueLength(), c.slots) << (c.value ? c.value : "unset");
    EXPECT_EQ(VornSystemCtrl_SizeFor(c.slots), c.size);
  }
}

TEST_F(SysCtrlTest, CreationFillsTheLayoutAndStopRemovesIt) {
  setenv("VORN_PRINT_MAX", "5000", 1);
  create(false);
  struct stat status;
  int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fstat(fd, &status), 0);
  close(fd);
  EXPECT_EQ(status.st_size, 2973226);
  // The mask can be read only by setting it, so it is cleared and put back at once. The system
  // takes its bits away from the requested 0660.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0660u & ~mask);

  EXPECT_EQ(memory->zero, 0);
  EXPECT_EQ(memory->creatorPid, getpid());
  EXPECT_EQ(memory->totalSize, 2973226);
  EXPECT_EQ(memory->slotAreaSize, 5005 * 562);
  EXPECT_EQ(memory->cpuMHz, 2400);
  EXPECT_NEAR(memory->creationTime, static_cast<int32_t>(time(nullptr)), 5);
  EXPECT_EQ(memory->frameControl.releasedCount, 5005);
  EXPECT_EQ(memory->frameControl.takenCount, 0);
  EXPECT_EQ(memory->frameControl.fileKind, 1);
  EXPECT_TRUE(std::regex_match(memory->frameControl.path, std::regex(model + "_[0-9]{3}_[0-9]{6}\\.log")))
      << memory->frameControl.path;
  EXPECT_EQ(CS_CLIENT_MAX_QUEUE[0], 5005);
  EXPECT_EQ(VornSystemCtrl_SlotCount(memory), 5005);

  EXPECT_TRUE(shmExists(name));
  // Stop also clears the caller's pointer, which makes the second call in the tear-down harmless.
  EXPECT_EQ(VornSystemCtrl_Stop(&memory, &handle), 0);
  EXPECT_EQ(memory, nullptr);
  EXPECT_FALSE(shmExists(name));
}

// Walks the free slots down. At 7 a print is queued; at 6 without an allowance the warning goes in
// its place, the call still returns 0 and an allowance of 2000 is granted; at 5 prints are refused
// in spite of that allowance. Notifications go on until no slot is free.
TEST_F(SysCtrlTest, PrintFlowControlKeepsSixSlotsForSystemMessages) {
  create();
  fillUntilFree(7);
  SysRequestRecord print = {};
  print.head.head.command = 5;
  EXPECT_EQ(CS_RequestSysSendData("hello", 6, &print), 0) << "7 free: the print is queued";
  EXPECT_EQ(lastText(), "hello");

  EXPECT_EQ(CS_RequestSysSendData("hello", 6, &print), 0) << "6 free, no allowance: the warning takes the slot";
  EXPECT_TRUE(log.contains("*** system print buffer is full, adding \"buffer full\" message."));
  EXPECT_NE(lastText().find("*** There are too many prints from this target subsystem (max. per execution cycle = 2000)."),
            std::string::npos);
  EXPECT_NE(lastText().find("WARNING: *** Some messages may be dropped! Use the \"VORN_PRINT_MAX\" user variable"),
            std::string::npos);
  // The unary plus makes a plain value of the field, so no reference to it is taken and a small
  // integer type is printed as a number.
  EXPECT_EQ(+lastSlot()->head.origin, -1);
  EXPECT_EQ(+lastSlot()->head.marker, 1);
  EXPECT_EQ(memory->printAllowance, 2000);

  EXPECT_EQ(CS_RequestSysSendData("again", 6, &print), -1) << "5 free: prints are dropped";
  EXPECT_TRUE(log.contains("*** system print command dropped (again)"));
  EXPECT_EQ(VornSystemCtrl_Notify(7, 0, nullptr, 1), 0) << "5 free: a notification is still queued";

  fillUntilFree(0);
  EXPECT_EQ(VornSystemCtrl_Notify(9, 0, nullptr, 1), -1) << "0 free: every message is dropped";
  EXPECT_TRUE(log.contains("*** system command 9 dropped"));
}

// The slot counts only grow; on a long run they pass the largest 32-bit value and wrap round.
// Free slots are their difference, whatever their values.
TEST_F(SysCtrlTest, SlotCountsKeepCountingWhenTheyWrapRound) {
  create();
  const int slots = VornSystemCtrl_SlotCount(memory);
  const uint32_t taken = 0x7ffffffdu;  // three claims short of the largest value
  // Both counts are moved together. Released becomes 0x7ffffffd + 2005 = 0x800007d2, negative as a
  // signed value while taken is still positive, yet their difference remains 2005.
  std::atomic_ref<int32_t>(memory->frameControl.takenCount).store(static_cast<int32_t>(taken));
  std::atomic_ref<int32_t>(memory->frameControl.releasedCount)
      .store(static_cast<int32_t>(taken + static_cast<uint32_t>(slots)));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(VornSystemCtrl_Notify(9, i, nullptr, 1), 0) << i;
  // Subtracts as unsigned, because the third claim takes the count to 0x80000000 and a signed
  // difference would overflow.
  EXPECT_EQ(static_cast<uint32_t>(memory->frameControl.takenCount) - taken, 10u);
  SysRequestRecord print = {};
  print.head.head.command = 5;
  EXPECT_EQ(CS_RequestSysSendData("counted", 8, &print), 0);
  EXPECT_EQ(lastText(), "counted");
  // Down to the last six slots across the wrap: prints make way for system messages.
  std::atomic_ref<int32_t>(memory->frameControl.releasedCount)
      .store(static_cast<int32_t>(static_cast<uint32_t>(memory->frameControl.takenCount) + 5u));
  // Five slots are free again, so the limits must hold with wrapped counts just as they do with
  // small ones.
  EXPECT_EQ(CS_RequestSysSendData("dropped", 8, &print), -1);
  EXPECT_TRUE(log.contains("*** system print command dropped (dropped)"));
  EXPECT_EQ(VornSystemCtrl_Notify(7, 0, nullptr, 1), 0);
}

// At 6 free slots an allowance decides between the print and the warning: here the print itself is
// queued and the allowance falls from 3 to 2.
TEST_F(SysCtrlTest, PrintsWithAnAllowanceUseItUp) {
  create();
  fillUntilFree(6);
  memory->printAllowance = 3;
  SysRequestRecord print = {};
  print.head.head.command = 5;
  EXPECT_EQ(CS_RequestSysSendData("kept", 5, &print), 0);
  EXPECT_EQ(lastText(), "kept");
  EXPECT_EQ(memory->printAllowance, 2);
}

TEST_F(SysCtrlTest, BuildersFillTheSlotFields) {
  double step = 17.9;
  VornActualStep = &step;
  create();
  VornExecState = 3;
  // Feedback repeats these as command, value and marker. The sent flag must be 0 as well, or the
  // first case would queue nothing.
  gLastSysCmd = {9, 22, 77};
  gSysFeedbackSent = 0;

  struct Case {
    const char* what;
    std::function<int()> build;
    int command, origin, value, marker;
    const char* text;
  } cases[] = {
      {"feedback", [] { return VornSystemCtrl_Feedback(nullptr); }, 9, 0, 22, 77, ""},
      {"notify", [] { return VornSystemCtrl_Notify(7, 3, "paused", 1); }, 7, -1, 3, 1, "paused"},
      {"model info", [] { return VornSystemCtrl_SendModelInfos(); }, 17, 0, 0, 1, ""},
      {"async", [] { return VornSendSysAsyncFeedback(21); }, 21, -1, 0, 1, ""},
      {"file", [] { return VornSendFileName("/tmp/a.mat", 'b', 2); }, 30, -1, 0, 1, "/tmp/a.mat"},
      {"closed", [] { return VornSendClosedFileName("/tmp/a.mat"); }, 33, -1, 0, 1, "/tmp/a.mat"},
      {"path", [] { return VornSendPathNotification("/work/dir"); }, 29, -1, 0, 1, "/work/dir"},
  };
  // The step number is 17 since 17.9 is cut, not rounded. Origin 0 marks feedback and model info,
  // -1 the messages the target sends of its own accord.
  for (const auto& c : cases) {
    ASSERT_EQ(c.build(), 0) << c.what;
    const SysMsgHeader* slot = lastSlot();
    EXPECT_EQ(+slot->head.headerLength, 39) << c.what;
    EXPECT_EQ(+slot->head.kind, 0) << c.what;
    EXPECT_EQ(+slot->head.command, c.command) << c.what;
    EXPECT_EQ(+slot->head.origin, c.origin) << c.what;
    EXPECT_EQ(+slot->head.value, c.value) << c.what;
    EXPECT_EQ(+slot->head.marker, c.marker) << c.what;
    EXPECT_EQ(+slot->head.stepNumber, 17) << c.what;
    EXPECT_EQ(slot->ready, 1) << c.what;
    EXPECT_EQ(lastText(), c.text) << c.what;
    // A text counts with its terminator, and an absent one as 0, not 1. "paused" gives a data
    // length of 7 and a chunk length of 57, as the stored header takes 50 bytes.
    const int length = c.text[0] != '\0' ? static_cast<int>(std::strlen(c.text)) + 1 : 0;
    EXPECT_EQ(+slot->head.dataLength, length) << c.what;
    EXPECT_EQ(+slot->head.chunkLength, length + 50) << c.what;
    if (c.command == 17) {
      // Execution state 3, set above, is shown to the host as 8.
      EXPECT_EQ(+slot->modelState, 8);
      EXPECT_EQ(+slot->extra, -1);
    }
    if (c.command == 30) {
      EXPECT_EQ(slot->mode, 'b');
      EXPECT_EQ(+slot->argument, 2);
    }
  }
  EXPECT_EQ(CS_RingPending(&memory->highRing), static_cast<int>(std::size(cases)));
}

// The second call also returns 0 but queues nothing, as the taken count of 1 shows: callers cannot
// tell from the result whether a feedback was sent.
TEST_F(SysCtrlTest, FeedbackIsQueuedOncePerCommand) {
  create();
  gLastSysCmd = {7, 0, 5};
  gSysFeedbackSent = 0;
  EXPECT_EQ(VornSystemCtrl_Feedback(nullptr), 0);
  EXPECT_EQ(VornSystemCtrl_Feedback(nullptr), 0);
  EXPECT_EQ(memory->frameControl.takenCount, 1);
  EXPECT_EQ(gSysFeedbackSent, 1);
}

TEST_F(SysCtrlTest, MessagesBeforeTheHostIsReadyWaitAsBacklog) {
  create(false);
  EXPECT_EQ(VornSystemCtrl_Notify(20, 0, nullptr, 1), 0);
  EXPECT_EQ(VornSystemCtrl_Notify(9, 0, nullptr, 1), 0);
  EXPECT_EQ(memory->backlog, 2);
  EXPECT_EQ(CS_RingPending(&memory->highRing), 0);
  memory->hostLinkReady = 1;
  EXPECT_EQ(VornSystemCtrl_Notify(7, 0, nullptr, 1), 0);
  // Only the new message gets a ring entry; the two of the backlog are not added by this call.
  EXPECT_EQ(CS_RingPending(&memory->highRing), 1);
}

TEST_F(SysCtrlTest, LongTextsAreCutAndTerminated) {
  create();
  std::string text(2000, 'x');
  ASSERT_EQ(VornSendPathNotification(text.c_str()), 0);
  // One byte of the maximum is kept for the terminator, and the data length includes it.
  EXPECT_EQ(lastText(), std::string(VORN_SYS_TEXT_MAX - 1, 'x'));
  EXPECT_EQ(+lastSlot()->head.dataLength, VORN_SYS_TEXT_MAX);
}

// The message already has its slot when the ring turns out to be full, so the call succeeds and
// the missing entry is noted in the owed word instead of being lost.
TEST_F(SysCtrlTest, FullHighRingOwesTheEntry) {
  create();
  for (int i = 0; i < CS_RING_SIZE; ++i) ASSERT_EQ(CS_RingPush(&memory->highRing, 0, 0), 0);
  EXPECT_EQ(VornSystemCtrl_Notify(7, 0, nullptr, 1), 0);
  EXPECT_TRUE(log.contains("*** Please report request buffer FULL"));
  EXPECT_EQ(*VornSystemCtrl_OwedWord(memory), 1u);
}

// The index is the execution state: 1 gives 7, 3 and 4 give 8, the others 3. The test has no
// fixture, so it puts the state back itself.
TEST(HostModelState, FollowsTheExecutionState) {
  const int expected[] = {3, 7, 3, 8, 8, 3, 3};
  for (int state = 0; state < 7; ++state) {
    VornExecState = state;
    EXPECT_EQ(GetHostModelState(), expected[state]) << state;
  }
  VornExecState = 1;
}

// A null message leaves the stored one in place. Of 600 characters 512 are kept, so the buffer
// needs one more byte for the terminator.
TEST(SysNotificationMessage, KeepsAtMost512Bytes) {
  VornSetSysNotifcationMsg(nullptr);
  VornSetSysNotifcationMsg("first");
  EXPECT_STREQ(VornGetSysNotifcationMsg(), "first");
  VornSetSysNotifcationMsg(nullptr);
  EXPECT_STREQ(VornGetSysNotifcationMsg(), "first");
  std::string longText(600, 'y');
  VornSetSysNotifcationMsg(longText.c_str());
  EXPECT_EQ(std::strlen(VornGetSysNotifcationMsg()), 512u);
}

// With 122 as the current day, distance counts both ways: 120 and 124 go, 121 to 123 stay. A name
// must be the model, three digits that can be a day, six digits and ".log"; 400, "12x", ".txt",
// "m2" and "m_1_sm" each miss that and stay, however old they look.
TEST(SysLogCleanup, RemovesLogsOfDaysFurtherThanOneAway) {
  VornTest::TempDir dir;
  const struct {
    const char* file;
    bool kept;
  } cases[] = {
      {"m_120_101010.log", false}, {"m_121_101010.log", true}, {"m_122_101010.log", true},
      {"m_123_000000.log", true},  {"m_124_000000.log", false}, {"m_400_000000.log", true},
      {"m_12x_000000.log", true},  {"m_120_101010.txt", true},  {"m2_120_00000.log", true},
      {"m_1_sm_120_0.log", true},
  };
  for (const auto& c : cases) std::ofstream(dir.file(c.file)) << "x";
  // The name fits the pattern and the day is far enough away, so only its being a directory keeps
  // it.
  mkdir(dir.file("m_100_dir.log").c_str(), 0755);
  VornSystemCtrl_CleanOldLogs(dir.path().c_str(), "m", 122);
  for (const auto& c : cases) EXPECT_EQ(access(dir.file(c.file).c_str(), F_OK) == 0, c.kept) << c.file;
  EXPECT_EQ(access(dir.file("m_100_dir.log").c_str(), F_OK), 0) << "only regular files";
  rmdir(dir.file("m_100_dir.log").c_str());
}

}  // namespace

namespace {

TEST_F(SysCtrlTest, AnAttachedProcessQueuesPrints) {
  create();
  VornTest::ChildProcess helper({SYSCTRL_ATTACH_HELPER, name, "first print", "second print"});
  // Waiting for the helper to end comes first: after that its writes to the slots are complete and
  // can be read without a race.
  ASSERT_EQ(helper.wait(std::chrono::seconds(10)), 0) << helper.output();
  EXPECT_EQ(memory->frameControl.takenCount, 2);
  const SysMsgHeader* first = VornSystemCtrl_SlotHeader(memory, 0);
  EXPECT_EQ(+first->head.command, 5);
  EXPECT_EQ(first->ready, 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(first) + 50, "first print");
  EXPECT_STREQ(reinterpret_cast<const char*>(VornSystemCtrl_SlotHeader(memory, 1)) + 50, "second print");
  EXPECT_EQ(CS_RingPending(&memory->highRing), 2);
  EXPECT_TRUE(shmExists(name)) << "detaching leaves the memory to its owner";
}

// The helper works out its slot count from its own environment: 5005 against the 2005 of the
// creator. It must give up before it claims a slot, since both sides would otherwise disagree
// about where the queue ends.
TEST_F(SysCtrlTest, AttachingNeedsTheSameSlotCount) {
  create();
  VornTest::ChildProcess helper({SYSCTRL_ATTACH_HELPER, name, "text"}, {{"VORN_PRINT_MAX", "5000"}});
  EXPECT_EQ(helper.wait(std::chrono::seconds(10)), 1);
  EXPECT_NE(helper.output().find("does not have the expected size"), std::string::npos) << helper.output();
  EXPECT_EQ(memory->frameControl.takenCount, 0);

  VornTest::ChildProcess missing({SYSCTRL_ATTACH_HELPER, name + "_none", "text"});
  EXPECT_EQ(missing.wait(std::chrono::seconds(10)), 1);
}

}  // namespace
