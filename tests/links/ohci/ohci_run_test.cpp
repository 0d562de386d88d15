// The IEEE 1394 medium through the link layer, end to end on the simulated machine: this process
// is a subsystem on hostA (127.0.0.1), the link peers run as processes on the other hosts, and a
// control process on a thread of the test serves everybody's information exchanges. The bosses
// open and probe their cards, exchange and assign their maps, hand the cards to the subsystems
// and all meet at the barrier; then the links carry numbered records every step.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "links/commrt.h"
#include "links/commrt_media.h"
#include "links/commrt_ohci.h"
#include "links/ohci/ohci_medium_maps.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/status_words.h"
#include "rtcore/stop_request.h"
#include "os/vorn_comm.h"
#include "tests/links/link_pattern.h"
#include "tests/links/ohci/medium_fixture.h"
#include "tests/node/served_control.h"

namespace {

using namespace std::chrono_literals;
using VornTest::ChildProcess;
using VornTest::LogCapture;

bool attachedOn(const VornSim::World& world, int host) {
  for (const VornSim::SimAttach& attach : world.layout()->attach) {
    if (attach.inUse != 0 && attach.host == host) return true;
  }
  return false;
}

// Time runs 20 times faster than the system's: sleeps last a twentieth, waits end sooner.
struct FastClock {
  static constexpr uint64_t kFactor = 20;
  uint64_t start = VornClock_SystemNowNs();
  VornClockOps ops{now, sleep, this};
  FastClock() { VornClock_Set(&ops); }
  ~FastClock() { VornClock_Set(nullptr); }
  static uint64_t now(void* context) {
    auto* clock = static_cast<FastClock*>(context);
    return clock->start + (VornClock_SystemNowNs() - clock->start) * kFactor;
  }
  static void sleep(void*, uint64_t ns) { VornClock_SystemSleepNs(ns / kFactor); }
  uint64_t nowNs() const { return now(const_cast<FastClock*>(this)); }
};

// A packet that wrapped at the end of the receive buffer lands in the blocks as if it had not.
TEST(OhciPacketCopy, AWrappedPacketFillsTheBlocksAsAWholeOne) {
  const struct {
    std::vector<uint32_t> blocks;
    int32_t wrapAfter;  // -1: one piece
  } cases[] = {{{4, 12}, 6}, {{4, 12}, 4}, {{4, 12}, -1}, {{4, 8}, 5}, {{1, 1, 14}, 1}, {{16}, 16}, {{3, 5, 8}, 15}};
  for (const auto& c : cases) {
    uint32_t total = 0;
    for (uint32_t length : c.blocks) total += length;
    std::vector<uint8_t> packet(total);
    for (uint32_t i = 0; i < total; ++i) packet[i] = static_cast<uint8_t>(0x40 + i);
    // The two pieces apart in memory, each with nothing readable beyond it.
    const uint32_t first = c.wrapAfter < 0 ? total : static_cast<uint32_t>(c.wrapAfter);
    std::vector<uint8_t> piece1(packet.begin(), packet.begin() + first);
    std::vector<uint8_t> piece2(packet.begin() + first, packet.end());
    std::vector<uint8_t> out(total, 0);
    CommRtBlkList* blocks = CommRtBlkList_New(static_cast<uint16_t>(c.blocks.size()));
    uint32_t at = 0;
    for (size_t b = 0; b < c.blocks.size(); ++b) {
      blocks->block[b] = {out.data() + at, c.blocks[b]};
      at += c.blocks[b];
    }
    blocks->total = total;
    OhciCopyPacketToBlocks(blocks, piece1.data(), static_cast<int32_t>(piece1.size()),
                           c.wrapAfter < 0 ? nullptr : piece2.data());
    EXPECT_EQ(out, packet) << "wrap after " << c.wrapAfter << " of " << ::testing::PrintToString(c.blocks);
    std::free(blocks);
  }
}

class OhciRun : public OhciHostsTest {
 protected:
  void SetUp() override {
    OhciHostsTest::SetUp();
    VornClock_Set(nullptr);  // the peers wait in real time: so do the passes of this process
    VornAutoRunMode = 0;
    VornExecState = VORN_EXEC_PAUSED;  // every call transfers
    VornInstanceId = std::stoul(mInstance);
    global_print_level = VORN_LEVEL_DEBUG_ALL;
    GBLbuf[0] = 0;
    VornActualStep_Point(&mStep);
  }
  void TearDown() override {
    VornErrorState_Reset();
    CommRt_Reset();
    if (tmpCtrlSock > 0) VornTerminateReceive(tmpCtrlSock);
    tmpCtrlSock = 0;
    VornLogicalNode = 0;
    VornMaster = 0;
    VornErrorStatus = 0;
    GBLbuf[0] = 0;
    mPeers.clear();
    OhciHostsTest::TearDown();
  }

