// The master/slave status links: which links exist, the route exchange with forwarding, the
// receive lists, and the per-step send and receive over a user-supplied medium.
#include "runtime/status_links.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "links/commrt.h"
#include "links/commrt_handles.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/control_messages.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/multirate.h"
#include "os/vorn_comm.h"
#include "runtime/status_merge.h"
#include "tests/links/scripted_peer.h"
#include "tests/links/user_medium.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::LogCapture;
using VornTest::UserMedium;

struct Piece {
  const void* address;
  uint32_t length;
};

// Flattens a link's block list into values that EXPECT_EQ can compare whole. A link with no block
// list gives an empty vector, so a wrong link shows up as a failed comparison and not as a null
// access.
std::vector<Piece> piecesOf(const CommRtLink& link) {
  std::vector<Piece> pieces;
  const CommRtBlkList* list = CommRtLink_Blocks(&link);
  if (list == nullptr) return pieces;
  for (uint16_t i = 0; i < list->count; ++i) pieces.push_back({list->block[i].address, list->block[i].length});
  return pieces;
}

// Equality is by address, not by the bytes there: two status records with the same contents still
// count as different pieces. EXPECT_EQ on vectors of Piece needs this operator, and the one below
// lets a failure print the pieces.
bool operator==(const Piece& a, const Piece& b) { return a.address == b.address && a.length == b.length; }
std::ostream& operator<<(std::ostream& out, const Piece& piece) {
  return out << "{" << piece.address << ", " << piece.length << "}";
}

// Copies just the first count entries and keeps their order, so the comparisons in the tests check
// the order of the nodes too.
std::vector<uint32_t> nodesOf(const RtNodeList& list) {
  return std::vector<uint32_t>(list.nodes, list.nodes + list.count);
}

// Holds one zeroed link table for each test and the settings of a paused run. The table is indexed
// by the peer's logical node: send[2] and recv[2] are the two directions to node 2, whichever node
// the test plays.
class StatusLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    CommRt_Reset();
    UserMedium::reset();
    VornCallbacks_Reset();
    mLinks = std::make_unique<RtShMem>();
    // The entries are read by their inUse, count and order fields, so the table has to start as
    // all zeros before the link code sees it.
    std::memset(static_cast<void*>(mLinks.get()), 0, sizeof(RtShMem));
    VornStatusLinks_Reset(mLinks.get());
    VornStatus_Init();
    // With mode 1 these tests run LienMasterSlave with no control socket at all;
    // ForwardedStatus::run sets 0 when it wants the route exchange.
    VornAutoRunMode = 1;
    VornStatusDecimation = 1;
    VornUpdateSkipCount = 1;
    subSysSampleTime = 0.001;
    BaseSampleTime = 0.001;
    nbSampleTime = 0;
    VornSwitchState = VORN_EXEC_PAUSED;
    // Cleared so that a value from the caller's shell cannot switch forwarding off; the one test
    // that needs it sets it itself.
    mEnv.unset("DISABLE_FORWARD_STATUS");
  }
  void TearDown() override {
    // The link state is reset while mLinks still exists, because the table is freed only when the
    // fixture's members are destroyed, after TearDown.
    VornStatusLinks_Reset(mLinks.get());
    CommRt_Reset();
    if (tmpCtrlSock > 0) close(tmpCtrlSock);
    tmpCtrlSock = 0;
    // nodeMap changes this global, so it goes back to a single subsystem for whatever test runs
    // next in the process.
    nbSubSys = 1;
  }
  // Takes pairs of logical node and host, such as "1 hostA 2 hostB". The subsystem names cover
  // nodes 1 to 4 whatever the map holds, so a test varies only the hosts. The count is taken last,
  // once the variables are in place.
  void nodeMap(const std::string& hosts) {
    mEnv.set("nODE_mAP_lOG_nAME", hosts);
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2");
    mEnv.set("nODE_mAP_lOG_sUBsYSnAME", "1 sm_master 2 ss_two 3 ss_three 4 ss_four");
    nbSubSys = VnGetNumSubSys();
  }
  // Chooses which node this process plays. It has to come before LienMasterSlave, whose links
  // depend on both values: node 2 as a slave links to node 1, and node 1 as the master links to
  // node 2.
  void as(int node, bool master) {
    VornLogicalNode = node;
    VornMaster = master ? 1 : 0;
  }
  // Sets every link up over the user medium.
  void prepareOverUserMedium() {
    // Callers build the links first, since the receive lists are made from the entries already in
    // the table. A failed ASSERT here leaves only this helper, not the test that called it, so the
    // first failure reported is the one to look at.
    ASSERT_EQ(VnCommRtRegister(&UserMedium::layer), 0);
    ASSERT_EQ(CommRtInit(COMMRT_MEDIUM_UDP, nullptr), 0);
    ASSERT_EQ(VornInitMultiRecvLists(mLinks.get()), 0);
  }
  // Views the medium's buffer for a peer as status words. It returns a reference, so assigning to
  // it puts a record on the wire for the next receive from that peer.
  StatusWords& wireRecord(int peer) { return *reinterpret_cast<StatusWords*>(UserMedium::wire[peer]); }

  ScopedEnv mEnv;
  std::unique_ptr<RtShMem> mLinks;
};

