// The shared-memory medium between real processes: this test process is one node, the
// links_test_peer program the other, over real POSIX shared memory.
#include "links/commrt_shmem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "links/commrt.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/status_words.h"
#include "platform/base/vorn_clock.h"
#include "runtime/signals.h"
#include "tests/links/link_pattern.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornTest::ChildProcess;
using VornTest::LogCapture;

// The tests run two real processes that exchange records through POSIX shared memory: this one
// registers links and calls CommRtInit, and a child started from the peer program does the same
// for the other node. The fixture puts nodes 2 and 5 on one host and gives both processes the same
// instance and load numbers, from which the segment names are built. The lower node creates the
// segments and the higher one opens them, so a test picks its role by passing 2 or 5 to setUp.
// Environment settings come before the child starts and before setUp, because set-up chooses the
// transfer routines. Outcomes are read from return codes, captured log lines, VornErrorStatus and,
// for some tests, the segments themselves.
bool segmentExists(const std::string& name, off_t* size = nullptr) {
  struct stat info = {};
  if (stat(("/dev/shm/" + name).c_str(), &info) != 0) return false;
  if (size != nullptr) *size = info.st_size;
  return true;
}

// A clock whose time moves on by ten seconds every time it is read, so that waits bounded by
// the run time's clock end quickly while the kernel waits stay real.
class RacingClock {
 public:
  // The constructor body runs after both members are initialised, so the hook is installed only
  // once mNow holds its start value. The destructor takes the hook out again because mOps and the
  // context point into this object.
  RacingClock() : mOps{&RacingClock::now, &RacingClock::sleep, this} { VornClock_Set(&mOps); }
  ~RacingClock() { VornClock_Set(nullptr); }
  // Reads the time without moving it, so a test can measure how much time other code has used up.
  uint64_t peek() const { return mNow.load(); }

 private:
  // fetch_add returns the old value: the first read gives 1000 s, the second 1010 s, and six reads
  // after the first 60 s have gone by.
  static uint64_t now(void* context) { return static_cast<RacingClock*>(context)->mNow.fetch_add(10000000000u); }
  static void sleep(void*, uint64_t) {}
  VornClockOps mOps;
  std::atomic<uint64_t> mNow{1000000000000u};
};

