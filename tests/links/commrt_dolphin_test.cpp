// The SCI medium in one process over the stand-in library and a fabric of the test's own:
// loading the library, the adapter and link search and what it publishes, the segment layout,
// the failures of the completion, the callbacks and the receive's time limit. Two processes
// exchanging data are in dolphin_run_test.cpp.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/links/dolphin_support.h"
#include "tests/support/fresh_process.h"

// Items compare and print by their three fields (the record is the medium's, at global scope).
bool operator==(const CommRtDolphinItem& a, const CommRtDolphinItem& b) {
  return a.logicalNode == b.logicalNode && a.localNodeId == b.localNodeId && a.remoteNodeId == b.remoteNodeId;
}
// GoogleTest and std::vector's comparison find this and the operator above by argument-dependent
// lookup, which searches the namespace of CommRtDolphinItem. Moved into the unnamed namespace
// below, they would no longer be found.
void PrintTo(const CommRtDolphinItem& item, std::ostream* os) {
  *os << "{" << item.logicalNode << ", " << item.localNodeId << ", " << item.remoteNodeId << "}";
}

namespace {

using namespace std::chrono_literals;
using VornTest::DolphinTest;
using VornTest::LogCapture;
using VornTest::dolphinAnswer;
using VornTest::dolphinRecord;

// --- loading the library ---
// The library, once loaded, stays for the process (the medium never unloads it), so the tests of
// its loading run in a fresh process of their own.

TEST_F(DolphinTest, SciHomeWithoutTrailingSlashLoadsItsLibFolder) {
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    // The text describes the adapters as number:node id=reachable node ids, with adapters parted
    // by semicolons. Here adapter 0 is SCI node 8 and reaches node 12.
    useAdapters("0:8=12");
    mLinks.add(5, 24);
    LogCapture log;
    void* information = nullptr;
    CommRtExtraInitFn extra = nullptr;
    ASSERT_EQ(initDolphin(&information, &extra), 0) << ::testing::PrintToString(log.texts());
    EXPECT_TRUE(log.contains(std::string("CommRtInitDolphin: SISCI library loaded from ") + VORN_TEST_SISCI_HOME +
                             "/lib/libsisci.so"));
    EXPECT_EQ(extra, DolphinExtraInitFunc);
    // The published block belongs to the caller after a successful initialisation and comes from
    // malloc, so it is released with free.
    std::free(information);
  });
}

// Result 5 marks a library that could not be used, whether a call is lacking as here or the file
// could not be opened. Both out-parameters must still be null, so a caller has nothing to free and
// no completion to call.
TEST_F(DolphinTest, ALibraryLackingACallIsRefused) {
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    mEnv.set("SCIHOME", VORN_TEST_SISCI_HOME_WITHOUT_MEMCPY);
    useAdapters("0:8=12");
    mLinks.add(5, 24);
    LogCapture log;
    void* information = nullptr;
    CommRtExtraInitFn extra = nullptr;
    EXPECT_EQ(initDolphin(&information, &extra), 5);
    EXPECT_TRUE(log.contains("CommRtInitDolphin: couldn't resolve SCIMemCpy in SISCI library, "));
    EXPECT_FALSE(log.contains("couldn't resolve SCIGetLocalNodeId")) << "resolved in order, the first failure ends it";
    EXPECT_EQ(VornErrorStatus, 48);
    EXPECT_EQ(std::string(VornSourceError), "CommRtInitDolphin");
    EXPECT_EQ(information, nullptr);
    EXPECT_EQ(extra, nullptr);
  });
}

// A copy of the library in a folder of the test's own, with the rights a case gives it.
std::string copyLibrary(const VornTest::TempDir& folder, mode_t libFolderMode) {
  const std::string lib = folder.file("lib");
  mkdir(lib.c_str(), 0755);
  std::ifstream source(std::string(VORN_TEST_SISCI_HOME) + "/lib/libsisci.so", std::ios::binary);
  std::ofstream target(lib + "/libsisci.so", std::ios::binary);
  target << source.rdbuf();
  // Closing flushes the copy, so the file is complete on disk before its rights are set and the
  // folder is handed out.
  target.close();
  chmod((lib + "/libsisci.so").c_str(), 0755);
  // The mode given to mkdir is cut by the umask: 0775 under umask 022 would give 0755, and the
  // group-writable case would lose its point. chmod sets the bits exactly, and comes last so that
  // the file is already in place.
  chmod(lib.c_str(), libFolderMode);
  return folder.path();
}

