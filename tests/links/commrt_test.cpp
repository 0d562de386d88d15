// The link layer in one process: block lists, registration, media, decimation and the
// set-up stages, with a user-supplied medium that records what the layer asks of it.
#include "links/commrt.h"

#include <cstdlib>
#include <deque>
#include <unistd.h>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "links/commrt_handles.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "os/vorn_comm.h"
#include "runtime/multirate.h"
#include "tests/links/scripted_peer.h"
#include "tests/links/user_medium.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::LogCapture;
using VornTest::UserMedium;

// A block list of (address, length) pairs, freed by the owner.
struct Blocks {
  // Builds the list in the order given and sums the lengths into total, which relies on a new list
  // starting at 0. Pieces of 16 and 4 bytes give count 2 and total 20.
  explicit Blocks(std::initializer_list<std::pair<void*, uint32_t>> pieces) {
    list = CommRtBlkList_New(static_cast<uint16_t>(pieces.size()));
    uint16_t i = 0;
    for (const auto& [address, length] : pieces) {
      list->block[i++] = {address, length};
      list->total += length;
    }
  }
  ~Blocks() { std::free(list); }
  // The list has a single owner; a copy would free it a second time.
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;
  CommRtBlkList* list;
};

// This process is node 1 on hostA. Node 4 shares that host, while nodes 2, 3 and 6 are on hostB,
// so the peer number in a test decides whether shared memory or another medium is chosen.
class LinkLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    CommRt_Reset();
    // The user medium keeps its calls and links in static storage, which would otherwise carry
    // over from the previous test.
    UserMedium::reset();
    VornLogicalNode = 1;
    VornInstanceId = static_cast<unsigned long>(getpid() % 100000 + 11);
    VornAutoRunMode = 1;
    VornExecState = VORN_EXEC_PAUSED;
    // One status step of 1 ms is the starting point; the decimation test raises this global, and
    // TearDown puts it back.
    VornStatusDecimation = 1;
    subSysSampleTime = 0.001;
    VornMultiTaskingMode = 0;
    mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostB 4 hostA 6 hostB");
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2");
  }
  void TearDown() override {
    // The reset must run here, before the fixture destroys mLinks, whose addresses the tables
    // still hold.
    CommRt_Reset();
    VornStatusDecimation = 1;
  }
  // Link records outlive the layer's tables, which hold their addresses until the reset.
  CommRtLink& newLink() {
    // Adding to the end of a deque does not move its elements, so references handed out earlier
    // stay valid; a vector could relocate them.
    mLinks.emplace_back();
    return mLinks.back();
  }
  ScopedEnv mEnv;
  std::deque<CommRtLink> mLinks;
};

// Merging: only neighbours in list order that touch become one block.
TEST_F(LinkLayer, TouchingNeighboursMergeAndOthersStay) {
  alignas(8) static uint8_t memory[64];
  uint8_t* a = memory;
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t*, uint32_t>> first;
    std::vector<std::pair<uint8_t*, uint32_t>> appended;
    std::vector<std::pair<uint8_t*, uint32_t>> expected;
  };
  // Blocks merge when one ends exactly where the next begins. In the last case a+0 and a+4 become
  // 8 bytes at a, and the appended a+36 joins the earlier a+32 to make 8 bytes there. In the
  // unsorted case the first block ends at a+16, not at a, so both stay.
  const std::vector<Case> cases = {
      {"adjacent", {{a, 8}, {a + 8, 8}}, {}, {{a, 16}}},
      {"gap", {{a, 8}, {a + 16, 8}}, {}, {{a, 8}, {a + 16, 8}}},
      {"across old and new", {{a, 8}}, {{a + 8, 8}}, {{a, 16}}},
      {"chain of three", {{a, 4}, {a + 4, 4}, {a + 8, 4}}, {}, {{a, 12}}},
      {"not sorted", {{a + 8, 8}, {a, 8}}, {}, {{a + 8, 8}, {a, 8}}},
      {"merge then gap then merge", {{a, 4}, {a + 4, 4}, {a + 32, 4}}, {{a + 36, 4}}, {{a, 8}, {a + 32, 8}}},
  };
  for (const Case& c : cases) {
    // Starting from null makes the first append create the list; the second one extends it.
    CommRtBlkList* list = nullptr;
    for (const auto* part : {&c.first, &c.appended}) {
      if (part->empty()) continue;
      CommRtBlkList* blocks = CommRtBlkList_New(static_cast<uint16_t>(part->size()));
      for (size_t i = 0; i < part->size(); ++i) blocks->block[i] = {(*part)[i].first, (*part)[i].second};
      ASSERT_EQ(CommRtBlkListAppendList(blocks, &list), 0) << c.name;
      // The source can be freed at once because appending copies its blocks.
      std::free(blocks);
    }
    ASSERT_EQ(list->count, c.expected.size()) << c.name;
    uint32_t total = 0;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(list->block[i].address, c.expected[i].first) << c.name << " block " << i;
      EXPECT_EQ(list->block[i].length, c.expected[i].second) << c.name << " block " << i;
      // Merging may change the number of blocks but not the sum of their bytes.
      total += c.expected[i].second;
    }
    EXPECT_EQ(list->total, total) << c.name;
    std::free(list);
  }
}