class ShmemLink : public ::testing::Test {
 protected:
  // Links, error state and global settings outlive a single test, so each test starts by putting
  // them back to known values.
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    VornSignals_Reset();
    CommRt_Reset();
    // Taking the number from the process id keeps the segments of test processes running side by
    // side apart: process 123456 gets 23463. The same number goes into LINK_INSTANCE below, since
    // both processes must arrive at the same segment names.
    mInstance = static_cast<unsigned long>(getpid() % 100000 + 7);
    VornInstanceId = mInstance;
    VornLoadId = 1;
    VornAutoRunMode = 1;
    VornExecState = VORN_EXEC_PAUSED;
    global_print_level = VORN_LEVEL_DEBUG_ALL;
    // Both nodes are on hostA, which is what makes the links take shared memory although setUp
    // passes UDP as the default medium.
    mEnv.set("nODE_mAP_lOG_nAME", "2 hostA 5 hostA");
    mEnv.set("nODE_mAP_lOG_eXEnAME", "2 exe_2 5 exe_5");
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1");
    mEnv.set("LINK_INSTANCE", std::to_string(mInstance));
    mEnv.set("LINK_LOAD", "1");
    // A value inherited from the surrounding environment would switch links to flag mode or
    // lengthen the opener's time budget.
    mEnv.unset("DISABLE_INT");
    mEnv.unset("VORN_DEBUG");
  }
  void TearDown() override {
    // The reset comes while mSend, mRecv and the buffers still exist, because the link layer holds
    // their addresses.
    CommRt_Reset();
    // The stop tests set this word; left at 1 it would end the waiting receives of the next test.
    GBLbuf[0].store(0);
    global_print_level = VORN_LEVEL_ALWAYS;
  }

  // With instance 23463, name(2, 5) gives S2_R5_23463_1_mem; the 1 is the load number. There is no
  // leading slash, so shm_open callers add one.
  std::string name(int sender, int receiver) const {
    return "S" + std::to_string(sender) + "_R" + std::to_string(receiver) + "_" + std::to_string(mInstance) + "_1_mem";
  }

  // This process's two links to peer, bytes each.
  int setUp(int self, int peer, uint32_t bytes = 24, uint32_t receiveBytes = 0) {
    VornLogicalNode = self;
    // The links keep the addresses of these buffers. Tests refill mOut in place before a send, and
    // neither vector may be resized while the links are in use.
    mOut.assign(bytes, 0);
    // A receive size of 0 means the same size as the send buffer.
    mIn.assign(receiveBytes != 0 ? receiveBytes : bytes, 0);
    // One list serves both registrations: it is rewritten after the first and freed before
    // CommRtInit, which works because registering copies the blocks.
    CommRtBlkList* blocks = CommRtBlkList_New(1);
    blocks->block[0] = {mOut.data(), bytes};
    blocks->total = bytes;
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns int.
    EXPECT_EQ(CommRtSendInit(&mSend, peer, blocks), 0);
    blocks->block[0] = {mIn.data(), static_cast<uint32_t>(mIn.size())};
    blocks->total = static_cast<uint32_t>(mIn.size());
    EXPECT_EQ(CommRtRecvInit(&mRecv, peer, blocks), 0);
    std::free(blocks);
    uint16_t port = 0;
    return CommRtInit(COMMRT_MEDIUM_UDP, &port);
  }

  static std::string peerProgram() { return VORN_TEST_LINK_PEER; }

  // Fresh links to a peer (node 5) that never answers, in flag mode (DISABLE_INT "ON") or with
  // semaphores (null); null when the links cannot be set up.
  std::unique_ptr<ChildProcess> idlePeer(const char* disableInt) {
    // Callers loop over both modes within one test, so the links and error state of the previous
    // round have to go first.
    CommRt_Reset();
    VornErrorState_Reset();
    if (disableInt != nullptr) {
      mEnv.set("DISABLE_INT", disableInt);
    } else {
      mEnv.unset("DISABLE_INT");
    }
    // The arguments are the child's own node, its partner and the number of steps. The caller must
    // keep the returned pointer for as long as the links need a living partner.
    auto peer = std::make_unique<ChildProcess>(std::vector<std::string>{peerProgram(), "5", "2", "0"},
                                               std::map<std::string, std::string>{{"LINK_ROLE", "idle"},
                                                                                  {"LINK_IDLE_MS", "20000"}});
    if (setUp(2, 5) != 0) return nullptr;
    return peer;
  }

  ScopedEnv mEnv;
  unsigned long mInstance = 0;
  std::vector<uint8_t> mOut;
  std::vector<uint8_t> mIn;
  CommRtLink mSend = {};
  CommRtLink mRecv = {};
};

TEST_F(ShmemLink, NodesTwoAndFiveShareTwoSegmentsThatVanishWhenBothClose) {
  ChildProcess peer({peerProgram(), "5", "2", "1"});
  ASSERT_EQ(setUp(2, 5), 0);
  EXPECT_EQ(mSend.medium, COMMRT_MEDIUM_SHMEM);
  EXPECT_EQ(mRecv.medium, COMMRT_MEDIUM_SHMEM);
  ASSERT_TRUE(peer.waitForOutput("peer ready", 20s)) << peer.output();
  for (const std::string& segment : {name(2, 5), name(5, 2)}) {
    off_t size = 0;
    EXPECT_TRUE(segmentExists(segment, &size)) << segment;
    // The segment is 80 bytes: 24 of payload and 56 on top of it.
    EXPECT_EQ(size, 24 + 56) << segment;
  }
  // The last two arguments are the step and the sending node, so the check below with node 5
  // cannot be met by this side's own record.
  LinkPattern_Fill(mOut.data(), 24, 1, 2);
  EXPECT_EQ(CommRtSend(&mSend), 0);
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 5));
  // The peer has to be gone before this side closes, as the names are expected to vanish only
  // after both have closed.
  EXPECT_EQ(peer.wait(10s), 0) << peer.output();
  CommRtClose();
  EXPECT_FALSE(segmentExists(name(2, 5)));
  EXPECT_FALSE(segmentExists(name(5, 2)));
}