TEST_F(StatusLinks, TwoSubsystemsOnTwoHostsLinkEachWayOnce) {
  nodeMap("1 hostA 2 hostB");
  as(2, false);
  EXPECT_EQ(LienMasterSlave(mLinks.get()), 1);
  RtShMem& slave = *mLinks;
  EXPECT_EQ(slave.send[1].inUse, 1u);
  EXPECT_EQ(slave.send[1].statusSend, 1u);
  // 24 bytes is one status record. A node sends its StatusRequest and receives into the RecvStatus
  // slot numbered after the node the words come from, here slot 1 for the master.
  EXPECT_EQ(piecesOf(slave.send[1].link), (std::vector<Piece>{{&StatusRequest, 24}}));
  EXPECT_EQ(slave.recv[1].statusRecv, 1u);
  EXPECT_EQ(piecesOf(slave.recv[1].link), (std::vector<Piece>{{&RecvStatus[1], 24}}));
  EXPECT_EQ(nodesOf(slave.statusOnlyNodes), (std::vector<uint32_t>{1}));
  EXPECT_EQ(nodesOf(slave.statusNodes), (std::vector<uint32_t>{1}));
  EXPECT_EQ(nodesOf(slave.slaveNodes), (std::vector<uint32_t>{2}));
  EXPECT_EQ(slave.masterNodes.count, 1u);
  EXPECT_EQ(slave.masterNodes.node, 1u);
  EXPECT_EQ(slave.send[2].inUse, 0u);

  // Clears the slave's links so the same table can be built again from the master's side. The
  // reset comes before the memset, while the table still holds what the set-up put there.
  VornStatusLinks_Reset(mLinks.get());
  CommRt_Reset();
  std::memset(static_cast<void*>(mLinks.get()), 0, sizeof(RtShMem));
  as(1, true);
  EXPECT_EQ(LienMasterSlave(mLinks.get()), 1);
  RtShMem& master = *mLinks;
  EXPECT_EQ(piecesOf(master.send[2].link), (std::vector<Piece>{{&StatusRequest, 24}}));
  EXPECT_EQ(piecesOf(master.recv[2].link), (std::vector<Piece>{{&RecvStatus[2], 24}}));
  EXPECT_EQ(nodesOf(master.statusOnlyNodes), (std::vector<uint32_t>{2}));
  EXPECT_EQ(master.send[1].inUse, 0u);
}

TEST_F(StatusLinks, ALoneMasterHasNoLinks) {
  nodeMap("1 hostA");
  as(1, true);
  // The result tells the cases apart: 0 when there is nothing to link, 1 when links were made, and
  // 5 in the malformed-answer test below.
  EXPECT_EQ(LienMasterSlave(mLinks.get()), 0);
  EXPECT_EQ(pSends, nullptr);
  EXPECT_EQ(pRecvs, nullptr);
}

// The control process's answer to the route exchange: this subsystem's own record and one
// made up for every other node, with the given forward flags.
struct Fleet {
  // Parallel to forward: entry i of both describes the same node, so the two lists need the same
  // length. The flag given for the node under test is not used, because run sends back that node's
  // own record.
  std::vector<int> nodes;
  std::vector<int> forward;  // per node
};

