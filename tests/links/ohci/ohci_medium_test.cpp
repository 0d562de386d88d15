/*
 * Runs the medium layer's card opening, probe, GUID lookup and link publishing against simulated
 * cards and a node map taken from environment variables. The first fixture gives each test a
 * zeroed ohciCards table, which OpenAllOhciCards fills and ProbeOhciCards then works on, so the
 * open has to come first. The second fixture adds no cards: there a boss node creates a shared
 * memory map and the other nodes of its host write their links into it. Since these functions work
 * on globals, both fixtures reset or restore them around each test.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "links/ohci/ohci_medium_maps.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "runtime/signals.h"
#include "tests/runtime/scoped_env.h"
#include "tests/links/ohci/medium_fixture.h"


// This process is node 1 on host A (127.0.0.1); node 2 runs on host B (127.0.0.2).
class OhciMediumTest : public OhciOpenTest {
 protected:
  void SetUp() override {
    OhciOpenTest::SetUp();
    mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostB 3 hostC");
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2 hostC 127.0.0.3");
    mEnv.unset("OHCI_SPEED");
    mEnv.unset("OHCI_IP_USES_CARD_NUMBER");
    mNode = VornLogicalNode;
    VornLogicalNode = 1;
    // ohciCards is a global that outlives a test, so counts, open flags and handles of an earlier
    // one would otherwise show up in the next.
    std::memset(static_cast<void*>(&ohciCards), 0, sizeof ohciCards);
    ohciInternalError = 0;
    maxTime = 2000;
    VornErrorState_Reset();
  }
  // The table is only zeroed here, its handles are not closed: the base TearDown finds them
  // through OhciCardDevice and closes what a test left open. pGuidList goes back to null because a
  // test may have pointed it at a local vector that no longer exists.
  void TearDown() override {
    VornLogicalNode = mNode;
    std::memset(static_cast<void*>(&ohciCards), 0, sizeof ohciCards);
    pGuidList = nullptr;
    pGuidListSize = 0;
    VornErrorState_Reset();
    OhciOpenTest::TearDown();
  }
  int mNode = 0;
};

TEST_F(OhciMediumTest, TheBossOpensEveryCardOrTheOneItsHostIsGiven) {
  addCard(1);
  addCard(2);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  mEnv.set("OHCI_SPEED", "100");
  EXPECT_EQ(OpenAllOhciCards(), 0);
  EXPECT_TRUE(log.contains("Ohci desired speed = 100Mb"));
  EXPECT_EQ(ohciCards.map.count, 2);
  EXPECT_EQ(ohciCards.slots[0].open, 1);
  EXPECT_EQ(ohciCards.slots[1].open, 1);
  // OhciOpen answers 0 for a card that is already open, so the first run's handles are closed
  // before the second run. Zeroing the table then makes slot 0's open flag of 0 below a result of
  // the second run and not a leftover.
  for (OhciCardSlot& slot : ohciCards.slots) {
    if (slot.handle != nullptr) OhciClose(slot.handle);
  }
  std::memset(static_cast<void*>(&ohciCards), 0, sizeof ohciCards);

  log.clear();
  // The trailing letter makes the speed unusable: the run still returns 0 but reports no desired
  // speed. The other variable pairs host A's address with card 1, so card 0 stays closed while
  // map.count still gives both cards found.
  mEnv.set("OHCI_SPEED", "200x");
  mEnv.set("OHCI_IP_USES_CARD_NUMBER", "127.0.0.1 1");
  EXPECT_EQ(OpenAllOhciCards(), 0);
  EXPECT_FALSE(log.contains("Ohci desired speed"));
  EXPECT_TRUE(log.contains("CommRtInitOhci: card # 1 specified by env var OHCI_IP_USES_CARD_NUMBER"));
  EXPECT_EQ(ohciCards.map.count, 2);
  EXPECT_EQ(ohciCards.slots[0].open, 0);
  EXPECT_EQ(ohciCards.slots[1].open, 1);
  EXPECT_EQ(ohciCards.slots[1].handle->reservedFor, 1u);
}

TEST_F(OhciMediumTest, ReservedCardsAreSkippedAndNoCardIsAnError) {
  VornTest::LogCapture log;
  EXPECT_EQ(OpenAllOhciCards(), 22);
  EXPECT_TRUE(log.contains("No OHCI card found"));
  EXPECT_EQ(VornErrorStatus, 32);

  addCard(1);
  OhciHandle other = nullptr;
  ASSERT_EQ(OhciOpen(0, &other), 1);
  // The card is reserved under 2 while this process is node 1, so it is passed over. Unlike the
  // empty bus above, having nothing left to open still returns 0.
  OhciReserveCard(other, 2);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  EXPECT_EQ(OpenAllOhciCards(), 0);
  EXPECT_TRUE(log.contains("OpenAllOhciCards: card # 0 already reserved, ignoring"));
  EXPECT_EQ(ohciCards.slots[0].open, 0);
  OhciClose(other);
}

TEST_F(OhciMediumTest, TheProbeListsTheCardsThatSubsystemsPublished) {
  addCard(0xA0);
  addCard(0xB1);  // stands for host B's card: it is node 2's in the list
  addCard(0xC2);  // on the bus, but nobody's
  ASSERT_EQ(OpenAllOhciCards(), 0);
  // The cables chain the three cards, 0 to 1 and 1 to 2, so they share one bus and the probe from
  // card 0 can meet both others.
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0), 0);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 1, 1, mHost, 2, 0), 0);
  const std::vector<uint8_t> list =
      guidList({{1, {{0x0050F200, 0xA0}}}, {2, {{0x0050F200, 0xB1}}}, {3, {}}});
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  ASSERT_EQ(ProbeOhciCards(list.data(), static_cast<uint32_t>(list.size())), 0);
  // Three cards are on the bus but two entries result, as C2 matches nothing in the list. The
  // local card comes first in its own record, followed by node 2's.
  const OhciCardRec& record = ohciCards.map.cards[0];
  ASSERT_EQ(record.remoteCount, 2);
  EXPECT_EQ(uint32_t{record.entries[0].guidLo}, 0xA0u);
  EXPECT_EQ(uint32_t{record.entries[0].ipAddress}, GetBinIpAddrFromLogNode(1));
  EXPECT_EQ(uint32_t{record.entries[1].guidLo}, 0xB1u);
  EXPECT_EQ(uint32_t{record.entries[1].ipAddress}, GetBinIpAddrFromLogNode(2));
  EXPECT_EQ(record.entries[1].cardNumber, 0);
  EXPECT_TRUE(log.contains("ProbeOhciCards: local card # 0  has GUID 0x0050f200000000a0"));
  EXPECT_TRUE(log.contains("ProbeOhciCards: local card # 0  connected to IP 127.0.0.2,  card # 0, GUID 0x0050f200000000b1"));

  // A bus that never resets again: the probe runs out of time.
  for (OhciCardSlot& slot : ohciCards.slots) {
    if (slot.handle != nullptr) slot.handle->probed = 0;
  }
  // The list is the one that worked before. With probed cleared and no new reset the call gives up
  // with 11, and it also leaves its mark in VornErrorStatus and ohciInternalError.
  EXPECT_EQ(ProbeOhciCards(list.data(), static_cast<uint32_t>(list.size())), 11);
  EXPECT_TRUE(log.contains("ProbeOhciCards: error from OhciProbeAllConnectedCards"));
  EXPECT_EQ(VornErrorStatus, 31);
  EXPECT_EQ(ohciInternalError, 1);
  for (OhciCardSlot& slot : ohciCards.slots) {
    if (slot.handle != nullptr) OhciClose(slot.handle);
  }
}

TEST_F(OhciMediumTest, RemoteGuidsComeFromTheCollectedList) {
  std::vector<uint8_t> list = guidList({{1, {}}, {2, {{0x11, 0x22}, {0x33, 0x44}}}});
  pGuidList = list.data();
  pGuidListSize = static_cast<uint32_t>(list.size());
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  uint32_t guid[2] = {9, 9};
  // Cards count from 0 within a node's record: card 1 of node 2 is the second pair, with the high
  // word 0x33 in guid[0] and the low word 0x44 in guid[1].
  EXPECT_EQ(GetRemoteGuid(2, 1, guid), 0);
  EXPECT_EQ(guid[0], 0x33u);
  EXPECT_EQ(guid[1], 0x44u);
  EXPECT_TRUE(log.contains("GetRemoteGuid: found IP 127.0.0.2, has 2 cards, card # 1 has GUID 0x0000003300000044"));
  // Node 2 has cards 0 and 1, so 2 is one past the end. A failed lookup also zeroes the output,
  // which held 0x33 and 0x44 from the call before.
  EXPECT_EQ(GetRemoteGuid(2, 2, guid), 22);
  EXPECT_EQ(guid[0] | guid[1], 0u);
  EXPECT_EQ(GetRemoteGuid(3, 0, guid), 22);
  EXPECT_TRUE(log.contains("GetRemoteGuid: not found"));
  // A record that claims more bytes than the list holds ends the walk.
  list[2] = 200;
  // In the intact list this card was present as 0x11, 0x22, so the 22 comes from the damaged
  // length alone.
  EXPECT_EQ(GetRemoteGuid(2, 0, guid), 22);
}

// Host A runs nodes 1, 2 and 4; nodes 5 and 6 run on host B.
class OhciPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mEnv.set("nODE_mAP_lOG_nAME", "1 hostA 2 hostA 4 hostA 5 hostB 6 hostB");
    mEnv.set("nODE_mAP_nAME_iPaDDR", "hostA 127.0.0.1 hostB 127.0.0.2");
    mNode = VornLogicalNode;
    mInstance = VornInstanceId;
    // Taking the id from the pid keeps test processes that run side by side apart: pid 23456 gives
    // 40000 + 3456 = 43456. It is set before the fork, so the child works under the same id as its
    // parent.
    VornInstanceId = 40000 + static_cast<unsigned long>(getpid() % 20000);
    maxTime = 400;
    GBLbuf[0] = 0;
  }
  void TearDown() override {
    // Both tables may point at arrays of the finished test body, so they are emptied before
    // anything can follow them.
    OhciMedium::pSends = {0, nullptr};
    OhciMedium::pRecvs = {0, nullptr};
    if (pOhciLocalMap != nullptr) VornCloseMemoryEx(ohciLocalMapShmName, pOhciLocalMap, ohciLocalMapSize, 1);
    pOhciLocalMap = nullptr;
    VornLogicalNode = mNode;
    VornInstanceId = mInstance;
    GBLbuf[0] = 0;
  }
  ScopedEnv mEnv;
  int mNode = 0;
  unsigned long mInstance = 0;
};

TEST_F(OhciPublishTest, TheBossCreatesTheMapAndEachSubsystemPublishesItsLinks) {
  OhciLinkRec sends[1] = {};
  OhciLinkRec recvs[2] = {};
  sends[0].peer = 5;
  recvs[0].peer = 5;
  recvs[1].peer = 6;
  // Node 2 starts before its boss: a process of its own that waits for the map.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VornClock_Set(nullptr);
    VornLogicalNode = 2;
    maxTime = 5000;
    // The links are set only in the child's copy of the globals; the parent's tables stay empty.
    // _exit then hands the result back as the exit status without running the test framework's
    // shutdown a second time.
    OhciMedium::pSends = {1, sends};
    OhciMedium::pRecvs = {2, recvs};
    _exit(PublishOhciLinks());
  }
  usleep(100000);
  VornLogicalNode = 1;
  ASSERT_EQ(PublishOhciLinks(), 0);
  // That is 1936 bytes. The environment maps five nodes, although only the three on host A are
  // counted below.
  EXPECT_EQ(ohciLocalMapSize, 387u * 5 + 1);
  int status = -1;
  // The child fills its record while the parent runs on, so the record is read only after the
  // child has exited.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(OhciSubsysCount(pOhciLocalMap), 3);
  const OhciSubsysRec* node2 = OhciSubsysAt(pOhciLocalMap, 1);
  EXPECT_EQ(node2->node, 2);
  EXPECT_EQ(node2->flags & 1, 1);
  ASSERT_EQ(node2->connCount, 2);
  EXPECT_EQ(node2->conns[0].peer, 5);
  // Peer 5 is in both the send and the receive table and becomes one connection with flags 1 + 2 =
  // 3; peer 6 is only received from and gets 2.
  EXPECT_EQ(node2->conns[0].flags, 3);
  EXPECT_EQ(node2->conns[1].peer, 6);
  EXPECT_EQ(node2->conns[1].flags, 2);
  // Node 4 never ran here, yet it has a record: the entries follow the node map's list for this
  // host, and bit 0 of flags tells who has published.
  EXPECT_EQ(OhciSubsysAt(pOhciLocalMap, 2)->node, 4);
  EXPECT_EQ(OhciSubsysAt(pOhciLocalMap, 0)->flags & 1, 1);  // the boss published its (empty) links
}

TEST_F(OhciPublishTest, ASubsystemWhoseBossNeverComesGivesUp) {
  VornLogicalNode = 2;
  VornTest::LogCapture log;
  EXPECT_EQ(PublishOhciLinks(), 12);
  EXPECT_TRUE(log.contains(std::string("CommRtInitOhci: Cannot open shared memory ") + ohciLocalMapShmName));
  log.clear();
  GBLbuf[0] = 1;
  // With so long a limit, a wait that ignored GBLbuf[0] would visibly hang the test.
  maxTime = 600000;
  EXPECT_EQ(PublishOhciLinks(), 12);  // at once: the run is stopping
  EXPECT_TRUE(log.contains("Cannot open shared memory"));

  // More than 64 connections do not fit the record.
  GBLbuf[0] = 0;
  VornLogicalNode = 1;
  // The peers run from 5 to 69, all different, so none of them merge and the count is one over the
  // limit.
  std::vector<OhciLinkRec> many(65);
  for (int i = 0; i < 65; ++i) many[static_cast<size_t>(i)].peer = 5 + i;
  OhciMedium::pSends = {65, many.data()};
  EXPECT_EQ(PublishOhciLinks(), 22);
}