TEST_F(ShmemLink, AHigherNodeWaitsForALateCreator) {
  ChildProcess peer({peerProgram(), "2", "5", "1"}, {{"LINK_START_DELAY_MS", "3000"}});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(setUp(5, 2), 0);
  // The child's 3 s delay is already running when start is read, so the measured wait can be a
  // little shorter; the bound leaves 500 ms for that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);
  LinkPattern_Fill(mOut.data(), 24, 1, 5);
  EXPECT_EQ(CommRtSend(&mSend), 0);
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 2));
  EXPECT_EQ(peer.wait(10s), 0) << peer.output();
}

// A segment as a creator that ended without closing leaves it: sized, data size written, the
// buffer free and the semaphores initialised.
void leaveSegment(const std::string& segment, uint32_t bytes) {
  // Without O_EXCL an existing segment of that name would be reused instead of making the call
  // fail.
  const int descriptor = shm_open(("/" + segment).c_str(), O_CREAT | O_RDWR, 0660);
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_GE(descriptor, 0) << segment;
  // A new object has length 0 and must be given its size before the mapped bytes can be touched;
  // the added bytes read as zero.
  ASSERT_EQ(ftruncate(descriptor, bytes + COMMRT_SHM_EXTRA_SIZE), 0);
  void* address = mmap(nullptr, bytes + COMMRT_SHM_EXTRA_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  ASSERT_NE(address, MAP_FAILED);
  auto* header = static_cast<CommRtShmSegment*>(address);
  // avail at 0 means no record to read, and done at 1 means one send may go ahead, which agrees
  // with the free flag set below.
  VnSemInit(&header->avail, "left", 0);
  VnSemInit(&header->done, "left", 1);
  header->free.store(1);
  // Stored last, so that whoever reads this size also sees the semaphores and the free flag in
  // their final state.
  header->dataSize.store(bytes);
  // Unmapping and closing do not remove the name; without shm_unlink the segment stays for the
  // next opener to find.
  munmap(address, bytes + COMMRT_SHM_EXTRA_SIZE);
  close(descriptor);
}

// Identifies the object behind a descriptor, whatever its name now refers to. A failed fstat gives
// 0, which does not match a real file's inode.
ino_t inodeOf(int descriptor) {
  struct stat info = {};
  return fstat(descriptor, &info) == 0 ? info.st_ino : 0;
}

// After a run that ended without closing its links, the segments of the earlier run are still
// there when the higher node starts first: it must wait for the ones its creator makes now.
TEST_F(ShmemLink, AnOpenerWaitsForItsCreatorPastALeftoverSegment) {
  leaveSegment(name(2, 5), 24);
  leaveSegment(name(5, 2), 24);
  // The delay lets this side meet the two leftovers before the creator has replaced them.
  ChildProcess peer({peerProgram(), "2", "5", "1"}, {{"LINK_START_DELAY_MS", "1000"}});
  ASSERT_EQ(setUp(5, 2), 0);
  // Only when the peer is ready do the names refer to the segments it made, so the comparison
  // below has to wait for that.
  ASSERT_TRUE(peer.waitForOutput("peer ready", 20s)) << peer.output();
  for (const CommRtShmTable* table : {CommRtShmem_SendTable(), CommRtShmem_RecvTable()}) {
    ASSERT_NE(table, nullptr);
    const CommRtShmLink& record = table->record[0];
    struct stat named = {};
    ASSERT_EQ(stat(("/dev/shm/" + name(record.sender, record.receiver)).c_str(), &named), 0);
    // A segment made anew under an old name has another inode. If the open handle differs from the
    // named one, this side is attached to an object its partner does not use, and the transfers
    // below could not meet.
    ASSERT_EQ(inodeOf(record.handle), named.st_ino) << "mapped the leftover of " << name(record.sender, record.receiver);
  }
  LinkPattern_Fill(mOut.data(), 24, 1, 5);
  EXPECT_EQ(CommRtSend(&mSend), 0);
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 2));
  EXPECT_EQ(peer.wait(10s), 0) << peer.output();
}

TEST_F(ShmemLink, AnOpenerGivesUpAfterItsBudget) {
  struct Case {
    const char* debug;
    uint64_t budgetMs;
  };
  // No node 2 is started, so the segment never appears. The case without VORN_DEBUG has to come
  // first, because the loop sets the variable and does not unset it.
  for (const Case& c : {Case{nullptr, 15000}, Case{"ON", 600000}}) {
    CommRt_Reset();
    VornErrorState_Reset();
    if (c.debug != nullptr) mEnv.set("VORN_DEBUG", c.debug);
    FakeClock clock;
    LogCapture log;
    const uint64_t start = clock.nowNs();
    EXPECT_EQ(setUp(5, 2), 5);
    // Nanoseconds are turned into milliseconds, 15000000000 into 15000. The wait is counted on the
    // fake clock, so even the 600 s budget is checked to the exact millisecond.
    EXPECT_EQ((clock.nowNs() - start) / 1000000u, c.budgetMs);
    EXPECT_TRUE(log.contains("CommRtInitShmem : could not open shared memory " + name(5, 2)));
    EXPECT_EQ(VornErrorStatus, 1);
  }
}