TEST_F(DolphinTest, AnUnsafeSciHomeIsRefusedWithTheReason) {
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    VornTest::TempDir writable;
    VornTest::TempDir missing;
    const std::string groupWritable = copyLibrary(writable, 0775);
    struct Case {
      std::string home;
      std::string reason;
    };
    // The first path is relative and the second absolute, so there the ".." alone is the cause.
    // The third holds a full copy of the library whose lib folder has mode 0775, and the last is
    // an existing folder with nothing in it.
    const std::vector<Case> cases = {
        {"build/default/sisci", "SCIHOME must be an absolute path without \"..\""},
        {std::string(VORN_TEST_SISCI_HOME) + "/../sisci", "SCIHOME must be an absolute path without \"..\""},
        {groupWritable, "/lib may be written by group or others"},
        {missing.path(), "/lib/libsisci.so: No such file or directory"},
    };
    useAdapters("0:8=12");
    mLinks.add(5, 24);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.home);
      // The error state outlives a case. Without the reset, the 48 left by one case would satisfy
      // the check of the next.
      VornErrorState_Reset();
      mEnv.set("SCIHOME", c.home);
      LogCapture log;
      void* information = nullptr;
      CommRtExtraInitFn extra = nullptr;
      EXPECT_EQ(initDolphin(&information, &extra), 5);
      bool found = false;
      for (const std::string& text : log.texts()) {
        // Both parts must stand in the same message: rfind with position 0 tests that the text
        // starts with the prefix, once the source is stripped, and the reason may follow anywhere
        // after it.
        found = found || (VornTest::withoutSource(text).rfind("CommRtInitDolphin: error opening shared library - ", 0) == 0 &&
                          text.find(c.reason) != std::string::npos);
      }
      EXPECT_TRUE(found) << ::testing::PrintToString(log.texts());
      EXPECT_EQ(VornErrorStatus, 48);
    }
  });
}

// --- initialisation and the adapter search ---

struct InitFailure {
  // Becomes the suffix of the test's name, so it must be unique in the suite and made of letters,
  // digits or underscores.
  const char* name;
  const char* adapters;
  // The code SCIInitialize is to fail with, as text for the environment; null leaves the variable
  // unset and initialisation goes through to the adapter search.
  const char* initError;
  int result;
  std::vector<const char*> messages;
  // Keeps GoogleTest from printing the parameter as raw bytes.
  friend void PrintTo(const InitFailure& c, std::ostream* os) { *os << c.name; }
};

class DolphinInitFailure : public DolphinTest, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(DolphinInitFailure, StopsTheSetUpWithItsMessageAndError48) {
  useAdapters(GetParam().adapters);
  if (GetParam().initError != nullptr) mEnv.set("VORN_SISCI_INIT_ERROR", GetParam().initError);
  mLinks.add(5, 24);
  LogCapture log;
  void* information = nullptr;
  CommRtExtraInitFn extra = nullptr;
  EXPECT_EQ(initDolphin(&information, &extra), GetParam().result);
  for (const char* message : GetParam().messages) EXPECT_TRUE(log.contains(message)) << message;
  // The results differ by the step that failed, but the error status is 48 in each case and
  // nothing is published.
  EXPECT_EQ(VornErrorStatus, 48);
  EXPECT_EQ(information, nullptr);
}