  // A link peer process: node on host, echoing its records to peer.
  ChildProcess& linkPeer(const std::string& host, int node, int peer, long steps, const std::string& control,
                         std::map<std::string, std::string> environment = {}) {
    environment.emplace("LINK_CONTROL", control);
    environment.emplace("LINK_MEDIUM", "6");
    environment.emplace("LINK_INSTANCE", mInstance);
    environment.emplace("VORN_SIM_WORLD", mWorldName);
    environment.emplace("VORN_SIM_HOST", host);
    environment.emplace("REDHAWK_CORVANE_ROOT", mRoot.path());
    environment.emplace("PRINT_LOG_LEVEL", "DEBUG_ALL");
    mPeers.push_back(std::make_unique<ChildProcess>(
        std::vector<std::string>{VORN_TEST_LINK_PEER, std::to_string(node), std::to_string(peer), std::to_string(steps)},
        environment));
    return *mPeers.back();
  }

  // This process as node (the master when asked) with a send and a receive link of bytes to peer,
  // set up through the layer.
  int start(int node, bool master, int peer, uint32_t bytes, const std::string& control) {
    VornLogicalNode = node;
    VornMaster = master ? 1 : 0;
    mOut.assign(bytes, 0);
    mIn.assign(bytes, 0);
    mSend = {};
    mRecv = {};
    CommRtBlkList* blocks = CommRtBlkList_New(1);
    blocks->block[0] = {mOut.data(), bytes};
    blocks->total = bytes;
    EXPECT_EQ(CommRtSendInit(&mSend, peer, blocks), 0);
    blocks->block[0] = {mIn.data(), bytes};
    EXPECT_EQ(CommRtRecvInit(&mRecv, peer, blocks), 0);
    std::free(blocks);
    tmpCtrlSock = VornInitializeSend(control.c_str(), 5);
    EXPECT_GT(tmpCtrlSock, 0);
    uint16_t port = 0;
    return CommRtInit(COMMRT_MEDIUM_OHCI, &port);
  }

  // Steps first..last: the record out, the peer's echo back; the number of bad steps.
  int exchange(uint32_t first, uint32_t last, int peer) {
    int bad = 0;
    for (uint32_t step = first; step <= last && bad <= 3; ++step) {
      LinkPattern_Fill(mOut.data(), static_cast<uint32_t>(mOut.size()), step, VornLogicalNode);
      const int sent = CommRtSend(&mSend);
      const int received = sent == 0 ? CommRtRecv(&mRecv) : -1;
      if (sent != 0 || received != 0 || !LinkPattern_Check(mIn.data(), static_cast<uint32_t>(mIn.size()), step, peer)) {
        ADD_FAILURE() << "step " << step << ": send " << sent << ", receive " << received;
        ++bad;
      }
    }
    return bad;
  }