TEST_F(LinkLayer, RegisteringAPeerAgainExtendsItsOneLink) {
  alignas(8) static uint8_t memory[96];
  CommRtLink& link3 = newLink();
  CommRtLink& link4 = newLink();
  Blocks first({{memory, 24}});
  Blocks second({{memory + 24, 24}});
  Blocks other({{memory + 64, 24}});
  ASSERT_EQ(CommRtSendInit(&link3, 3, first.list), 0);
  ASSERT_EQ(CommRtSendInit(&link4, 4, other.list), 0);
  ASSERT_EQ(pSends->total, 48u);
  // The same peer and record again: the table keeps its 2 entries while its total grows from 48 to
  // 72 bytes.
  ASSERT_EQ(CommRtSendInit(&link3, 3, second.list), 0);
  ASSERT_EQ(pSends->count, 2);
  EXPECT_EQ(pSends->total, 72u);
  const CommRtBlkList* list = CommRtLink_Blocks(&link3);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1);  // the second block begins where the first ends
  EXPECT_EQ(list->total, 48u);
  EXPECT_EQ(link3.peer, 3);
  // Registering alone computes no decimation; that happens in CommRtInit.
  EXPECT_EQ(link3.decimation, 0);
}

TEST_F(LinkLayer, SameHostLinksTakeSharedMemoryWhateverTheDefault) {
  struct Case {
    const char* name;
    bool user;
    uint16_t defaultMedium;
    int peer;
    uint16_t expected;
  };
  // Peer 4 shares hostA with node 1, so neither the UDP default nor a registered library takes it
  // away from shared memory. Peer 2 is on hostB and goes to the library, although UDP is the
  // default.
  for (const Case& c : {Case{"same host, UDP default", false, COMMRT_MEDIUM_UDP, 4, COMMRT_MEDIUM_SHMEM},
                        Case{"same host, user library", true, COMMRT_MEDIUM_UDP, 4, COMMRT_MEDIUM_SHMEM},
                        Case{"other host, user library", true, COMMRT_MEDIUM_UDP, 2, COMMRT_MEDIUM_USER}}) {
    // Also drops the library registered in an earlier round, which would otherwise still be
    // offered to the next case.
    CommRt_Reset();
    UserMedium::reset();
    if (c.user) {
      ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
    }
    static uint8_t data[24];
    CommRtLink& link = newLink();
    Blocks blocks({{data, 24}});
    ASSERT_EQ(CommRtSendInit(&link, c.peer, blocks.list), 0);
    uint16_t port = 1;
    // Node 1 is the lower of the two and creates the segment itself, so set-up succeeds although
    // no process for node 4 is running.
    EXPECT_EQ(CommRtInit(c.defaultMedium, &port), 0) << c.name;
    EXPECT_EQ(link.medium, c.expected) << c.name;
  }
}