// A failing SCIInitialize gives 22, and an adapter search without a usable link gives 3. The
// version mismatch has words of its own while another code is shown as a number. An adapter
// without "=" in its description exists but reaches no node, which differs from having no adapter
// at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, DolphinInitFailure,
    ::testing::Values(
        InitFailure{"VersionMismatch", "0:8=12", "0x4000091d", 22,
                    {"SCIInitialize failed - Version mismatch between SISCI user library and SISCI driver."}},
        InitFailure{"OtherInitError", "0:8=12", "0x40000abc", 22, {"SCIInitialize failed - Error code: 0x40000abc"}},
        InitFailure{"NoAdapter", "", nullptr, 3,
                    {"Could not find the local adapter 0", "No local Dolphin board identified!",
                     "CommRtInitDolphin: error initializing local dolphin adapters."}},
        InitFailure{"AdaptersReachingNobody", "0:8;1:72", nullptr, 3, {"No active links identified!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps the messages in the order they were logged, so comparing the result with a list checks the
// probing order as well as the links found.
std::vector<std::string> activeLinks(const LogCapture& log) {
  std::vector<std::string> found;
  for (const std::string& text : log.texts()) {
    if (text.find("active link from local node") != std::string::npos) found.push_back(VornTest::withoutSource(text));
  }
  return found;
}

// Reads the block that initialisation publishes: a 16-bit payload length at offset 0, a 32-bit
// item count at offset 6 and the items from offset 10. The count is taken as it stands, so the
// block must come from a successful initialisation. memcpy is used because offsets 6 and 10 are
// not aligned for 32-bit fields.
std::vector<CommRtDolphinItem> publishedItems(const void* information, uint16_t* payloadLength) {
  const auto* bytes = static_cast<const uint8_t*>(information);
  std::memcpy(payloadLength, bytes, sizeof *payloadLength);
  uint32_t count = 0;
  std::memcpy(&count, bytes + 6, sizeof count);
  std::vector<CommRtDolphinItem> items(count);
  std::memcpy(items.data(), bytes + 10, count * sizeof(CommRtDolphinItem));
  return items;
}

// Ids 64 a + 4 b + 4 are probed with b outer and a inner, never the adapter's own id; others
// are never probed.
TEST_F(DolphinTest, ProbesTheNodeIdsInItsOrderAndPublishesOneItemPerLink) {
  // The reachable ids are given out of order on purpose. 4 is a=0, b=0; 72 is a=1, b=1; 12 is a=0,
  // b=2; 1020 is a=15, b=14, so they are found in the order 4, 72, 12, 1020. Id 8 is adapter 0's
  // own and 5 does not fit the formula, so neither may appear for it.
  useAdapters("0:8=1020,12,72,8,4,5;1:76=8");
  mLinks.add(5, 24);
  LogCapture log;
  void* information = nullptr;
  CommRtExtraInitFn extra = nullptr;
  ASSERT_EQ(initDolphin(&information, &extra), 0) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(activeLinks(log), (std::vector<std::string>{
                                  "active link from local node 8 to remote 4",
                                  "active link from local node 8 to remote 72",
                                  "active link from local node 8 to remote 12",
                                  "active link from local node 8 to remote 1020",
                                  "active link from local node 76 to remote 8",
                              }));
  uint16_t payload = 0;
  const auto items = publishedItems(information, &payload);
  // The payload covers the 4-byte count and 12 bytes per item, but not the 6 bytes before the
  // count: five links give 64.
  EXPECT_EQ(payload, 4 + 12 * 5);
  EXPECT_EQ(items, (std::vector<CommRtDolphinItem>{{2, 8, 4}, {2, 8, 72}, {2, 8, 12}, {2, 8, 1020}, {2, 76, 8}}));
  // The message numbers boards from 1 and adapters from 0, and its localNodeId is the logical node
  // 2, not the SCI node 76.
  EXPECT_TRUE(log.contains("local board 2: adapterNb 1 localNodeId 2 (physical 76)"));
  std::free(information);
}

TEST_F(DolphinTest, AnAdapterNamedBySettingIsTheOnlyOneSearched) {
  useAdapters("0:8=12;1:72=76,80");
  // Both adapters have links, so the missing items of node 8 below come from the setting and not
  // from a lack of peers.
  mEnv.set("DOLPHIN_USE_BOARD_NB", "1");
  mLinks.add(5, 24);
  LogCapture log;
  void* information = nullptr;
  CommRtExtraInitFn extra = nullptr;
  ASSERT_EQ(initDolphin(&information, &extra), 0);
  EXPECT_TRUE(log.contains("CommRtInitDolphin: using adapter number 1, specified by env var DOLPHIN_USE_BOARD_NB"));
  EXPECT_EQ(CommRtDolphin_Cards()->count, 1u);
  uint16_t payload = 0;
  EXPECT_EQ(publishedItems(information, &payload), (std::vector<CommRtDolphinItem>{{2, 72, 76}, {2, 72, 80}}));
  EXPECT_EQ(payload, 4 + 12 * 2);
  std::free(information);
}

TEST_F(DolphinTest, DebugLogsStartWithANewLoadInTheCurrentFolder) {
  VornTest::TempDir folder;
  char previous[4096];
  ASSERT_EQ(getcwd(previous, sizeof previous), previous);
  // The log files are created in the current folder, so the test moves to a temporary one and
  // later returns.
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  mEnv.set("DOLPHIN_DEBUG_SEND_RECEIVE", "on");
  useAdapters("0:8=12");
  mLinks.add(5, 24);
  LogCapture log;
  void* information = nullptr;
  CommRtExtraInitFn extra = nullptr;
  // An EXPECT and not an ASSERT: leaving the test here would skip the chdir back, and later tests
  // in this process would run in the temporary folder.
  EXPECT_EQ(initDolphin(&information, &extra), 0);
  CommRtCloseDolphin();
  std::free(information);
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_TRUE(log.contains("DOLPHIN_DEBUG_SEND_RECEIVE is enabled."));
  EXPECT_TRUE(log.contains(folder.path() + "/send_log.txt")) << "the message names the files";
  for (const char* name : {"send_log.txt", "recv_log.txt"}) {
    std::ifstream file(folder.file(name));
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().rfind("Start a new load!!!!!!\n", 0), 0u) << name;
  }
}

// --- the segment layout ---

TEST(DolphinLayout, SlotsHoldTheDataAndItsNumber) {
  struct Case {
    uint32_t dataLength;
    uint32_t slotUnits;
  };
  // A slot holds the data plus 4 bytes for the number, rounded up to units of 128 bytes. 124 + 4 =
  // 128 still fits one unit, 125 + 4 = 129 needs two, and 1400 + 4 = 1404 needs eleven. The cases
  // sit on both sides of the boundaries.
  for (const Case& c : {Case{0, 1}, Case{24, 1}, Case{124, 1}, Case{125, 2}, Case{127, 2}, Case{128, 2},
                        Case{252, 2}, Case{253, 3}, Case{1400, 11}}) {
    SCOPED_TRACE(c.dataLength);
    EXPECT_EQ(CommRtDolphin_SlotUnits(c.dataLength), c.slotUnits);
    // A segment is 100 slots long, so one unit per slot gives 128 * 100 = 12800 bytes.
    EXPECT_EQ(CommRtDolphin_SegmentSize(c.dataLength), c.slotUnits * 128u * 100u);
    EXPECT_GE(c.slotUnits * 128u, c.dataLength + 4u);
  }
  EXPECT_EQ(CommRtDolphin_SegmentSize(24), 12800u);
}

TEST(DolphinLayout, SegmentIdsComeFromBothNodes) {
  struct Case {
    int sender;
    int receiver;
    uint32_t receiverSegment;
    uint32_t senderSegment;
  };
  // The receiver's id has the larger node in bits 16 and up, the sender's id the smaller one. The
  // other node is shifted by 8 when the sender is the smaller, and by 0 otherwise. So 2 to 5 gives
  // 0x50200 and 0x20500, while 5 to 2 gives 0x50002 and 0x20005: the two directions between a pair
  // of nodes do not share an id.
  for (const Case& c : {Case{2, 5, 0x50200, 0x20500}, Case{5, 2, 0x50002, 0x20005}, Case{1, 3, 0x30100, 0x10300},
                        Case{3, 1, 0x30001, 0x10003}, Case{10, 64, 0x400a00, 0xa4000}}) {
    SCOPED_TRACE(std::to_string(c.sender) + " -> " + std::to_string(c.receiver));
    uint32_t receiverSegment = 0;
    uint32_t senderSegment = 0;
    CommRtDolphin_SegmentIds(c.sender, c.receiver, &receiverSegment, &senderSegment);
    EXPECT_EQ(receiverSegment, c.receiverSegment);
    EXPECT_EQ(senderSegment, c.senderSegment);
  }
}

// --- completion through the control process ---

TEST_F(DolphinTest, APeerThatReachesNoAdapterHereFailsTheSetUpAndLeavesNoSegment) {
  useAdapters("0:8=12,16");
  mLinks.add(5, 24);  // 5 reaches this host: its segments are set up first
  mLinks.add(7, 24);  // 7 reaches another node only
  const CommRtExtraInitFn extra = setUpMedium();
  ASSERT_NE(extra, nullptr);
  // An item reads logical node, its SCI node, the SCI node it reaches. {5, 12, 8} ends at this
  // host's node 8 and makes a link possible; {7, 16, 20} ends at 20, which is no adapter here,
  // although this host's own record claims to reach 16.
  const auto answer = dolphinAnswer({dolphinRecord(2, {{2, 8, 12}, {2, 8, 16}}), dolphinRecord(5, {{5, 12, 8}}),
                                     dolphinRecord(7, {{7, 16, 20}})});
  LogCapture log;
  EXPECT_EQ(complete(extra, answer), 22);
  EXPECT_TRUE(log.contains("Local segment (id=0x20500, size=12800) is now available."))
      << "the link to 5 was set up " << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.contains("DolphinExtraInitFunc: there is no physical connection between local node ID 2 and remote 7"));
  EXPECT_TRUE(log.contains("ExtraInit returns error 22 (Disconnect all Dolphin connections)"));
  EXPECT_EQ(VornErrorStatus, 48);
  // The segment for 5 existed when 7 failed, so an empty list shows that the failure takes down
  // the links already made, and the send table with them.
  EXPECT_TRUE(segmentsOf(getpid()).empty());
  EXPECT_EQ(CommRtDolphin_SendTable(), nullptr);
}

TEST_F(DolphinTest, AnItemCountBeyondItsRecordFailsTheSetUp) {
  useAdapters("0:8=12");
  mLinks.add(5, 24);
  const CommRtExtraInitFn extra = setUpMedium();
  ASSERT_NE(extra, nullptr);
  auto record = dolphinRecord(5, {{5, 12, 8}});
  const uint32_t tooMany = 2;  // one item's bytes follow
  // Offset 6 is the item count, as in publishedItems.
  std::memcpy(record.data() + 6, &tooMany, sizeof tooMany);
  const auto answer = dolphinAnswer({dolphinRecord(2, {{2, 8, 12}}), record});
  EXPECT_EQ(complete(extra, answer), 22);
  EXPECT_EQ(VornErrorStatus, 48);
  // A record that runs past the answer is refused the same way.
  VornErrorState_Reset();
  // The failed completion ended the first set-up, so the medium is initialised again before the
  // second answer. The completion function obtained earlier is used for both.
  ASSERT_NE(setUpMedium(), nullptr);
  const auto cut = std::vector<uint8_t>(answer.begin(), answer.end() - 3);
  EXPECT_EQ(complete(extra, cut), 22);
  EXPECT_EQ(VornErrorStatus, 48);
  EXPECT_TRUE(segmentsOf(getpid()).empty());
}

// A sender whose receiver never creates its segment: the retries end at the stop flag, or
// after 15 s of the medium's clock.
TEST_F(DolphinTest, AStopEndsTheWaitForAPeersSegment) {
  const CommRtExtraInitFn extra = setUpLinkToNodeFive();
  ASSERT_NE(extra, nullptr);
  const auto answer = answerOfNodesTwoAndFive();
  LogCapture log;
  // complete blocks this thread while it retries the connection, so the stop flag has to be raised
  // from another one.
  std::thread stopper([] {
    std::this_thread::sleep_for(200ms);
    GBLbuf[0].store(1);
  });
  const auto start = std::chrono::steady_clock::now();
  // Until the join, checks must not leave the test: destroying a thread that is still joinable
  // ends the process.
  EXPECT_EQ(complete(extra, answer), 22);
  stopper.join();
  // Real time is measured here. 5 s lies well above the 200 ms delay and well below the 15 s
  // limit, so passing means the stop ended the wait and not the limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(log.contains("Connect error=0x"));
  EXPECT_TRUE(log.contains("InternalBufPrepDolphin: stop requested while waiting for the segment of logical node 5"));
  EXPECT_EQ(VornErrorStatus, 48);
  EXPECT_TRUE(segmentsOf(getpid()).empty());
}

TEST_F(DolphinTest, TheWaitForAPeersSegmentEndsAfterFifteenSeconds) {
  const CommRtExtraInitFn extra = setUpLinkToNodeFive();
  ASSERT_NE(extra, nullptr);
  const auto answer = answerOfNodesTwoAndFive();
  LogCapture log;
  // The clock advances with its readings, so the 15 s limit is reached after about 15000 of them.
  VornTest::StridingClock clock(1000000);  // 1 ms per reading
  const uint64_t start = clock.nowNs();
  EXPECT_EQ(complete(extra, answer), 22);
  const uint64_t waitedS = (clock.nowNs() - start) / 1000000000u;
  // The division drops fractions of a second. The range up to 17 leaves room for readings made
  // outside the wait itself.
  EXPECT_GE(waitedS, 15u);
  EXPECT_LE(waitedS, 17u);
  EXPECT_TRUE(log.contains("InternalBufPrepDolphin: the segment of logical node 5 did not come within 15 s"));
  // 0x50200 is the receiver's segment for a link from 2 to 5, the one the sender has to connect
  // to.
  EXPECT_TRUE(log.contains("InternalBufPrepDolphin: waiting for the segment 0x50200 of logical node 5"));
  EXPECT_EQ(VornErrorStatus, 48);
}

// A receive link whose sender never writes: set-up completes (the test block is reported
// missing), then every receive waits 6 step periods, reports the loss and moves on.
TEST_F(DolphinTest, AReceiveThatWaitsSixStepPeriodsReportsTheLossAndExpectsTheNextNumber) {
  // With false the link is one that receives from node 5. Its segment is local, so set-up need not
  // wait for a peer's segment and can complete alone.
  const CommRtExtraInitFn extra = setUpLinkToNodeFive(false);
  ASSERT_NE(extra, nullptr);
  const auto answer = answerOfNodesTwoAndFive();
  LogCapture log;
  {
    // The coarse stride takes set-up quickly past its wait for the sender's test block. The block
    // ends this clock before the finer one below is started.
    VornTest::StridingClock clock(1000000);
    ASSERT_EQ(complete(extra, answer), 0);
  }
  EXPECT_TRUE(log.contains("Data transfer from node 5 FAILED (read "));
  void* record = nullptr;
  CommRtXferFn routine = nullptr;
  ASSERT_EQ(CommRtRecvPrepDolphin(5, &record, &routine), 0);
  EXPECT_TRUE(log.contains("CommRtRecvPrepDolphin: found logical node 5."));
  void* second = nullptr;
  void* buffer = nullptr;
  // Completes the preparation: the receive routine takes the record together with the two pointers
  // filled in here.
  ASSERT_EQ(CommRtBufPrepDolphin(record, nullptr, 0, &second, &buffer), 0);
  {
    VornTest::StridingClock clock(1000);  // 1 us per reading: 6 steps of 50 ms are 300000 readings
    const uint64_t start = clock.nowNs();
    EXPECT_EQ(routine(record, second, buffer), 22);
    // Six periods of 50 ms are 300 ms, or 300000000 ns; the log gives the same wait as 300000 us.
    EXPECT_GE(clock.nowNs() - start, 300000000u);
    EXPECT_EQ(routine(record, second, buffer), 22);
  }
  bool first = false;
  for (const std::string& text : log.texts()) {
    // The number is padded to a fixed width, so the spaces count. "read 0" shows that the slot
    // still holds no packet number.
    first = first || (text.find("Lost packet    1 (read 0 at step ") != std::string::npos &&
                      text.find("). Waited for 300000.000000 us (loop ") != std::string::npos);
  }
  EXPECT_TRUE(first) << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.contains("Lost packet    2 (read 0 at step"));
  // The counter moves on with a lost packet too. If it stayed at 1, the receiver would go on
  // waiting for a number the sender had already passed.
  EXPECT_EQ(static_cast<const CommRtDolphinLink*>(record)->packetCounter, 2u);
  // Node 5 is known as a sender to this host only, so looking it up for sending fails with 22 and
  // error 14.
  EXPECT_EQ(CommRtSendPrepDolphin(5, &record, &routine), 22);
  EXPECT_TRUE(log.contains("CommRtSendPrepDolphin: cannot find logical node 5."));
  EXPECT_EQ(VornErrorStatus, 14);
}