  double mStep = 0;  // the run's step count during the start-up
  std::vector<uint8_t> mOut, mIn;
  CommRtLink mSend{}, mRecv{};
};

TEST_F(OhciRun, TwoHostsStartTogetherAndCarryTenThousandStepsBothWays) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  VornSim::OhciCardState* cardA = card("hostA", 0xA0);
  card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  VornTest::ServedControl control({1, 2});
  constexpr long kSteps = 10000;
  ChildProcess& peer = linkPeer("hostB", 2, 1, kSteps, control.address());
  LogCapture log;
  ASSERT_EQ(start(1, true, 2, 24, control.address()), 0) << ::testing::PrintToString(log.texts()) << peer.output();
  ASSERT_TRUE(peer.waitForOutput("peer ready", 30s)) << peer.output() << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.contains("CommRtInitOhci: BossOfOhci"));
  EXPECT_TRUE(log.contains("CommRtInitOhci: returning GUID 0x0050f200000000a0 for card # 0"));
  EXPECT_TRUE(log.contains("SendAllLocalMaps done"));
  EXPECT_TRUE(log.contains("CommRtInitOhci: OpenOneOhciCard done for card # 0"));
  EXPECT_TRUE(log.contains("CommRtSendPrepOhci: (card 0) using broadcast to send to logical node 2"));
  EXPECT_NE(peer.output().find("ExchangeLocalMap: received notification that all Local Maps are done"), std::string::npos)
      << peer.output();
  EXPECT_EQ(OhciInitDone, 1);
  EXPECT_EQ(exchange(1, kSteps, 2), 0);
  EXPECT_EQ(peer.wait(60s), 0) << peer.output();

  // A second set-up after a complete one changes nothing.
  const OhciCards before = ohciCards;
  const uint8_t* guids = pGuidList;
  void* information = nullptr;
  CommRtExtraInitFn extra = nullptr;
  EXPECT_EQ(CommRtInitOhci(pSendLists[COMMRT_MEDIUM_OHCI], pRecvLists[COMMRT_MEDIUM_OHCI], &information, &extra), 0);
  EXPECT_EQ(std::memcmp(&before, &ohciCards, sizeof before), 0);
  EXPECT_EQ(pGuidList, guids);
  EXPECT_EQ(information, nullptr);

  CommRtClose();
  EXPECT_EQ(OhciInitDone, 0);
  EXPECT_EQ(pGuidList, nullptr);
  for (const OhciCardSlot& slot : ohciCards.slots) EXPECT_EQ(slot.open, 0);
  EXPECT_FALSE(attachedOn(*mWorld, mHosts.at("hostA"))) << "a card of this process stayed open";
  EXPECT_FALSE(attachedOn(*mWorld, mHosts.at("hostB"))) << "a card of the peer stayed open";
  EXPECT_GE(cardA->interrupts, 1u);
  control.stop();
  for (const VornLauncher::Subsystem& subsystem : control.server().subsystems()) {
    EXPECT_EQ(subsystem.exchanges, 3) << "two gathering exchanges (the second is the barrier) and the closing one, node "
                                      << subsystem.node;
  }
}

struct BusCase {
  const char* name;
  bool thirdHost;
  const char* noBroadcast;
  bool broadcast;
};
void PrintTo(const BusCase& c, std::ostream* out) { *out << c.name; }

class OhciSendTarget : public OhciRun, public ::testing::WithParamInterface<BusCase> {};

// On a bus of two nodes the send broadcasts unless OHCI_NO_BROADCAST is on; on a bigger bus it
// writes to the peer's card, found by its GUID.
TEST_P(OhciSendTarget, WritesByBroadcastOnlyOnATwoNodeBus) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  if (GetParam().noBroadcast != nullptr) mEnv.set("OHCI_NO_BROADCAST", GetParam().noBroadcast);
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  std::unique_ptr<ChildProcess> third;
  if (GetParam().thirdHost) {
    card("hostC", 0xC0);
    ASSERT_GE(cable("hostB", 0, 1, "hostC", 0, 0), 0);
    third = startPeer("hostC", {"open", "0", "serve", "30"});
    ASSERT_TRUE(third->waitForOutput("opened 0", 30s)) << third->output();
  }
  VornTest::ServedControl control({1, 2});
  ChildProcess& peer = linkPeer("hostB", 2, 1, 50, control.address(),
                                GetParam().noBroadcast != nullptr
                                    ? std::map<std::string, std::string>{{"OHCI_NO_BROADCAST", GetParam().noBroadcast}}
                                    : std::map<std::string, std::string>{});
  LogCapture log;
  ASSERT_EQ(start(1, true, 2, 24, control.address()), 0) << ::testing::PrintToString(log.texts()) << peer.output();
  ASSERT_EQ(OhciMedium::pSends.count, 1);
  const OhciRemoteCard* target = OhciMedium::pSends.links[0].target;
  EXPECT_EQ(log.contains("CommRtSendPrepOhci: (card 0) using broadcast to send to logical node 2"), GetParam().broadcast);
  if (GetParam().broadcast) {
    EXPECT_EQ(target, nullptr);
  } else {
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->guidLo, 0xB0u);
  }
  EXPECT_EQ(exchange(1, 50, 2), 0);
  EXPECT_EQ(peer.wait(30s), 0) << peer.output();
}