TEST_F(LinkLayer, DecimationsFollowThePeriods) {
  static uint8_t data[4][24];
  ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
  CommRtLink& fast = newLink();
  CommRtLink& slow = newLink();
  CommRtLink& none = newLink();
  CommRtLink& sendWithPeriod = newLink();
  CommRtLink& sendWithout = newLink();
  Blocks b0({{data[0], 24}}), b1({{data[1], 24}}), b2({{data[2], 24}}), b3({{data[3], 24}});
  VornStatusDecimation = 5;
  subSysSampleTime = 0.001;
  CommRtRecvInit(&fast, 2, b0.list);
  CommRtRecvInit(&slow, 3, b1.list);
  CommRtRecvInit(&none, 6, b2.list);
  // The periods are set after registration but before CommRtInit, which turns them into
  // decimations.
  fast.period = 0.001;
  slow.period = 0.002;
  CommRtSendInit(&sendWithPeriod, 2, b3.list);
  CommRtSendInit(&sendWithout, 3, b3.list);
  sendWithPeriod.period = 0.004;
  ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 0);
  EXPECT_EQ(fast.decimation, 1);
  // Receive periods are divided by the 1 ms step: 0.001 gives 1 and 0.002 gives 2.
  EXPECT_EQ(slow.decimation, 2);
  EXPECT_EQ(none.decimation, 5);  // status period 5 ms over h = 1 ms
  // The 4 ms period does not become 4: here a send link with a period gets 1, and one without
  // falls back to the status decimation of 5.
  EXPECT_EQ(sendWithPeriod.decimation, 1);
  EXPECT_EQ(sendWithout.decimation, 5);
  // The counter starts full, so the first call already transfers.
  EXPECT_EQ(slow.decimationCounter, slow.decimation);
}

TEST_F(LinkLayer, WithoutReceiveLinksASendLinkWithoutPeriodSendsAtEveryCall) {
  static uint8_t data[24];
  ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
  CommRtLink& link = newLink();
  Blocks blocks({{data, 24}});
  CommRtSendInit(&link, 2, blocks.list);
  ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 0);
  // A decimation of 0 means no thinning; with no receive links present the status decimation is
  // not used.
  EXPECT_EQ(link.decimation, 0);
  // Thinning applies in the running state, so only there do three transfers for three calls prove
  // anything.
  VornExecState = VORN_EXEC_RUNNING;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CommRtSend(&link), 0);
  }
  // The second argument selects the direction: 1 is the send link to that peer, 0 the receive
  // link.
  EXPECT_EQ(UserMedium::find(2, 1)->calls, 3);
}

TEST_F(LinkLayer, DecimationThinsOutOnlyTheRunningStates) {
  static uint8_t data[24];
  ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
  CommRtLink& link = newLink();
  Blocks blocks({{data, 24}});
  CommRtSendInit(&link, 2, blocks.list);
  ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 0);
  // Set after CommRtInit, which computes these fields itself and would overwrite them.
  link.decimation = 3;
  link.decimationCounter = 3;
  UserMedium::Link* medium = UserMedium::find(2, 1);
  std::vector<int> transferredAt;
  for (int32_t state : {VORN_EXEC_RUNNING, VORN_EXEC_SINGLE_STEP}) {
    VornExecState = state;
    transferredAt.clear();
    // Each state starts with a full counter, otherwise the remainder left by the previous state
    // would shift the pattern.
    link.decimationCounter = 3;
    for (int call = 1; call <= 7; ++call) {
      const int before = medium->calls;
      CommRtSend(&link);
      if (medium->calls != before) transferredAt.push_back(call);
    }
    // With decimation 3, call 1 transfers, calls 2 and 3 are skipped, and so on, which makes 1, 4
    // and 7 out of seven calls.
    EXPECT_EQ(transferredAt, (std::vector<int>{1, 4, 7})) << state;
  }
  // The counter is left as it stands, yet all four calls must go through, because a paused run
  // does not thin out.
  VornExecState = VORN_EXEC_PAUSED;
  const int before = medium->calls;
  for (int call = 0; call < 4; ++call) CommRtSend(&link);
  EXPECT_EQ(medium->calls, before + 4);
}

TEST_F(LinkLayer, AMultiReceiveStopsAtTheFirstFailingLink) {
  static uint8_t data[3][24];
  ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
  CommRtLink* links[3] = {&newLink(), &newLink(), &newLink()};
  Blocks b0({{data[0], 24}}), b1({{data[1], 24}}), b2({{data[2], 24}});
  CommRtRecvInit(links[0], 2, b0.list);
  CommRtRecvInit(links[1], 3, b1.list);
  CommRtRecvInit(links[2], 6, b2.list);
  ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 0);
  // The list ends in a table of variable length, so its size is computed for one entry and the
  // memory is zeroed.
  auto* list = static_cast<CommRtMultiRecvList*>(std::calloc(1, CommRtMultiRecvList_Size(1)));
  list->count = 1;
  // The receive list of a medium is filled in during CommRtInit, so it can be taken only after
  // that.
  list->table[0] = pRecvLists[COMMRT_MEDIUM_USER];
  // Links are served in the order they were registered: peer 2 succeeds, peer 3 fails and peer 6
  // is not reached. The 17 must come back unchanged.
  UserMedium::find(3, 0)->result = 17;
  EXPECT_EQ(CommRtMultiRecv(list), 17);
  EXPECT_EQ(UserMedium::find(2, 0)->calls, 1);
  EXPECT_EQ(UserMedium::find(3, 0)->calls, 1);
  EXPECT_EQ(UserMedium::find(6, 0)->calls, 0);
  std::free(list);
}