class ForwardedStatus : public StatusLinks {
 protected:
  // Runs LienMasterSlave as node, with a control process that answers for the fleet; returns
  // the record this subsystem published.
  StatusRouteRecord run(int node, const Fleet& fleet, int* result) {
    // Declared before the peer because the script's thread writes to it. It stays all zeros if the
    // message does not arrive in full.
    StatusRouteRecord own = {};
    VornTest::ScriptedPeer peer([&](int socket) {
      // A message is a 7-byte head followed by its body, here one route record, so the record
      // starts at byte 7. On a short read the script returns, which closes the socket without an
      // answer.
      std::vector<uint8_t> message = VornTest::readBytes(socket, 7 + sizeof(StatusRouteRecord));
      if (message.size() != 7 + sizeof(StatusRouteRecord)) return;
      std::memcpy(&own, message.data() + 7, sizeof own);
      // The body is a 2-byte record count followed by the records packed end to end. Record i
      // therefore starts at 2 + i * sizeof(StatusRouteRecord), with no padding for alignment,
      // which is why it is built by copying bytes.
      std::vector<uint8_t> body(2);
      const uint16_t count = static_cast<uint16_t>(fleet.nodes.size());
      std::memcpy(body.data(), &count, 2);
      for (size_t i = 0; i < fleet.nodes.size(); ++i) {
        // The subsystem's own entry goes back exactly as it was published; the others are zeroed
        // and filled with just the fields set here. The length field counts the StatusRouteInfo
        // part, not the whole record.
        StatusRouteRecord record = own;
        if (fleet.nodes[i] != node) {
          record = {};
          record.length = sizeof(StatusRouteInfo);
          record.logicalNode = static_cast<uint16_t>(fleet.nodes[i]);
          record.info.logicalNode = fleet.nodes[i];
          record.info.forward = fleet.forward[i];
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        body.insert(body.end(), bytes, bytes + sizeof record);
      }
      VornTest::sendBytes(socket, VornTest::answer(CTRL_MSG_EXTRA_ANSWER, body));
    });
    // Mode 0 and an open control socket are both set before LienMasterSlave, which sends its
    // record over the socket and waits for the script's answer.
    VornAutoRunMode = 0;
    tmpCtrlSock = VornInitializeSend(peer.address().c_str(), 5);
    EXPECT_GT(tmpCtrlSock, 0);
    mLinks->defaultMedium = COMMRT_MEDIUM_OHCI;
    *result = LienMasterSlave(mLinks.get());
    // The script's thread writes own, so it must have ended before own is returned to the test.
    peer.join();
    return own;
  }
  // One master alone on hostA and three slaves sharing hostB: the smallest layout here in which
  // node 2 can forward for more than one other slave.
  void SetUp() override {
    StatusLinks::SetUp();
    nodeMap("1 hostA 2 hostB 3 hostB 4 hostB");
  }
};

TEST_F(ForwardedStatus, TheSmallestSlaveOfAHostForwardsTheOthers) {
  const Fleet fleet = {{1, 2, 3, 4}, {0, 1, 1, 1}};
  int result = -1;

  as(1, true);
  run(1, fleet, &result);
  EXPECT_EQ(result, 1);
  RtShMem& master = *mLinks;
  EXPECT_EQ(nodesOf(master.statusOnlyNodes), (std::vector<uint32_t>{2}));
  EXPECT_EQ(master.send[3].inUse, 0u);
  EXPECT_EQ(master.recv[4].inUse, 0u);
  // Three status records on the forwarder's link (neighbours in RecvStatus: one block).
  const CommRtBlkList* blocks = CommRtLink_Blocks(&master.recv[2].link);
  ASSERT_NE(blocks, nullptr);
  // 3 records of 24 bytes make 72. RecvStatus[2], [3] and [4] lie next to each other, so they are
  // joined into one block that starts at RecvStatus[2].
  EXPECT_EQ(blocks->total, 72u);
  EXPECT_EQ(blocks->block[0].address, &RecvStatus[2]);
  EXPECT_EQ(nbStatusToRem, 2);
}

TEST_F(ForwardedStatus, TheForwarderCarriesTheOthersWordsBothWays) {
  const Fleet fleet = {{1, 2, 3, 4}, {0, 1, 1, 1}};
  int result = -1;
  as(2, false);
  const StatusRouteRecord own = run(2, fleet, &result);
  EXPECT_EQ(own.info.forward, 1);
  EXPECT_EQ(own.info.subsysOnHost, 3);
  RtShMem& forwarder = *mLinks;
  // Towards the master the forwarder sends its own request and then the words it received from
  // nodes 3 and 4, joined as 2 * 24 = 48 bytes. Their order has to match the master's receive
  // block, which expects the records of nodes 2, 3 and 4 in turn.
  EXPECT_EQ(piecesOf(forwarder.send[1].link),
            (std::vector<Piece>{{&StatusRequest, 24}, {&RecvStatus[3], 48}}));
  EXPECT_EQ(piecesOf(forwarder.recv[1].link), (std::vector<Piece>{{&RecvStatus[1], 24}}));
  EXPECT_EQ(piecesOf(forwarder.recv[3].link), (std::vector<Piece>{{&RecvStatus[3], 24}}));
  // In the other direction the forwarder passes on the slot it received the master's words in, so
  // node 4 gets the master's record and not the forwarder's.
  EXPECT_EQ(piecesOf(forwarder.send[4].link), (std::vector<Piece>{{&RecvStatus[1], 24}}));
  EXPECT_EQ(nodesOf(forwarder.forwardNodes), (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(nodesOf(forwarder.statusOnlyNodes), (std::vector<uint32_t>{1}));
}

TEST_F(ForwardedStatus, AForwardedSlaveTalksOnlyToItsForwarder) {
  const Fleet fleet = {{1, 2, 3, 4}, {0, 1, 1, 1}};
  int result = -1;
  as(3, false);
  run(3, fleet, &result);
  EXPECT_EQ(result, 1);
  RtShMem& slave = *mLinks;
  EXPECT_EQ(piecesOf(slave.send[2].link), (std::vector<Piece>{{&StatusRequest, 24}}));
  // The words arrive from node 2 but land in RecvStatus[1], because they are the master's: the
  // slot follows the origin of the words, not the neighbour that delivers them.
  EXPECT_EQ(piecesOf(slave.recv[2].link), (std::vector<Piece>{{&RecvStatus[1], 24}}));
  EXPECT_EQ(slave.send[1].inUse, 0u);
  EXPECT_EQ(slave.recv[1].inUse, 0u);
  EXPECT_EQ(nodesOf(slave.statusOnlyNodes), (std::vector<uint32_t>{2}));
}

TEST_F(ForwardedStatus, ARecordOfNodeZeroIsSkipped) {
  int result = -1;
  as(3, false);
  // The zero entry sits between valid ones, so the test also shows that reading goes on after it:
  // nodes 2 to 4 are still found and node 2 is still the forwarder.
  run(3, {{1, 0, 2, 3, 4}, {0, 1, 1, 1, 1}}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_EQ(piecesOf(mLinks->send[2].link), (std::vector<Piece>{{&StatusRequest, 24}}));
  EXPECT_EQ(piecesOf(mLinks->recv[2].link), (std::vector<Piece>{{&RecvStatus[1], 24}}));
}

TEST_F(ForwardedStatus, DisablingForwardingGivesDirectLinks) {
  // Set before run, since the option shows in the record this node publishes: its own forward flag
  // is 0, and the link then goes straight to the master although node 2 is on the same host.
  mEnv.set("DISABLE_FORWARD_STATUS", "ON");
  LogCapture log;
  int result = -1;
  as(3, false);
  const StatusRouteRecord own = run(3, {{1, 2, 3, 4}, {0, 0, 0, 0}}, &result);
  EXPECT_EQ(own.info.forward, 0);
  EXPECT_TRUE(log.contains("Forward status option Disabled."));
  EXPECT_EQ(piecesOf(mLinks->send[1].link), (std::vector<Piece>{{&StatusRequest, 24}}));
  EXPECT_EQ(piecesOf(mLinks->recv[1].link), (std::vector<Piece>{{&RecvStatus[1], 24}}));
  EXPECT_EQ(mLinks->send[2].inUse, 0u);
}

TEST_F(ForwardedStatus, AMalformedAnswerFailsTheSetUp) {
  VornTest::ScriptedPeer peer([&](int socket) {
    // Waits for the subsystem's record before answering, so the bad answer comes as the reply to a
    // request. Its length bytes 20 and 1 read as 20 + 1 * 256 = 276.
    VornTest::readBytes(socket, 7 + sizeof(StatusRouteRecord));
    // One record announced, six bytes of head claiming 276 bytes that never come.
    VornTest::sendBytes(socket, VornTest::answer(CTRL_MSG_EXTRA_ANSWER, {1, 0, 20, 1, 2, 0, 0, 0}));
  });
  VornAutoRunMode = 0;
  tmpCtrlSock = VornInitializeSend(peer.address().c_str(), 5);
  as(3, false);
  LogCapture log;
  // Two codes are in play: the call returns 5 to its caller while the error state records 14. No
  // send table is left behind for later code to use.
  EXPECT_EQ(LienMasterSlave(mLinks.get()), 5);
  peer.join();
  EXPECT_TRUE(log.contains("Error in initialization data"));
  EXPECT_EQ(VornErrorStatus, 14);
  EXPECT_EQ(pSends, nullptr);
}

TEST_F(StatusLinks, ReceiveListsHoldOneTablePerMediumInNodeOrder) {
  nodeMap("1 hostA 2 hostB 3 hostB 4 hostB");
  as(1, true);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  // The media are set by hand after the links are built, mixed on purpose: nodes 2 and 4 share one
  // medium and node 3 has another, so grouping and order can both be seen.
  mLinks->recv[2].link.medium = COMMRT_MEDIUM_USER;
  mLinks->recv[3].link.medium = COMMRT_MEDIUM_SHMEM;
  mLinks->recv[4].link.medium = COMMRT_MEDIUM_USER;
  ASSERT_EQ(VornInitMultiRecvLists(mLinks.get()), 0);
  for (const CommRtMultiRecvList* list :
       {VornStatusLinks_RecvListAll(mLinks.get()), VornStatusLinks_RecvListStatus(mLinks.get())}) {
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    ASSERT_EQ(list->table[0]->count, 1);
    // Node 3's table comes first although node 2 has the smaller number, so tables are not ordered
    // by the first node found. Within a table the links do follow node order, 2 then 4, and the
    // total is 2 * 24 = 48 bytes.
    EXPECT_EQ(list->table[0]->link[0], &mLinks->recv[3].link);
    ASSERT_EQ(list->table[1]->count, 2);
    EXPECT_EQ(list->table[1]->link[0], &mLinks->recv[2].link);
    EXPECT_EQ(list->table[1]->link[1], &mLinks->recv[4].link);
    EXPECT_EQ(list->table[1]->total, 48u);
  }
  mLinks->recv[4].link.medium = 12;
  EXPECT_EQ(VornInitMultiRecvLists(mLinks.get()), 22);
}

// The main-loop start-up looks only at the error state: a list that cannot be built must raise
// one, or the run would go on receiving nothing.
TEST_F(StatusLinks, AReceiveListThatCannotBeBuiltRaisesAnError) {
  nodeMap("1 hostA 2 hostB");
  as(1, true);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  mLinks->recv[2].link.medium = 12;  // outside 1..11
  EXPECT_EQ(VornInitMultiRecvLists(mLinks.get()), 22);
  EXPECT_EQ(VornErrorStatus, 2);
  EXPECT_EQ(std::string(VornSourceError), "VornInitMultiRecvLists");
}

TEST_F(StatusLinks, StatusDecimationSendsEveryFourthCallUnlessPaused) {
  nodeMap("1 hostA 2 hostB");
  as(1, true);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  prepareOverUserMedium();
  CommRtLink& link = mLinks->send[2].link;
  // Set after the set-up so that the count starts from a known point: with 4 and a counter of 0,
  // calls 1 to 3 only count, call 4 sends, and the ninth call is the first of a third round.
  link.decimation = 4;
  link.decimationCounter = 0;
  // The first argument is the peer and the second the direction: 1 for the link that sends to it,
  // 0 for the one that receives from it.
  UserMedium::Link* medium = UserMedium::find(2, 1);
  ASSERT_NE(medium, nullptr);
  VornSwitchState = VORN_EXEC_RUNNING;
  std::vector<int> sentAt;
  for (int call = 1; call <= 9; ++call) {
    const int before = medium->calls;
    VornSendStatus(mLinks.get(), &mLinks->statusOnlyNodes);
    if (medium->calls != before) sentAt.push_back(call);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{4, 8}));
  VornSwitchState = VORN_EXEC_PAUSED;
  const int before = medium->calls;
  // While paused each call sends, whatever the counter says, so three calls give three sends.
  for (int call = 0; call < 3; ++call) VornSendStatus(mLinks.get(), &mLinks->statusNodes);
  EXPECT_EQ(medium->calls, before + 3);
}

TEST_F(StatusLinks, AFailedStatusSendIsAnErrorExceptDuringReset) {
  nodeMap("1 hostA 2 hostB");
  as(1, true);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  prepareOverUserMedium();
  UserMedium::find(2, 1)->result = 13;
  {
    LogCapture log;
    // During a reset a failed send is passed over without a log entry or an error; the same
    // failure in the paused state below raises 13, the medium's own code.
    VornExecState = VORN_EXEC_RESET;
    VornSendStatus(mLinks.get(), &mLinks->statusNodes);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(VornErrorStatus, 0);
  }
  LogCapture log;
  VornExecState = VORN_EXEC_PAUSED;
  VornSendStatus(mLinks.get(), &mLinks->statusNodes);
  EXPECT_TRUE(log.contains("VornSendStatus: Cannot send status to logical node 2 (rc=13)"));
  EXPECT_EQ(VornErrorStatus, 13);
  // From now on every send carries the stop state.
  VornSendStatus(mLinks.get(), &mLinks->statusNodes);
  EXPECT_EQ(VornStatus_Get(*reinterpret_cast<StatusWords*>(UserMedium::wire[2]), VORN_STATUS_STATE), VORN_STATE_STOP);
}

TEST_F(StatusLinks, ASlaveFollowsTheMastersStateThroughTheReceive) {
  nodeMap("1 hostA 2 hostB");
  as(2, false);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  prepareOverUserMedium();
  StatusWords master = {};
  VornStatus_Set(master, VORN_STATUS_STATE, VORN_STATE_EXECUTE);
  // Puts the master's record where the receive from node 1 will find it, so the slave reads an
  // execute state although no master is running.
  wireRecord(1) = master;
  VornExecState = VORN_EXEC_PAUSED;
  VornMultiReceive(mLinks.get(), 2);
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_EXECUTE);
}

TEST_F(StatusLinks, AFailedReceiveStopsTheSubsystem) {
  struct Case {
    bool master;
    int node;
    int peer;
  };
  for (const Case& c : {Case{true, 1, 2}, Case{false, 2, 1}}) {
    // Repeats the fixture's clean-up for each case: the first one leaves a stop state, a built
    // table and a failing medium, and these would decide the second case before its receive ran.
    VornStatusLinks_Reset(mLinks.get());
    CommRt_Reset();
    UserMedium::reset();
    std::memset(static_cast<void*>(mLinks.get()), 0, sizeof(RtShMem));
    VornStatus_Init();
    nodeMap("1 hostA 2 hostB");
    as(c.node, c.master);
    ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
    prepareOverUserMedium();
    UserMedium::find(c.peer, 0)->result = 5;
    VornExecState = VORN_EXEC_PAUSED;
    VornMultiReceive(mLinks.get(), c.master ? 1 : 2);
    EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_STOP) << c.master;
    // The master also puts the stop into StatusRequest, the record its status links send, so the
    // slaves can learn of it. For the slave only its local state is checked.
    if (c.master) {
      EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
      EXPECT_EQ(VornStatus_Get(StatusRequest, VORN_STATUS_STATE), VORN_STATE_STOP);
    }
  }
}

TEST_F(StatusLinks, AResetOrAStoppedSlaveEndsTheReceiveAtOnce) {
  nodeMap("1 hostA 2 hostB");
  as(2, false);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  prepareOverUserMedium();
  // The state is planted in StatusLocal before the call, so the receive returns it and moves the
  // run state along without asking the medium, as the zero call count at the end shows.
  VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_STOP);
  EXPECT_EQ(VornMultiReceive(mLinks.get(), 0), static_cast<int>(VORN_STATE_STOP));
  EXPECT_EQ(VornExecState, VORN_EXEC_STOP);
  VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_RESET);
  EXPECT_EQ(VornMultiReceive(mLinks.get(), 0), static_cast<int>(VORN_STATE_RESET));
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  EXPECT_EQ(UserMedium::find(1, 0)->calls, 0);
}