TEST_F(ShmemLink, ASenderThatFindsAnotherSizeGivesUpWithBothSizes) {
  ChildProcess peer({peerProgram(), "2", "5", "1"}, {{"LINK_BYTES", "32"}, {"LINK_ROLE", "idle"}, {"LINK_IDLE_MS", "20000"}});
  // The segments must exist before the fake clock is installed, or the opener could use up its
  // budget and report a missing segment instead of a wrong size.
  ASSERT_TRUE(peer.waitForOutput("peer ready", 20s)) << peer.output();
  LogCapture log;
  // The creator's receive segment holds 32 bytes; this sender needs 24.
  FakeClock clock;
  EXPECT_EQ(setUp(5, 2), 5);
  EXPECT_TRUE(log.contains("CommRtInitShmem : opening shared memory " + name(5, 2) + " initialized to length 32, need 24"))
      << ::testing::PrintToString(log.texts());
  EXPECT_EQ(VornErrorStatus, 1);
}

TEST_F(ShmemLink, AReceiverWithMoreBytesThanTheSegmentIsRefused) {
  // The lower node creates the segment of its send link with its own 24 bytes.
  ChildProcess peer({peerProgram(), "2", "5", "0"}, {{"LINK_ROLE", "idle"}, {"LINK_IDLE_MS", "10000"}});
  LogCapture log;
  // The 24-byte send link fits its segment; it is the 40-byte receive link that asks for more than
  // the creator's 24 bytes. The refusal comes from buffer preparation, hence result 7 and status 2
  // rather than the 5 and 1 of a failed opening.
  EXPECT_EQ(setUp(5, 2, 24, 40), 7);
  EXPECT_TRUE(log.contains("CommRtBufPrepShmem : need buffer of 40, but 24 were allocated."))
      << ::testing::PrintToString(log.texts());
  EXPECT_EQ(VornErrorStatus, 2);
  EXPECT_EQ(std::string(VornSourceError), "CommRtBufPrepShmem");
}

// The routine families, each over many steps between two processes.
struct Family {
  const char* name;
  // Null leaves the variable unset, "ON" covers both nodes, and an executable name from the node
  // map, such as exe_2, picks just one.
  const char* disableInt;  // which nodes run in UHP mode
  int polling;
  // In a send routine's name the sender's mode comes first; in a receive routine's name the
  // receiver's does. With exe_2 polling, node 2 therefore sends with UhpToNonUhp and receives with
  // UhpFromNonUhp.
  const char* sendRoutine;  // of node 2
  const char* recvRoutine;
};

// GoogleTest finds this overload by argument lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class ShmemFamily : public ShmemLink, public ::testing::WithParamInterface<Family> {};

TEST_P(ShmemFamily, RecordsArriveIntactOverManySteps) {
  const Family& family = GetParam();
  if (family.disableInt != nullptr) mEnv.set("DISABLE_INT", family.disableInt);
  // This global reaches only the present process; the child is told the same value through
  // LINK_POLLING, so that both ends choose matching routines.
  VornCommrtPollingMode = family.polling;
  constexpr long kSteps = 100000;
  ChildProcess peer({peerProgram(), "5", "2", std::to_string(kSteps)},
                    {{"LINK_POLLING", std::to_string(family.polling)}});
  // The routines are chosen and logged during setUp, so the capture has to start before it.
  LogCapture log;
  ASSERT_EQ(setUp(2, 5), 0);
  EXPECT_TRUE(log.contains(std::string("CommRtSendPrepShmem: using ") + family.sendRoutine + " to send to logical node 5"))
      << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.contains(std::string("CommRtRecvPrepShmem: using ") + family.recvRoutine + " to receive from logical node 5"));
  long bad = 0;
  for (long step = 1; step <= kSteps; ++step) {
    // The step number is part of the pattern, so a record that is lost, repeated or late fails the
    // check for its step.
    LinkPattern_Fill(mOut.data(), 24, static_cast<uint32_t>(step), 2);
    ASSERT_EQ(CommRtSend(&mSend), 0) << step;
    ASSERT_EQ(CommRtRecv(&mRecv), 0) << step;
    // Wrong contents are only counted, so the exchange goes on to its end, whereas a failed
    // transfer stops the test at once because the two sides would be out of step.
    if (!LinkPattern_Check(mIn.data(), 24, static_cast<uint32_t>(step), 5)) ++bad;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(peer.wait(30s), 0) << peer.output();
}