TEST_F(LinkLayer, TheUserLibraryIsAskedInTheDocumentedOrder) {
  static uint8_t data[2][24];
  ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
  CommRtLink& send = newLink();
  CommRtLink& recv = newLink();
  // The receive side is split into bytes 0 to 15 and 20 to 23, leaving a gap of 4 that keeps the
  // two pieces from merging; hence 20 bytes in its bufPrep call.
  Blocks b0({{data[0], 24}}), b1({{data[1], 16}, {data[1] + 20, 4}});
  CommRtSendInit(&send, 2, b0.list);
  CommRtRecvInit(&recv, 2, b1.list);
  ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 0);
  // Receive links are prepared before send links, and each link's buffer is prepared right after
  // the link itself.
  EXPECT_EQ(UserMedium::calls,
            (std::vector<std::string>{"init 1 1", "recvPrep 2", "bufPrep 0 20", "sendPrep 2", "bufPrep 1 24"}));
  // A record travels through the medium's routines.
  std::memset(data[0], 0x5a, 24);
  EXPECT_EQ(CommRtSend(&send), 0);
  EXPECT_EQ(CommRtRecv(&recv), 0);
  EXPECT_EQ(data[1][0], 0x5a);
  // Byte 23 is the end of the second piece, so it is filled only if the record is spread over both
  // blocks.
  EXPECT_EQ(data[1][23], 0x5a);
  EXPECT_EQ(data[1][17], 0);  // between the two receive blocks
  CommRtClose();
  EXPECT_EQ(UserMedium::calls.back(), "close");
  EXPECT_EQ(CommRtSend(&send), 5);  // closed links no longer reach the medium
  // The count stays at the one send made before closing, so the refused send did not get as far as
  // the medium.
  EXPECT_EQ(UserMedium::find(2, 1)->calls, 1);
}

TEST_F(LinkLayer, AUserLibraryWithANullFunctionIsRefused) {
  LogCapture log;
  // A copy is changed, so the table shared with the other tests keeps its function.
  CommRtUserLayer layer = UserMedium::layer;
  layer.bufPrep = nullptr;
  EXPECT_EQ(VnCommRtRegister(&layer), 22);
  EXPECT_EQ(VnCommRtRegister(nullptr), 22);
  EXPECT_TRUE(log.contains("VnCommRtRegister: invalid function pointer specified for user-supplied RT comm library"));
  // A refused table must not be installed, not even in part; the link below then falls back to the
  // default medium.
  EXPECT_EQ(pUserCommRtLayer, nullptr);
  static uint8_t data[24];
  CommRtLink& link = newLink();
  Blocks blocks({{data, 24}});
  CommRtSendInit(&link, 2, blocks.list);
  CommRtInit(COMMRT_MEDIUM_UDP, nullptr);  // refused in auto-run mode, after the choice
  // Peer 2 is on another host, so without a library the default is what remains.
  EXPECT_EQ(link.medium, COMMRT_MEDIUM_UDP);
}

TEST_F(LinkLayer, MediaWithoutATransportAreRefused) {
  struct Case {
    const char* name;
    uint16_t defaultMedium;
    int expected;
    const char* message;
  };
  for (const Case& c : {Case{"InfiniBand", COMMRT_MEDIUM_INFINIBAND, 22, "System error: unsupported RT comm media (9)"},
                        Case{"Tessel", COMMRT_MEDIUM_TESSEL, 22, "System error: unsupported RT comm media (8)"}}) {
    CommRt_Reset();
    VornErrorState_Reset();
    LogCapture log;
    static uint8_t data[24];
    CommRtLink& link = newLink();
    Blocks blocks({{data, 24}});
    // Peer 2 is on the other host; a link to node 4 would take shared memory, and the unsupported
    // default would not be tried.
    CommRtSendInit(&link, 2, blocks.list);
    EXPECT_EQ(CommRtInit(c.defaultMedium, nullptr), c.expected) << c.name;
    EXPECT_TRUE(log.contains(c.message)) << c.name;
    EXPECT_NE(VornErrorStatus, 0) << "the run must stop: " << c.name;
    // After a refused set-up the link has no transfer routine to use, so a send answers 5, just as
    // it does after closing.
    EXPECT_EQ(CommRtSend(&link), 5) << c.name;
  }
}