// A global because the callback is a plain function and the test passes no context to it; the test
// sets it to zero before use.
int gPreMultiRecvCalls = 0;
int countPreMultiRecv(void*) {
  ++gPreMultiRecvCalls;
  return 0;
}

TEST_F(StatusLinks, ASecondReceiveInOneStepWithPreReceiveCallbacksIsRefused) {
  nodeMap("1 hostA 2 hostB");
  as(2, false);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  prepareOverUserMedium();
  ASSERT_EQ(Register_CB_PreMultiRecv(nullptr, countPreMultiRecv, 1, 0.0), 0);
  gPreMultiRecvCalls = 0;
  VornExecState = VORN_EXEC_RUNNING;
  mLinks->stepCounter = 5.0;
  StatusWords running = {};
  VornStatus_Set(running, VORN_STATUS_STATE, VORN_STATE_EXECUTE);
  // A slave takes over the state it receives, so the wire has to say execute for it to be still
  // running when the second receive comes.
  wireRecord(1) = running;
  VornMultiReceive(mLinks.get(), 0);
  EXPECT_EQ(gPreMultiRecvCalls, 1);
  EXPECT_EQ(UserMedium::find(1, 0)->calls, 1);
  LogCapture log;
  VornMultiReceive(mLinks.get(), 0);
  EXPECT_TRUE(log.contains(" [5.000000] Funct CB_VornPreMultiRecv has been executed more than once per calc step."));
  // The refused call leaves the medium alone: its count stays at 1 until the step counter moves
  // from 5 to 6, and then one more receive goes through.
  EXPECT_EQ(UserMedium::find(1, 0)->calls, 1);
  mLinks->stepCounter = 6.0;
  VornMultiReceive(mLinks.get(), 0);
  EXPECT_EQ(UserMedium::find(1, 0)->calls, 2);
}

