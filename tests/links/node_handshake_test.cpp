// The initial handshake against a scripted control process.
#include "runtime/node_handshake.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include "links/commrt.h"
#include "rtcore/command_line.h"
#include "rtcore/control_messages.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/multirate.h"
#include "os/vorn_comm.h"
#include "runtime/signals.h"
#include "runtime/status_links.h"
#include "runtime/status_merge.h"
#include "tests/links/scripted_peer.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornTest::LogCapture;
using VornTest::ScriptedPeer;
using VornTest::at;
using VornTest::readBytes;
using VornTest::sendBytes;

// The default length 33 is a 7-byte header, the 2-byte node number and six 4-byte status words.
// The vector always holds sizeof message bytes, so another length or code spoils the header and
// nothing else.
std::vector<uint8_t> delivery(int node, uint32_t state, uint8_t code = CTRL_MSG_STATUS, uint32_t length = 33) {
  CtrlMsgStatusDelivery message = {};
  message.header = {length, code, 0};
  message.logicalNode = static_cast<uint16_t>(node);
  message.status[0] = state;
  // The last word marks the sender, 0xA0 + 3 = 0xA3 for node 3, so a test can tell from RecvStatus
  // whose message landed in which slot.
  message.status[5] = 0xA0u + static_cast<uint32_t>(node);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&message);
  return std::vector<uint8_t>(bytes, bytes + sizeof message);
}

// Lays the table out by hand: length at offset 0, code at 4, entry count at 7, then 10 bytes for
// each entry from offset 9. Three entries therefore end at 9 + 3 * 10 = 39.
std::vector<uint8_t> nodeTable(const std::vector<std::pair<int, int>>& entries, uint8_t code = CTRL_MSG_NODE_TABLE,
                               int lengthDelta = 0) {
  std::vector<uint8_t> message(CtrlNodeTable_Length(static_cast<uint32_t>(entries.size())), 0);
  // lengthDelta changes the announced length and leaves the number of bytes alone, so a reader
  // that trusts the header would wait for bytes that are not sent.
  const uint32_t length = static_cast<uint32_t>(message.size()) + static_cast<uint32_t>(lengthDelta);
  std::memcpy(message.data(), &length, 4);
  message[4] = code;
  const uint16_t count = static_cast<uint16_t>(entries.size());
  std::memcpy(message.data() + 7, &count, 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    CtrlNodeTableEntry entry = {static_cast<uint16_t>(entries[i].first), static_cast<uint16_t>(entries[i].second), {}};
    std::memcpy(message.data() + 9 + 10 * i, &entry, sizeof entry);
  }
  return message;
}

// Runs the handshake in this process as one node of a three-node model, node 1 being the master
// and nodes 2 and 3 its slaves, while a ScriptedPeer plays the control process. The handshake
// works on process-wide globals, so each test starts from a full reset.
class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    VornErrorState_Reset();
    VornCommandLine_Reset();
    VornSignals_Reset();
    CommRt_Reset();
    mLinks = std::make_unique<RtShMem>();
    // The clearing comes before the links are reset and the node lists filled in; done later it
    // would wipe both.
    std::memset(static_cast<void*>(mLinks.get()), 0, sizeof(RtShMem));
    VornStatusLinks_Reset(mLinks.get());
    VornStatus_Init();
    VornStatusDecimation = 1;
    VornUpdateSkipCount = 1;
    nbSubSys = 3;
    // The two maps cover the same nodes as slaveNodes and masterNodes below. The name ss_three
    // comes back in the message about a stopped slave.
    mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA 3 hostA");
    mEnv.set("nODE_mAP_lOG_sUBsYSnAME", "1 sm_master 2 ss_two 3 ss_three");
    mLinks->slaveNodes.count = 2;
    mLinks->slaveNodes.nodes[0] = 2;
    mLinks->slaveNodes.nodes[1] = 3;
    mLinks->masterNodes = {1, 1};
  }
  // mLinks is destroyed only after TearDown, so the links are reset while their memory still
  // exists. The stop request, the subsystem count and the socket are globals that the next test
  // would otherwise inherit.
  void TearDown() override {
    VornStatusLinks_Reset(mLinks.get());
    GBLbuf[0].store(0);
    nbSubSys = 1;
    tmpCtrlSock = 0;
  }
  // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  int connect(const ScriptedPeer& peer) {
    tmpCtrlSock = VornInitializeSend(peer.address().c_str(), 5);
    EXPECT_GT(tmpCtrlSock, 0);
    return tmpCtrlSock;
  }
  // The master announces the words of StatusRequest, a slave those of StatusLocal, so the request
  // is filled here for the announcement to carry a real state.
  void asMaster() {
    VornLogicalNode = 1;
    VornMaster = 1;
    StatusRequest = StatusLocal;
  }
  void asSlave(int node) {
    VornLogicalNode = node;
    VornMaster = 0;
  }
  ScopedEnv mEnv;
  std::unique_ptr<RtShMem> mLinks;
};