// The peer's item that reaches one of this host's adapters names the peer's node id and the
// adapter whose node carries the link's segment.
TEST_F(DolphinTest, TheAdapterThatReachesThePeerCarriesTheLink) {
  useAdapters("0:8=12;1:72=76");
  mLinks.add(5, 24, false);
  const CommRtExtraInitFn extra = setUpMedium();
  ASSERT_NE(extra, nullptr);
  // Node 5 offers two items. {5, 12, 40} ends at a node that is not here, and {5, 76, 72} ends at
  // node 72, which is adapter 1. The link must therefore take the second item, although adapter 0
  // comes first in the search.
  const auto answer = dolphinAnswer({dolphinRecord(2, {{2, 8, 12}, {2, 72, 76}}),
                                     dolphinRecord(5, {{5, 12, 40}, {5, 76, 72}})});
  VornTest::StridingClock clock(1000000);
  ASSERT_EQ(complete(extra, answer), 0);
  // A reference into the medium's own table, so it is read before CommRtCloseDolphin.
  const CommRtDolphinLink& link = CommRtDolphin_RecvTable()->record[0];
  EXPECT_EQ(link.remoteNodeId, 76);
  EXPECT_EQ(link.adapter, 1);
  const auto segments = segmentsOf(getpid());
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].nodeId, 72u);
  // The receiver's segment id for 5 to 2. It is built from logical nodes, so the choice of adapter
  // shows in nodeId and not here.
  EXPECT_EQ(segments[0].segmentId, 0x50002u);
  CommRtCloseDolphin();
  EXPECT_TRUE(segmentsOf(getpid()).empty());
}