INSTANTIATE_TEST_SUITE_P(Buses, OhciSendTarget,
                         ::testing::Values(BusCase{"TwoNodes", false, nullptr, true},
                                           BusCase{"TwoNodesNoBroadcastOn", false, "On", false},
                                           BusCase{"ThreeNodes", true, nullptr, false}),
                         [](const ::testing::TestParamInfo<BusCase>& info) { return std::string(info.param.name); });

// Two subsystems per host over two cables: the bosses (1 and 3) hold all cards during the
// exchange, then every subsystem opens only the card its own connection was given, and no card
// is ever open in two processes.
TEST_F(OhciRun, EachSubsystemOpensOnlyItsAssignedCard) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA 3 hostB 4 hostB");
  card("hostA", 0xA0);
  card("hostA", 0xA1);
  card("hostB", 0xB0);
  card("hostB", 0xB1);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  ASSERT_GE(cable("hostA", 1, 0, "hostB", 1, 0), 0);
  VornTest::ServedControl control({1, 2, 3, 4});
  const std::map<std::string, std::string> idle = {{"LINK_ROLE", "idle"}, {"LINK_IDLE_MS", "300"}};
  ChildProcess& second = linkPeer("hostA", 2, 4, 0, control.address(), idle);
  ChildProcess& third = linkPeer("hostB", 3, 1, 20, control.address());
  ChildProcess& fourth = linkPeer("hostB", 4, 2, 0, control.address(), idle);
  LogCapture log;
  ASSERT_EQ(start(1, true, 3, 24, control.address()), 0) << ::testing::PrintToString(log.texts()) << second.output();
  EXPECT_EQ(exchange(1, 20, 3), 0);
  for (ChildProcess* peer : {&second, &third, &fourth}) EXPECT_EQ(peer->wait(30s), 0) << peer->output();
  // Node 1's connection and node 2's went to different cables.
  const bool first0 = log.contains("CommRtInitOhci: OpenOneOhciCard done for card # 0");
  const bool first1 = log.contains("CommRtInitOhci: OpenOneOhciCard done for card # 1");
  EXPECT_NE(first0, first1) << ::testing::PrintToString(log.texts());
  const std::string mine = std::string("OpenOneOhciCard done for card # ") + (first0 ? "0" : "1");
  const std::string theirs = std::string("OpenOneOhciCard done for card # ") + (first0 ? "1" : "0");
  EXPECT_NE(second.output().find(theirs), std::string::npos) << second.output();
  EXPECT_EQ(second.output().find(mine), std::string::npos) << second.output();
  EXPECT_NE(third.output().find("OpenOneOhciCard done for card #"), std::string::npos) << third.output();
  EXPECT_EQ(occurrences(second.output(), "OpenOneOhciCard done"), 1u) << second.output();
  EXPECT_EQ(occurrences(fourth.output(), "OpenOneOhciCard done"), 1u) << fourth.output();
  for (const char* host : {"hostA", "hostB"}) EXPECT_EQ(mWorld->host(mHosts.at(host))->attachesBusy, 0) << host;
}

// A receive block of the cards' transfer size (2048 bytes by default) is accepted, one byte more
// fails the start-up.
TEST_F(OhciRun, AReceiveBlockAboveTheTransferSizeFailsTheStartUp) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  for (uint32_t bytes : {2048u, 2049u}) {
    SCOPED_TRACE(bytes);
    CommRt_Reset();
    VornErrorStatus = 0;
    VornTest::ServedControl control({1, 2});
    ChildProcess& peer =
        linkPeer("hostB", 2, 1, 3, control.address(), {{"LINK_BYTES", std::to_string(bytes)}});
    LogCapture log;
    const int result = start(1, true, 2, bytes, control.address());
    if (bytes == 2048) {
      ASSERT_EQ(result, 0) << ::testing::PrintToString(log.texts());
      EXPECT_EQ(exchange(1, 3, 2), 0);
      EXPECT_EQ(peer.wait(30s), 0) << peer.output();
    } else {
      EXPECT_EQ(result, 5);
      EXPECT_TRUE(log.contains(
          "CommRtInitOhci: data size (2049) from logical node 2 is bigger than OHCI card's max transfer size (2048)"))
          << ::testing::PrintToString(log.texts());
      EXPECT_EQ(VornErrorStatus, 2);
      EXPECT_EQ(peer.wait(30s), 3) << peer.output();
    }
    CommRtClose();
    VornTerminateReceive(tmpCtrlSock);
    tmpCtrlSock = 0;
    mPeers.clear();
  }
  EXPECT_FALSE(attachedOn(*mWorld, mHosts.at("hostA")));
}