TEST_F(Handshake, AMasterCollectsBothSlavesThenAnnouncesAndGetsTheTable) {
  std::vector<uint8_t> announcement;
  bool closedAfterTable = false;
  ScriptedPeer peer([&](int socket) {
    sendBytes(socket, delivery(2, VORN_STATE_PAUSE));
    // The pause puts the two deliveries well apart on the master's clock, so the lower bound of 5
    // seconds shows that it really waited for node 3, and the upper one that it did not run into
    // its 60-second limit.
    std::this_thread::sleep_for(1200ms);  // about ten seconds of the master's clock
    sendBytes(socket, delivery(3, VORN_STATE_PAUSE));
    announcement = readBytes(socket, 41);
    sendBytes(socket, nodeTable({{1, 0}, {2, 0}, {3, 0}}));
    closedAfterTable = VornTest::peerClosed(socket);
  });
  asMaster();
  FakeClock clock;
  const uint64_t start = clock.nowNs();
  WaitAllNodeOk(connect(peer), mLinks.get(), 4711, nullptr, "tarn_1_sm");
  const uint64_t waitedS = (clock.nowNs() - start) / 1000000000u;
  // The script runs beside the test and writes these locals by reference; they may be read only
  // after the join.
  peer.join();
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_GE(waitedS, 5u);
  EXPECT_LT(waitedS, 60u);
  // Fatal on a wrong size, since the reads below index into the bytes. The node is at offset 7,
  // the caller's 4711 at 9, and the status words start at 17: 17 + 6 * 4 = 41.
  ASSERT_EQ(announcement.size(), 41u);
  EXPECT_EQ(at<uint32_t>(announcement, 0), 41u);
  EXPECT_EQ(announcement[4], CTRL_MSG_NODE_ANNOUNCE);
  EXPECT_EQ(at<uint16_t>(announcement, 7), 1);
  EXPECT_EQ(at<uint16_t>(announcement, 9), 4711);
  EXPECT_EQ(at<uint32_t>(announcement, 17), StatusRequest.word[0]);
  EXPECT_EQ(RecvStatus[3].word[5], 0xA3u);
  EXPECT_TRUE(closedAfterTable);
  EXPECT_EQ(tmpCtrlSock, 0);
}