// Another model whose subsystems have the same logical nodes on the same SCI nodes holds the
// segment id: the failure names that likely cause. The other model is played through the
// library itself.
TEST_F(DolphinTest, ASegmentIdTakenOnTheSameNodeIsNamed) {
  useAdapters("0:8=12");
  mLinks.add(5, 24, false);
  void* library = dlopen((std::string(VORN_TEST_SISCI_HOME) + "/lib/libsisci.so").c_str(), RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  // The library exports its calls under a prefix, which is put before the plain name here.
  auto symbol = [&](const char* name) { return dlsym(library, (std::string("_SISCI_PUBLIC_FUNC_MT_") + name).c_str()); };
  auto initialize = reinterpret_cast<SCIInitializeFn>(symbol("SCIInitialize"));
  auto open = reinterpret_cast<SCIOpenFn>(symbol("SCIOpen"));
  auto create = reinterpret_cast<SCICreateSegmentFn>(symbol("SCICreateSegment"));
  auto prepareSegment = reinterpret_cast<SCIPrepareSegmentFn>(symbol("SCIPrepareSegment"));
  auto remove = reinterpret_cast<SCIRemoveSegmentFn>(symbol("SCIRemoveSegment"));
  auto close = reinterpret_cast<SCICloseFn>(symbol("SCIClose"));
  auto terminate = reinterpret_cast<SCITerminateFn>(symbol("SCITerminate"));
  sci_error_t error = 1;
  SciHandle descriptor = nullptr;
  SciHandle taken = nullptr;
  initialize(0, &error);
  open(&descriptor, 0, &error);
  // 0x50002 is the id the medium will want for its receive link from node 5. The size differs from
  // the medium's 12800 bytes, so it is the id on the same node that clashes. It must be taken
  // before the completion below, which creates the medium's segment.
  create(descriptor, &taken, 0x50002, 4096, nullptr, nullptr, 0, &error);
  prepareSegment(taken, 0, 0, &error);
  ASSERT_EQ(error, SCI_ERROR_OK);

  const CommRtExtraInitFn extra = setUpMedium();
  ASSERT_NE(extra, nullptr);
  const auto answer = dolphinAnswer({dolphinRecord(2, {{2, 8, 12}}), dolphinRecord(5, {{5, 12, 8}})});
  LogCapture log;
  EXPECT_EQ(complete(extra, answer), 22);
  EXPECT_TRUE(log.contains("SCICreateSegment failed - Error code 0x40000b04"));
  EXPECT_TRUE(log.contains("The segment 0x50002 exists already: another model probably runs on the same SCI nodes"));
  EXPECT_EQ(VornErrorStatus, 48);

  // Removing the segment still succeeds, so the failed set-up did not take away a segment it had
  // not created.
  remove(taken, 0, &error);
  EXPECT_EQ(error, SCI_ERROR_OK);
  // Taken down in the reverse order of creation: the segment, its descriptor, the library's state,
  // and last the library handle, after which the function pointers above may no longer be called.
  close(descriptor, 0, &error);
  terminate();
  dlclose(library);
  EXPECT_TRUE(segmentsOf(getpid()).empty());
}

// --- callbacks ---

TEST(DolphinCallbacks, SayWhatHappenedAndAnswerTheLibrary) {
  struct Case {
    uint32_t reason;
    const char* remote;
    const char* local;
    // Chooses the kind of log entry, independently of the result: reason 3 is logged as an error
    // and yet answers 2.
    bool error;
    uint32_t result;
  };
  // The answer is 2 while the connection stands or may recover (1, 3 and 4) and 1 when it is gone
  // (2 and 5). Reason 9 stands for a value the callbacks do not know, which is treated like a
  // loss.
  const std::vector<Case> cases = {
      {1, "\nSCI_CB_CONNECT:The previous call to SCIConnectSegment() has succeded.",
       "SCI_CB_CONNECT: Connection to nodeID 12 is established.", false, 2},
      {2, "SCI_CB_DISCONNECT:Segment removed on the other node disconnecting.....",
       "SCI_CB_DISCONNECT: NodeID 12 has been disconnected.", true, 1},
      {3, "SCI_CB_NOT_OPERATIONAL:Wait for the connection to recover.",
       "SCI_CB_NOT_OPERATIONAL: Connection to nodeID 12 is not operational: Wait for the connection to recover.", true,
       2},
      {4, "SCI_CB_OPERATIONAL:The connection is established (or re-established).",
       "SCI_CB_OPERATIONAL: Connection to nodeID 12 is operational.", false, 2},
      {5, "SCI_CB_LOST:The connection is lost.\nThe segment is not usable any more.",
       "SCI_CB_LOST:Connection to nodeID 12 is lost.", true, 1},
      {9, "Severe error. How did this happen (reason 9)? Recover.", "Should not happen. Trying to Recover.", true, 1},
  };
  // The level is global to the process, so it is set back after the cases to keep later tests from
  // logging at this one.
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    LogCapture log;
    EXPECT_EQ(remoteSegment_cb(nullptr, nullptr, c.reason, 12, 0, 0), c.result);
    EXPECT_EQ(localSegment_cb(nullptr, nullptr, c.reason, 12, 0, 0), c.result);
    const auto entries = log.entries();
    // Stops the test if the count is wrong, because both entries are indexed next. The remote
    // callback ran first, so its message is entry 0.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].text.find(c.remote), std::string::npos) << entries[0].text;
    EXPECT_NE(entries[1].text.find(c.local), std::string::npos) << entries[1].text;
    const auto kind = c.error ? VornPlatform::LogKind::Error : VornPlatform::LogKind::Info;
    EXPECT_EQ(entries[0].kind, kind);
    EXPECT_EQ(entries[1].kind, kind);
  }
  global_print_level = VORN_LEVEL_ALWAYS;
}

}  // namespace