// A packet of another length than the link's is refused without a copy; a receive that waits
// for a silent peer with interrupts on ends as soon as the run is stopped.
TEST_F(OhciRun, AReceiveRefusesAPacketOfAnotherLengthAndEndsOnTheStopFlag) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB");
  VornSim::OhciCardState* own = card("hostA", 0xA0);
  VornSim::OhciCardState* peerCard = card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  VornTest::ServedControl control({1, 2});
  ChildProcess& peer = linkPeer("hostB", 2, 1, 0, control.address(), {{"LINK_ROLE", "idle"}, {"LINK_IDLE_MS", "20000"}});
  LogCapture log;
  ASSERT_EQ(start(1, true, 2, 24, control.address()), 0) << ::testing::PrintToString(log.texts());
  const uint32_t source = peerCard->regs[OHCI_NODE_ID / 4] & 0x3F;
  std::vector<uint8_t> record(24);
  LinkPattern_Fill(record.data(), 24, 7, 2);
  ASSERT_TRUE(VornSim::injectBlockWrite(*mWorld, own, source, record.data(), 20));
  EXPECT_EQ(CommRtRecv(&mRecv), 22);
  EXPECT_TRUE(log.contains("CommRtRecvOhci: packet of 20 bytes from logical node 2, expected 24"))
      << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(std::all_of(mIn.begin(), mIn.end(), [](uint8_t byte) { return byte == 0; })) << "copied anyway";
  ASSERT_TRUE(VornSim::injectBlockWrite(*mWorld, own, source, record.data(), 24));
  EXPECT_EQ(CommRtRecv(&mRecv), 0);
  EXPECT_TRUE(LinkPattern_Check(mIn.data(), 24, 7, 2));

  auto receive = std::async(std::launch::async, [this] { return CommRtRecv(&mRecv); });
  ASSERT_EQ(receive.wait_for(300ms), std::future_status::timeout) << "the receive did not wait";
  GBLbuf[0] = 1;
  ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(receive.get(), 22);
  EXPECT_TRUE(log.contains("CommRtRecvOhci: Error from OhciWaitRecvReqAvail (4)")) << ::testing::PrintToString(log.texts());
  peer.kill();
}

// The boss of this host fails its exchange and never sets this subsystem's record ready: after
// five times the time limit (on a fast clock) the start-up fails.
TEST_F(OhciRun, ANonBossWhoseBossFailsWaitsFiveTimesTheLimitInVain) {
  mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA 3 hostB");
  card("hostA", 0xA0);
  card("hostB", 0xB0);
  ASSERT_GE(cable("hostA", 0, 0, "hostB", 0, 0), 0);
  VornTest::ServedControl control({1, 2, 3});
  // Node 1 is not the master: it waits for a master on its own host.
  ChildProcess& boss = linkPeer("hostA", 1, 3, 0, control.address());
  ChildProcess& other = linkPeer("hostB", 3, 2, 0, control.address());
  const std::string map = "/dev/shm/OHCI_LOCAL_MAP_" + mInstance + "_hostA";
  for (int i = 0; i < 3000 && access(map.c_str(), F_OK) != 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(access(map.c_str(), F_OK), 0) << boss.output();
  FastClock clock;
  const uint64_t before = clock.nowNs();
  LogCapture log;
  auto started = std::async(std::launch::async, [&] { return start(2, false, 3, 24, control.address()); });
  for (int i = 0; i < 6000 && !log.contains("Waiting in vain"); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(log.contains("Waiting in vain for local subsystem's OHCI connection information"))
      << ::testing::PrintToString(log.texts());
  EXPECT_GE(clock.nowNs() - before, 5 * 15000 * 1000000ull);
  // The boss still looks for a master on its own host, the other host's boss for the master.
  EXPECT_NE(boss.output().find("ExchangeLocalMap: search paquet in progress"), std::string::npos) << boss.output();
  boss.kill();
  other.kill();
  ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(started.get(), 5);
  // Set after the message is logged: read once the start-up has returned.
  EXPECT_EQ(VornErrorStatus, 32);
  CommRtClose();
  shm_unlink(map.substr(std::strlen("/dev/shm")).c_str());  // the killed boss's
}

}  // namespace