TEST_F(Handshake, ASilentSlaveEndsTheMastersWaitAfterSixtySeconds) {
  bool closed = false;
  ScriptedPeer peer([&](int socket) {
    sendBytes(socket, delivery(2, VORN_STATE_PAUSE));
    closed = VornTest::peerClosed(socket);
  });
  asMaster();
  FakeClock clock;
  LogCapture log;
  const uint64_t start = clock.nowNs();
  WaitAllNodeOk(connect(peer), mLinks.get(), 0, nullptr, "");
  const uint64_t waitedS = (clock.nowNs() - start) / 1000000000u;
  peer.join();
  EXPECT_TRUE(log.contains("Timeout (60 sec) receiving initialization data"));
  // While it waits, the master names the slave it misses, now and then.
  EXPECT_TRUE(log.contains("WaitAllNodeOk: the master waits for logical node 3 (")) << ::testing::PrintToString(log.texts());
  // At least 3 notices in 60 seconds show that the master repeats itself, at most 10 that it does
  // not log on every turn of its wait.
  const size_t notices = log.count("WaitAllNodeOk: the master waits for");
  EXPECT_GE(notices, 3u);
  EXPECT_LE(notices, 10u);
  EXPECT_EQ(VornErrorStatus, 8);
  EXPECT_EQ(std::string(VornSourceError), "WaitAllNodeOk");
  EXPECT_GE(waitedS, 60u);
  EXPECT_LE(waitedS, 62u);
  EXPECT_TRUE(closed);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_STOP);
}

// Node 3 reports first although it is second in slaveNodes, so the deliveries may come in any
// order. Its stop state is logged but still counts as an answer, and VornErrorStatus stays 0.
TEST_F(Handshake, AStoppedSlaveIsNamedAndTheHandshakeGoesOn) {
  ScriptedPeer peer([&](int socket) {
    sendBytes(socket, delivery(3, VORN_STATE_STOP));
    sendBytes(socket, delivery(2, VORN_STATE_PAUSE));
    readBytes(socket, 41);
    sendBytes(socket, nodeTable({{1, 0}, {2, 0}, {3, 0}}));
  });
  asMaster();
  LogCapture log;
  WaitAllNodeOk(connect(peer), mLinks.get(), 0, nullptr, "");
  peer.join();
  EXPECT_TRUE(log.contains("Initialisation error on subsystem 'ss_three'. (logical node 3)"));
  EXPECT_EQ(VornErrorStatus, 0);
}