INSTANTIATE_TEST_SUITE_P(
    Families, ShmemFamily,
    ::testing::Values(Family{"Semaphores", nullptr, 0, "SendShmemNonUhpToNonUhp", "RecvNonUhpFromNonUhpWithoutMonitoring"},
                      Family{"Flags", "ON", 0, "SendShmemUhpToUhp", "RecvUhpFromUhpWithoutMonitoring"},
                      Family{"PollingSetting", nullptr, 1, "SendShmemUhpToUhp", "RecvUhpFromUhpWithoutMonitoring"},
                      Family{"MixedThisSidePolls", "exe_2", 0, "SendShmemUhpToNonUhp", "RecvUhpFromNonUhpWithoutMonitoring"},
                      Family{"MixedPeerPolls", "exe_5", 0, "SendShmemNonUhpToUhp", "RecvNonUhpFromUhpWithoutMonitoring"}),
    [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST_F(ShmemLink, FlagLinksLeaveTheSemaphoresUntouched) {
  mEnv.set("DISABLE_INT", "ON");
  ChildProcess peer({peerProgram(), "5", "2", "1"});
  ASSERT_EQ(setUp(2, 5), 0);
  const CommRtShmTable* sends = CommRtShmem_SendTable();
  ASSERT_NE(sends, nullptr);
  ASSERT_EQ(sends->count, 1);
  const CommRtShmLink& record = sends->record[0];
  EXPECT_EQ(record.flagMode, 1);
  EXPECT_EQ(record.avail, nullptr);
  const uint8_t* header = reinterpret_cast<const uint8_t*>(record.segment);
  // Shared memory starts out as zeros, so any initialisation of the 32 bytes from offset 8 would
  // show here.
  EXPECT_TRUE(std::all_of(header + 8, header + 40, [](uint8_t byte) { return byte == 0; }));
  // This is the state of an empty buffer. Only this process sends into the segment, so the running
  // peer cannot change it before the send below.
  EXPECT_EQ(record.segment->free.load(), 1);
  EXPECT_EQ(record.segment->ready.load(), 0);
  LinkPattern_Fill(mOut.data(), 24, 1, 2);
  EXPECT_EQ(CommRtSend(&mSend), 0);
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_EQ(peer.wait(10s), 0) << peer.output();
}

TEST_F(ShmemLink, ASenderAheadOfItsReceiverWaitsAtTheSecondSend) {
  ChildProcess peer({peerProgram(), "5", "2", "0"}, {{"LINK_ROLE", "idle"}, {"LINK_IDLE_MS", "20000"}});
  ASSERT_EQ(setUp(2, 5), 0);
  ASSERT_TRUE(peer.waitForOutput("peer ready", 20s));
  // In semaphore mode the buffer starts out free, so the first send returns without a reader; the
  // second needs a done post that the idle peer never gives.
  EXPECT_EQ(CommRtSend(&mSend), 0);
  std::atomic<bool> secondDone{false};
  // The second send blocks, so it runs on its own thread while this one plays the receiver.
  std::thread second([&] {
    EXPECT_EQ(CommRtSend(&mSend), 0);
    secondDone = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(secondDone.load());
  // Read the first record as the receiver would: take avail, post done.
  const CommRtShmLink& record = CommRtShmem_SendTable()->record[0];
  // Getting avail within 1 s shows that the first record was published. Posting done afterwards
  // hands the buffer back and releases the waiting send.
  ASSERT_EQ(VornSemTimedWait(&record.segment->avail, 1000000000u), 0);
  VornSemPost(&record.segment->done);
  second.join();
  EXPECT_TRUE(secondDone.load());
}

struct StopCase {
  const char* name;
  const char* disableInt;
};

void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.name; }

class ShmemStop : public ShmemLink, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ShmemStop, AStopRequestEndsAWaitingReceiveWithFour) {
  if (GetParam().disableInt != nullptr) mEnv.set("DISABLE_INT", GetParam().disableInt);
  ChildProcess peer({peerProgram(), "5", "2", "0"}, {{"LINK_ROLE", "idle"}, {"LINK_IDLE_MS", "20000"}});
  ASSERT_EQ(setUp(2, 5), 0);
  LogCapture log;
  // The peer sends nothing, so only this word can end the receive early. It is set after 200 ms,
  // when the receive should already be waiting.
  std::thread stopper([] {
    std::this_thread::sleep_for(200ms);
    GBLbuf[0].store(1);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CommRtRecv(&mRecv), 4);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  // The bound leaves room for the 200 ms delay and for noticing the request, yet stays far below
  // the 60 s transfer time-out.
  EXPECT_LT(waited, 1500ms);
  EXPECT_TRUE(log.contains("CommRtRecvShmem returns EINTR"));
  // A requested stop is not recorded as an error.
  EXPECT_EQ(VornErrorStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ShmemStop,
                         ::testing::Values(StopCase{"Polling", "ON"}, StopCase{"Semaphore", nullptr}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(ShmemLink, APeerThatNeverAnswersEndsTheTransferWithAnError) {
  // The cast is needed because a braced list holding a string literal and a bare nullptr has no
  // common type to deduce.
  for (const char* disableInt : {"ON", static_cast<const char*>(nullptr)}) {
    const auto peer = idlePeer(disableInt);
    ASSERT_TRUE(peer != nullptr);
    LogCapture log;
    // Installed after the links are up, so that only the receive runs on racing time.
    RacingClock clock;
    EXPECT_EQ(CommRtRecv(&mRecv), 5);
    EXPECT_TRUE(log.contains("CommRtRecvShmem: no answer from logical node 5 within 60 s"))
        << ::testing::PrintToString(log.texts());
    EXPECT_EQ(VornErrorStatus, 31);
  }
}

// A dead partner gets one transfer time-out in all: the send that follows a receive that timed out
// does not wait the whole time again (a step's waits used to add up to two minutes).
TEST_F(ShmemLink, TheWaitsForADeadPartnerShareOneDeadline) {
  for (const char* disableInt : {"ON", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(disableInt != nullptr ? "flags" : "semaphores");
    const auto peer = idlePeer(disableInt);
    ASSERT_TRUE(peer != nullptr);
    ASSERT_EQ(CommRtSend(&mSend), 0);  // the segment is free once
    RacingClock clock;
    EXPECT_EQ(CommRtRecv(&mRecv), 5);
    const uint64_t before = clock.peek();
    EXPECT_NE(CommRtSend(&mSend), 0);
    // Each clock read adds 10 s, so the send may read the clock at most four times; a fresh 60 s
    // time-out would go over the bound.
    EXPECT_LT(clock.peek() - before, 50'000'000'000u) << "the send waited its own time-out again";
    EXPECT_EQ(VornErrorStatus, 31);
  }
}

TEST_F(ShmemLink, MonitoringReceivesStampTheLink) {
  MonLogger logger = {};
  logger.enabled = 1;
  // The logger matters only during set-up, when the monitoring routine is chosen. The pointer is
  // cleared before the result is asserted, so a failing test cannot leave it pointing at a local
  // variable.
  pMonLogger = &logger;
  ChildProcess peer({peerProgram(), "5", "2", "1"}, {{"LINK_ROLE", "sender"}});
  LogCapture log;
  const int result = setUp(2, 5);
  pMonLogger = nullptr;
  ASSERT_EQ(result, 0);
  EXPECT_EQ(mRecv.monitoring, 1);
  EXPECT_TRUE(log.contains("CommRtRecvPrepShmem: using RecvNonUhpFromNonUhpWithMonitoring to receive from logical node 5"));
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 1, 5));
  const uint64_t waitStart = mRecv.waitStartStamp;
  const uint64_t dataIn = mRecv.dataInStamp;
  EXPECT_NE(waitStart, 0u);
  // Equal stamps are allowed, since the record may already be there when the wait begins.
  EXPECT_GE(dataIn, waitStart);
  EXPECT_EQ(peer.wait(10s), 0) << peer.output();
}

}  // namespace