TEST_F(LinkLayer, AutoRunRefusesMediaThatNeedTheControlProcess) {
  LogCapture log;
  static uint8_t data[24];
  CommRtLink& link = newLink();
  Blocks blocks({{data, 24}});
  CommRtSendInit(&link, 2, blocks.list);
  // Auto-run mode is switched on in SetUp, and node 2 is on the other host, so the link really
  // needs UDP.
  EXPECT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 5);
  EXPECT_TRUE(log.contains("CommRtInit: UDP/IP links need the launcher's control process, which auto-run mode does not have"));
  EXPECT_EQ(VornErrorStatus, 35);
}

TEST_F(LinkLayer, IeeeAndSciLinksTogetherAreRefused) {
  LogCapture log;
  static uint8_t data[2][24];
  CommRtLink& ohci = newLink();
  CommRtLink& sci = newLink();
  Blocks b0({{data[0], 24}}), b1({{data[1], 24}});
  CommRtSendInit(&ohci, 2, b0.list);
  CommRtSendInit(&sci, 3, b1.list);
  // A medium already set on a link survives the choice made in CommRtInit; if the OHCI default
  // replaced the second one, there would be no mixture to refuse.
  ohci.medium = COMMRT_MEDIUM_OHCI;
  sci.medium = COMMRT_MEDIUM_SCI;
  // With auto-run off, the result 5 cannot come from the refusal of media that need the control
  // process.
  VornAutoRunMode = 0;
  EXPECT_EQ(CommRtInit(COMMRT_MEDIUM_OHCI, nullptr), 5);
  EXPECT_TRUE(log.contains("CommRtInit: IEEE 1394 and SCI links cannot be used together in one subsystem"));
  EXPECT_EQ(VornErrorStatus, 2);
}

TEST_F(LinkLayer, EverySubsystemMakesTwoGatheringExchangesAndOneClosing) {
  for (bool failFirst : {false, true}) {
    CommRt_Reset();
    VornErrorState_Reset();
    UserMedium::reset();
    // Filled by the scripted peer while CommRtInit runs and read only after join; it is declared
    // before the peer so that it outlives it.
    std::vector<uint16_t> kinds;
    VornTest::ScriptedPeer peer([&](int socket) {
      for (int exchange = 0; exchange < 3; ++exchange) {
        std::vector<uint8_t> message = VornTest::readBytes(socket, 13);
        // A short read means the connection ended early; the missing entry then shows up in the
        // comparison of kinds.
        if (message.size() != 13) return;
        // The kind is the last field of the 13-byte message: two bytes at offset 11.
        kinds.push_back(VornTest::at<uint16_t>(message, 11));
        // The first answer has a wrong code when the exchange is to fail.
        const std::vector<uint8_t> gathered = {1, 0, 0, 0, 1, 0, 0, 0};  // one empty record of node 1
        if (failFirst && exchange == 0) {
          // Code 27 stands in place of the expected 28, so the first exchange fails while the
          // connection stays usable.
          VornTest::sendBytes(socket, VornTest::answer(27, {}));
        } else {
          VornTest::sendBytes(socket, VornTest::answer(28, exchange == 0 ? gathered : std::vector<uint8_t>{}));
        }
      }
    });
    // The exchanges go through the control process, which auto-run mode does without.
    VornAutoRunMode = 0;
    // CommRtInit talks over this global socket, so it has to be connected before the call.
    tmpCtrlSock = VornInitializeSend(peer.address().c_str(), 5);
    ASSERT_GT(tmpCtrlSock, 0);
    ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
    static uint8_t data[24];
    CommRtLink& link = newLink();
    Blocks blocks({{data, 24}});
    CommRtSendInit(&link, 2, blocks.list);
    EXPECT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), failFirst ? 5 : 0);
    peer.join();
    // The kinds are the same in both rounds: a failed first exchange does not cut the later ones
    // short, and the error is returned only after all three have been made.
    EXPECT_EQ(kinds, (std::vector<uint16_t>{0, 0, 1})) << failFirst;
    close(tmpCtrlSock);
    // Cleared after closing, so that later code does not take the old descriptor number for an
    // open connection.
    tmpCtrlSock = 0;
  }
}

}  // namespace