// The order is the reverse of the master's: a slave speaks first, then takes the master's status
// and the table. The script has to read the 41 bytes before it answers.
TEST_F(Handshake, ASlaveAnnouncesItselfThenFollowsTheMaster) {
  std::vector<uint8_t> announcement;
  ScriptedPeer peer([&](int socket) {
    announcement = readBytes(socket, 41);
    sendBytes(socket, delivery(1, VORN_STATE_EXECUTE));
    sendBytes(socket, nodeTable({{1, 0}, {2, 0}, {3, 0}}));
  });
  asSlave(3);
  VornStatus_Set(StatusLocal, VORN_STATUS_STATE, VORN_STATE_PAUSE);
  StatusLocal.word[4] = 0x1234;
  // Saved before the call, so that the comparison does not depend on what the handshake does to
  // StatusLocal.
  const uint32_t ownWord4 = StatusLocal.word[4];
  WaitAllNodeOk(connect(peer), mLinks.get(), 0, nullptr, "");
  peer.join();
  EXPECT_EQ(VornErrorStatus, 0);
  ASSERT_EQ(announcement.size(), 41u);
  EXPECT_EQ(at<uint16_t>(announcement, 7), 3);
  EXPECT_EQ(at<uint32_t>(announcement, 17 + 16), ownWord4);
  EXPECT_TRUE(std::all_of(announcement.begin() + 11, announcement.begin() + 17, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(RecvStatus[1].word[5], 0xA1u);
  // The slave takes over the state the master delivered: VORN_STATE_EXECUTE makes it run.
  EXPECT_EQ(VornExecState, VORN_EXEC_RUNNING);
}

// Malformed answers, each with the error it must give.
struct BadAnswer {
  const char* name;
  bool master;
  // Builds the bytes when the test runs; they are sent in one go, after the announcement if the
  // node is a slave.
  std::vector<uint8_t> (*script)();
  int error;
  const char* message;
  bool peerCloses = false;  // the control process closes right after its bytes
};

std::vector<uint8_t> wrongCodeToMaster() { return delivery(2, VORN_STATE_PAUSE, 24); }
std::vector<uint8_t> wrongLengthToMaster() { return delivery(2, VORN_STATE_PAUSE, CTRL_MSG_STATUS, 34); }
// Node 5 is not in slaveNodes, so the master has no slave to credit with this otherwise correct
// message.
std::vector<uint8_t> unknownNodeToMaster() { return delivery(5, VORN_STATE_PAUSE); }
std::vector<uint8_t> wrongCodeToSlave() { return delivery(1, VORN_STATE_PAUSE, 24); }
// The failure test runs its slave as node 2, so this delivery bears the slave's own number where
// the master's, 1, is due.
std::vector<uint8_t> otherNodeToSlave() { return delivery(2, VORN_STATE_PAUSE); }
// The table faults follow a correct delivery from node 1, without which the slave would fail
// earlier, with error 14 instead of 29.
std::vector<uint8_t> tableWithWrongLength() {
  std::vector<uint8_t> bytes = delivery(1, VORN_STATE_PAUSE);
  std::vector<uint8_t> table = nodeTable({{1, 0}, {2, 0}, {3, 0}}, CTRL_MSG_NODE_TABLE, 10);
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}
std::vector<uint8_t> tableWithWrongCode() {
  std::vector<uint8_t> bytes = delivery(1, VORN_STATE_PAUSE);
  std::vector<uint8_t> table = nodeTable({{1, 0}, {2, 0}, {3, 0}}, 27);
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}
std::vector<uint8_t> tableWithWrongCount() {
  std::vector<uint8_t> bytes = delivery(1, VORN_STATE_PAUSE);
  std::vector<uint8_t> table = nodeTable({{1, 0}, {2, 0}, {3, 0}});
  // Changes the low byte of the count from 3 to 2, while the length still covers three entries:
  // the two fields contradict each other.
  table[7] = 2;
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}
std::vector<uint8_t> tableCutShort() {
  std::vector<uint8_t> bytes = delivery(1, VORN_STATE_PAUSE);
  std::vector<uint8_t> table = nodeTable({{1, 0}, {2, 0}, {3, 0}});
  // 20 bytes are the 9 in front of the entries, the first entry and one byte of the second.
  bytes.insert(bytes.end(), table.begin(), table.begin() + 20);
  return bytes;
}

// Googletest finds this through the parameter's namespace; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const BadAnswer& answer, std::ostream* out) { *out << answer.name; }

class HandshakeFailure : public Handshake, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(HandshakeFailure, FailsWithItsErrorAndClosesTheSocket) {
  const BadAnswer& bad = GetParam();
  bool closed = false;
  ScriptedPeer peer([&](int socket) {
    if (!bad.master) readBytes(socket, 41);
    sendBytes(socket, bad.script());
    // With peerCloses the script returns at once instead of waiting for the node to close, which
    // gives the node the end of the stream in the middle of the table.
    closed = bad.peerCloses || VornTest::peerClosed(socket);
  });
  if (bad.master) {
    asMaster();
  } else {
    asSlave(2);
  }
  FakeClock clock;
  LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  WaitAllNodeOk(connect(peer), mLinks.get(), 0, nullptr, "");
  peer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(VornErrorStatus, bad.error);
  EXPECT_TRUE(log.contains(bad.message)) << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(closed);
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_STOP);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HandshakeFailure,
    ::testing::Values(BadAnswer{"WrongCodeToMaster", true, wrongCodeToMaster, 29, "Error receiving initialization data"},
                      BadAnswer{"WrongLengthToMaster", true, wrongLengthToMaster, 29, "Error receiving initialization data"},
                      BadAnswer{"UnknownNodeToMaster", true, unknownNodeToMaster, 29, "Error receiving initialization data"},
                      BadAnswer{"WrongCodeToSlave", false, wrongCodeToSlave, 14, "Error in initialization data"},
                      BadAnswer{"OtherNodeToSlave", false, otherNodeToSlave, 14, "Error in initialization data"},
                      BadAnswer{"TableWithWrongLength", false, tableWithWrongLength, 29, "Error receiving initialization data"},
                      BadAnswer{"TableWithWrongCode", false, tableWithWrongCode, 29, "Error receiving initialization data"},
                      BadAnswer{"TableWithWrongCount", false, tableWithWrongCount, 29, "Error receiving initialization data"},
                      BadAnswer{"TableCutShort", false, tableCutShort, 29, "Error receiving initialization data", true}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return std::string(info.param.name); });

// The script returns after one delivery, which closes its end while node 3 is still missing. The
// wait must then end with error 29 and not last until the timeout.
TEST_F(Handshake, AClosedControlSocketEndsTheMastersWaitAtOnce) {
  // Also when an earlier call left EINTR in errno: the closed socket sets none of its own.
  for (int leftOver : {0, EINTR}) {
    VornErrorState_Reset();
    VornStatus_Init();
    ScriptedPeer peer([&](int socket) { sendBytes(socket, delivery(2, VORN_STATE_PAUSE)); });
    asMaster();
    FakeClock clock;
    LogCapture log;
    const int socket = connect(peer);
    const auto start = std::chrono::steady_clock::now();
    // Set as the last step before the call, because connecting may itself change errno.
    errno = leftOver;
    WaitAllNodeOk(socket, mLinks.get(), 0, nullptr, "");
    peer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << leftOver;
    EXPECT_EQ(VornErrorStatus, 29) << leftOver;
    EXPECT_TRUE(log.contains("Error receiving initialization data")) << leftOver;
  }
}

// No answer is ever sent here, so only the stop request can end the wait. The state becomes stop,
// but the error status stays 0, as a stop asked for is no failure.
TEST_F(Handshake, AStopRequestEndsTheWaitWithoutAnErrorOfItsOwn) {
  for (bool master : {true, false}) {
    VornErrorState_Reset();
    VornStatus_Init();
    // The round before leaves the request set, which would end this one before its wait began.
    GBLbuf[0].store(0);
    ScriptedPeer peer([&](int socket) {
      if (!master) readBytes(socket, 41);
      std::this_thread::sleep_for(300ms);
      GBLbuf[0].store(1);
      VornTest::peerClosed(socket);
    });
    if (master) {
      asMaster();
    } else {
      asSlave(2);
    }
    const auto start = std::chrono::steady_clock::now();
    WaitAllNodeOk(connect(peer), mLinks.get(), 0, nullptr, "");
    peer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << master;
    EXPECT_EQ(VornErrorStatus, 0) << master;
    EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_STOP) << master;
  }
}

TEST_F(Handshake, AutoRunExchangesNothingAndMergesNoStrangerWords) {
  VornAutoRunMode = 1;
  asSlave(2);
  // Had the merge used this word, the slave would run, as it does after a real delivery from the
  // master; the paused state below shows that it was left out.
  VornStatus_Set(RecvStatus[1], VORN_STATUS_STATE, VORN_STATE_EXECUTE);  // stale, never received
  probeStatusUpdated = 0;
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  WaitAllNodeOk(sockets[0], mLinks.get(), 0, nullptr, "");
  EXPECT_EQ(probeStatusUpdated, 1);  // the merge ran
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_STATE), VORN_STATE_PAUSE);
  EXPECT_EQ(VornExecState, VORN_EXEC_PAUSED);
  EXPECT_EQ(VornRecvAvailLen(sockets[1]), 0);  // nothing was written, and the socket stays open
  // Sending works only while the other end is open. MSG_NOSIGNAL turns a closed end into a failed
  // expectation instead of a SIGPIPE that kills the process.
  EXPECT_EQ(::send(sockets[1], "x", 1, MSG_NOSIGNAL), 1);
  close(sockets[0]);
  close(sockets[1]);
}

}  // namespace