TEST_F(StatusLinks, AReceiveLinkWithoutAValidPeerIsAnError) {
  nodeMap("1 hostA 2 hostB");
  as(2, false);
  ASSERT_EQ(LienMasterSlave(mLinks.get()), 1);
  prepareOverUserMedium();
  mLinks->recv[0].inUse = 1;  // an entry no link layer would make
  LogCapture log;
  VornMultiReceive(mLinks.get(), 2);
  EXPECT_TRUE(log.contains("VornMultiReceive received from sourceNode 0"));
  EXPECT_EQ(VornErrorStatus, 17);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_STOP);
}

TEST_F(StatusLinks, DataLinksKeepTheirRegistrationOrder) {
  nodeMap("1 hostA 2 hostB 3 hostB");
  as(2, false);
  // Static, so the addresses registered in the links outlive the test body.
  static uint8_t data[2][16];
  CommRtBlkList* blocks = CommRtBlkList_New(1);
  blocks->block[0] = {data[0], 16};
  blocks->total = 16;
  // Node 65 is refused with 22 and takes no order number: the next call, for node 1, still gets
  // order 1.
  EXPECT_EQ(VornSendRtInit(mLinks.get(), 65, 0, 0.0, blocks), 22);
  EXPECT_EQ(VornSendRtInit(mLinks.get(), 1, 1, 0.002, blocks), 0);
  EXPECT_EQ(mLinks->send[1].sendBeforeRecv, 1u);
  EXPECT_EQ(mLinks->send[1].sendOrder, 1u);
  EXPECT_DOUBLE_EQ(mLinks->send[1].link.period, 0.002);
  blocks->block[0] = {data[1], 16};
  EXPECT_EQ(VornRecvRtInit(mLinks.get(), 3, 0.0, blocks), 0);
  EXPECT_EQ(mLinks->dataRecvCount, 1);
  LogCapture log;
  // Asks to send before receiving, as for node 1, but a data receive link exists by now. The link
  // is still made and takes order 2, only the request is dropped: sendBeforeRecv stays 0 and the
  // log warns of a deadlock.
  EXPECT_EQ(VornSendRtInit(mLinks.get(), 3, 1, 0.0, blocks), 0);
  EXPECT_TRUE(log.contains("Risk of Deadlock."));
  EXPECT_EQ(mLinks->send[3].sendBeforeRecv, 0u);
  EXPECT_EQ(mLinks->send[3].sendOrder, 2u);
  std::free(blocks);
  EXPECT_EQ(nodesOf(mLinks->dataSendNodes), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(VornCommRt_DataLinksReady(mLinks.get()), 0);  // a data receive link exists
}

}  // namespace
