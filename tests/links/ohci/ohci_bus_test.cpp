/*
 * Checks how the driver behaves on a simulated FireWire bus: port speeds, bus resets, self-ID
 * handling, reads from other nodes, and compare-swap and gap count requests. Cards are added to a
 * simulated world, opened and then cabled; a bus reset follows, and OhciHandleBusReset turns the
 * self-ID packets into node numbers, reads the ROMs of the peers and fills remoteCards and
 * nodeTable. The later tests put peers into separate processes and compare their printed tables
 * with the local one. Handling has to come after the latest reset, because node numbers are
 * assigned anew by it.
 */
#include <arpa/inet.h>

#include <chrono>
#include <regex>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_dma.h"
#include "rtcore/print.h"
#include "tests/links/ohci/ohci_card_fixture.h"
#include "tests/links/ohci/ohci_open_fixture.h"

using namespace std::chrono_literals;

// Gives the port tests a known start: no speed override from the environment, and debug printing
// switched on. The print level is a global, so it is saved here and put back afterwards.
class OhciPortsTest : public SimCardTest {
 protected:
  void SetUp() override {
    SimCardTest::SetUp();
    // A value inherited from the shell could otherwise influence the transmit speed under test.
    mEnv.unset("OHCI_TX_SPEED_CODE");
    mLevel = global_print_level;
    global_print_level = VORN_LEVEL_DEBUG_ALL;
  }
  void TearDown() override {
    global_print_level = mLevel;
    SimCardTest::TearDown();
  }
  int mLevel = VORN_LEVEL_ALWAYS;
};

// Port 1 has a peer at 400 Mb and port 3 one at 100 Mb, so the minimum gives speed 100 and speed
// code 0. The port below the 400 passed in is logged as a warning, the other one as information.
TEST_F(OhciPortsTest, LowestPeerSpeedOfTheConnectedPortsIsTheTransmitSpeed) {
  mSim->phyPortStatus[1] = 0x04;
  mSim->phyPortSpeed[1] = 2 << 5;
  mSim->phyPortStatus[3] = 0x04;
  mSim->phyPortSpeed[3] = 0;
  VornTest::LogCapture log;
  unsigned long speed = 0;
  uint32_t ports = 0;
  EXPECT_EQ(OhciCheckCardPorts(&mCard, 400, &speed, &ports), 0);
  EXPECT_EQ(speed, 100u);
  EXPECT_EQ(ports, 2u);
  EXPECT_EQ(mCard.txSpeedCode, 0);
  EXPECT_EQ(mCard.connectedPorts, 2u);
  bool warned = false, informed = false;
  for (const auto& entry : log.entries()) {
    warned = warned || (entry.kind == VornPlatform::LogKind::Warning &&
                        entry.text.find("Ohci port # 3, card # 0: Peer_Speed = 100 Mb") != std::string::npos);
    informed = informed || (entry.kind == VornPlatform::LogKind::Info &&
                            entry.text.find("Ohci port # 1, card # 0: Peer_Speed = 400 Mb") != std::string::npos);
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(informed);

  // The override may lower the speed but not raise it: code 2 is above the detected code 0 and is
  // ignored with a message.
  mEnv.set("OHCI_TX_SPEED_CODE", "2");
  EXPECT_EQ(OhciCheckCardPorts(&mCard, 400, &speed, &ports), 0);
  EXPECT_TRUE(log.contains("OhciCheckCardPorts: (card # 0) not using specified speed code (2) because it is higher "
                           "than the detected speed code (0)"));
  EXPECT_EQ(mCard.txSpeedCode, 0);

  mSim->phyPortStatus[1] = 0;
  mSim->phyPortStatus[3] = 0;
  EXPECT_EQ(OhciCheckCardPorts(&mCard, 400, &speed, &ports), 0);
  // With no connected port the speed comes back as this huge number, and the call still returns 0.
  // The port count must be looked at before the speed is used.
  EXPECT_EQ(speed, 99999999u);
  EXPECT_EQ(ports, 0u);
  // Success is 0 in this function, unlike OhciBusReset, where 0 means failure.
  EXPECT_EQ(OhciCheckCardPorts(nullptr, 400, &speed, &ports), 22);
}

TEST_F(OhciPortsTest, BusResetFlagsChooseTheResetAndContradictionsFail) {
  VornTest::LogCapture log;
  VornSim::clearRegisterLog(mSim);
  EXPECT_EQ(OhciBusReset(&mCard, 0, 0x04 | 0x08), 1);
  std::vector<VornSim::RegisterEvent> writes = VornSim::registerWrites(mSim);
  ASSERT_FALSE(writes.empty());
  // This is a PHY write of 0x43 to register 5: 0x4000 requests the write, 0x0500 carries the
  // register number and 0x43 is the data.
  EXPECT_EQ(writes.front().value, 0x4543u);
  EXPECT_TRUE(log.contains("OhciBusReset: (card #0) BusReset triggered"));
  // 0x10 and 0x08 exclude each other. Each is accepted in another call of this test, so the
  // refusal comes from the combination.
  EXPECT_EQ(OhciBusReset(&mCard, 0, 0x10 | 0x08), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_BUS_RESET_FLAGS);
  EXPECT_EQ(OhciBusReset(nullptr, 0, 0x10), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_BUS_RESET_CARD);
  EXPECT_EQ(OhciBusReset(&mCard, 0, 0x10), 1);
  // The low six bits of PHY register 1 hold the gap count, which is at its maximum of 63 after
  // this reset.
  EXPECT_EQ(mSim->phy[1] & 0x3F, 0x3F);
}

// Adds helpers for tests that open cards through the driver and follow a bus reset to its end.
class OhciBusTest : public OhciOpenTest {
 protected:
  // Opens cards 0 .. count - 1 of this host.
  std::vector<OhciHandle> openCards(int count) {
    std::vector<OhciHandle> cards;
    for (int i = 0; i < count; ++i) {
      OhciHandle handle = nullptr;
      EXPECT_EQ(OhciOpen(i, &handle), 1) << i;
      // The handle is stored even if the open failed, so the index in the vector stays equal to
      // the card number.
      cards.push_back(handle);
    }
    return cards;
  }
  // The handling of the latest reset, retried while a sequence fails (bounded).
  static int handle(OhciHandle card) {
    int result = 0;
    // A failed call normally starts another reset, and the next round handles that one. The driver
    // gives up after 21 failures, so 25 rounds cover its whole retry allowance and the loop still
    // ends.
    for (int i = 0; i < 25 && result == 0; ++i) result = OhciHandleBusReset(card);
    return result;
  }
};

// Two cables between the same two cards form a ring, which a FireWire bus does not allow. The
// reset cannot complete and must say so instead of waiting forever.
TEST_F(OhciBusTest, CabledLoopIsReportedByTheBusReset) {
  VornSim::OhciCardSpec spec;
  spec.portCount = 3;
  addCard(1, 0x8023, 0, spec);
  addCard(2, 0x8023, 0, spec);
  std::vector<OhciHandle> cards = openCards(2);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0), 0);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 1, mHost, 1, 1), 0);
  EXPECT_EQ(OhciBusReset(cards[0], 0, 0x10), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_BUS_LOOP);
}

// With both cards in one process, each sees the other as a remote card. Entry 0 of remoteCards is
// the card itself and the peer follows in entry 1, while nodeTable leads from a node number to the
// matching entry.
TEST_F(OhciBusTest, TwoCardsOfOneProcessFindEachOtherAndReadTheirRoms) {
  VornSim::OhciCardState* a = addCard(0xAAAA0001);
  VornSim::OhciCardState* b = addCard(0xBBBB0002);
  std::vector<OhciHandle> cards = openCards(2);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 2), 0);
  for (OhciHandle card : cards) {
    ASSERT_EQ(OhciBusReset(card, 0, 0x10), 1);
  }
  // Both resets are started before any is handled. A reset reaches the whole bus, so handling the
  // first card in between would leave it with an outdated generation.
  for (OhciHandle card : cards) ASSERT_EQ(handle(card), 1);
  // The node number is the low six bits of the node ID register.
  const uint32_t nodeA = a->regs[OHCI_NODE_ID / 4] & 0x3F, nodeB = b->regs[OHCI_NODE_ID / 4] & 0x3F;
  EXPECT_EQ(nodeA, 1u);  // the root: listed first, highest identifier
  EXPECT_EQ(nodeB, 0u);
  EXPECT_EQ(cards[0]->selfIdCount, 2);
  EXPECT_EQ(cards[0]->isRoot, 1);
  EXPECT_EQ(cards[0]->remoteCards[1].guidLo, 0xBBBB0002u);
  EXPECT_EQ(cards[0]->remoteCards[1].nodeNumber, nodeB);
  EXPECT_EQ(cards[0]->nodeTable[nodeB], &cards[0]->remoteCards[1]);
  EXPECT_EQ(cards[0]->nodeTable[nodeA], &cards[0]->remoteCards[0]);

  uint32_t value = 0;
  // The address lies in the configuration ROM, which begins at 0xFFFF F0000400. Offset 0x0C holds
  // the upper GUID word and 0x10 the lower. The quadlet arrives in bus byte order and has to be
  // converted before the comparison.
  ASSERT_EQ(ReadQuadlet(cards[0], static_cast<uint8_t>(nodeB), 0xFFFF, 0xF000040C, &value), 1);
  EXPECT_EQ(OhciBusToHost(value), b->spec.guidHi);
  // Starting at 61 brings the transaction label to its wrap within three reads. The counter goes
  // from 62 to 0 and does not take the value 63.
  nextTLabel = 61;
  std::vector<int> labels;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(ReadQuadlet(cards[0], static_cast<uint8_t>(nodeB), 0xFFFF, 0xF0000410, &value), 1);
    labels.push_back(nextTLabel);
  }
  EXPECT_EQ(labels, (std::vector<int>{62, 0, 1}));
  EXPECT_EQ(OhciBusToHost(value), 0xBBBB0002u);
  // The free space is noted first, because a read without an answer has to return its receive
  // buffer and its descriptors, or repeated failures would use up the pools.
  const uint32_t freeRecv = DmaFreeBytes(cards[0]->recvPool), freeDescr = DmaFreeBytes(cards[0]->descrPool);
  EXPECT_EQ(ReadQuadlet(cards[0], 9, 0xFFFF, 0xF0000404, &value), 0);  // nobody is node 9
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_QUADLET_NO_RESPONSE);
  // The caller's variable is overwritten on failure too, so an earlier result does not survive in
  // it.
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(DmaFreeBytes(cards[0]->recvPool), freeRecv);
  EXPECT_EQ(DmaFreeBytes(cards[0]->descrPool), freeDescr);
  EXPECT_EQ(ReadQuadlet(nullptr, 0, 0xFFFF, 0xF0000404, &value), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_QUADLET_CARD);

  OhciHandle found = nullptr;
  const uint32_t guidB[2] = {b->spec.guidHi, 0xBBBB0002};
  const uint32_t unknown[2] = {1, 2};
  // The first search gives the local card that has this GUID among its remote cards, cards[0].
  // OhciFindLocalCardByGuid below gives the card that owns the GUID, cards[1]. Not found is 2 in
  // both lookup directions tried here.
  EXPECT_EQ(OhciFindLocalConnectedToGuid(guidB, &found), 0);
  EXPECT_EQ(found, cards[0]);
  EXPECT_EQ(OhciFindLocalConnectedToGuid(unknown, &found), 2);
  EXPECT_EQ(OhciFindLocalCardByGuid(guidB, &found), 0);
  EXPECT_EQ(found, cards[1]);
  OhciRemoteCard* entry = nullptr;
  EXPECT_EQ(OhciFindRemoteCardByGuid(cards[0], guidB, &entry), 0);
  EXPECT_EQ(entry, &cards[0]->remoteCards[1]);
  EXPECT_EQ(OhciFindRemoteCardByGuid(cards[0], unknown, &entry), 2);
  EXPECT_EQ(OhciFindRemoteCardByGuid(nullptr, unknown, &entry), 22);
}

// Entries belong to a GUID and not to a node number, so code that keeps an index into remoteCards
// can go on using it while cards leave and return. The bus is first 0-1, then 0-1-2, then card 0
// alone, and finally 0-2-1.
TEST_F(OhciBusTest, ACardKeepsItsEntryWhileItLeavesAndComesBack) {
  addCard(1);
  addCard(2);
  addCard(3);
  std::vector<OhciHandle> cards = openCards(3);
  const int ab = VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0);
  // Plugging a cable causes a bus reset by itself, so the handler can be called without
  // OhciBusReset.
  ASSERT_EQ(handle(cards[0]), 1);
  EXPECT_EQ(cards[0]->remoteCards[1].guidLo, 2u);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 1, 1, mHost, 2, 0), 0);
  ASSERT_EQ(handle(cards[0]), 1);
  EXPECT_EQ(cards[0]->selfIdCount, 3);
  EXPECT_EQ(cards[0]->remoteCards[1].guidLo, 2u);
  EXPECT_EQ(cards[0]->remoteCards[2].guidLo, 3u);

  VornSim::unplugCable(*mWorld, ab);
  ASSERT_EQ(handle(cards[0]), 1);
  EXPECT_EQ(cards[0]->selfIdCount, 1);
  // The entry of a card that has left keeps its place and is marked by its node number.
  EXPECT_EQ(cards[0]->remoteCards[1].nodeNumber, OHCI_NODE_ABSENT);
  // Now card 2 is the direct neighbour and card 1 sits behind it, so node numbers cannot be relied
  // on to match the earlier layout.
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 2, 1), 0);
  ASSERT_EQ(handle(cards[0]), 1);
  EXPECT_EQ(cards[0]->remoteCards[1].guidLo, 2u);
  EXPECT_EQ(cards[0]->remoteCards[2].guidLo, 3u);
  EXPECT_NE(cards[0]->remoteCards[1].nodeNumber, OHCI_NODE_ABSENT);
  // A fourth entry in use would mean that a returning card had been added a second time. Both GUID
  // words are zero in an unused entry.
  EXPECT_EQ(cards[0]->remoteCards[3].guidLo | cards[0]->remoteCards[3].guidHi, 0u);
}

TEST_F(OhciBusTest, APeerThatIsNotOpenedStaysOffTheTable) {
  addCard(1);
  addCard(2);  // never opened: its PHY repeats, its link does not answer
  OhciHandle card = nullptr;
  ASSERT_EQ(OhciOpen(0, &card), 1);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0), 0);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  EXPECT_EQ(OhciHandleBusReset(card), 1);
  // Both PHYs send self-ID packets, so the count is 2 although one card has no entry in the table.
  EXPECT_EQ(card->selfIdCount, 2);
  EXPECT_TRUE(log.contains("OhciHandleBusReset: (card # 0) could not read CONFIG_ROM_SIGNATURE_ADDRESS from FW id 0 "
                           "(probably: remote card is not initialized)"));
  for (int i = 1; i < OHCI_MAX_NODES; ++i) EXPECT_EQ(card->remoteCards[i].guidLo | card->remoteCards[i].guidHi, 0u);
  // A node that is present on the bus can have no entry, so users of nodeTable have to expect
  // null.
  EXPECT_EQ(card->nodeTable[0], nullptr);
}

// Each case spoils one property of the self-ID stream and expects one failed call, with its own
// message and a new reset, followed by a good one.
TEST_F(OhciBusTest, FaultySelfIdSequencesAreRetriedWithALongBusReset) {
  struct Case {
    const char* name;
    // A pointer to member lets the loop switch on a different knob per case without a branch.
    int32_t VornSim::OhciKnobs::*knob;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"generation", &VornSim::OhciKnobs::selfIdGenerationMismatch, 400,
       "self ID error (error set or inconsistent generation)"},
      {"error bit", &VornSim::OhciKnobs::selfIdErrorBit, 400, "self ID error (error set or inconsistent generation)"},
      {"no packet 0", &VornSim::OhciKnobs::selfIdNoPacket0, 400, "self ID error (invalid number of self ID packets)"},
      {"root", &VornSim::OhciKnobs::selfIdFailedRoot, 400, "self ID error (failed root check)"},
      {"oversize", &VornSim::OhciKnobs::selfIdOversize, 400, "self ID error (invalid number of self ID packets)"},
      {"order", &VornSim::OhciKnobs::selfIdOutOfOrder, 401, "self ID error (failed monotony check, expecting 1 got 2)"},
  };
  VornSim::OhciCardState* sim = addCard(1);
  addCard(2);
  std::vector<OhciHandle> cards = openCards(2);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0), 0);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim->knobs.*c.knob = 1;
    // The knob must be set before this reset, since it affects the self-ID stream the reset
    // produces.
    VornSim::busReset(*mWorld, mHost, 0);
    VornTest::LogCapture log;
    EXPECT_EQ(OhciHandleBusReset(cards[0]), 0);
    EXPECT_EQ(g_OhciCurrentErr, c.error);
    EXPECT_TRUE(log.contains(c.text));
    EXPECT_TRUE(log.contains("OhciHandleBusReset: (card # 0) retrying Bus Reset"));
    EXPECT_EQ(cards[0]->busResetRetries, 1u);
    // The retry's reset carries a sound sequence.
    EXPECT_EQ(OhciHandleBusReset(cards[0]), 1);
    // Success sets the counter back, so earlier faults do not eat into the allowance of later
    // resets.
    EXPECT_EQ(cards[0]->busResetRetries, 0u);
    EXPECT_EQ(cards[0]->selfIdCount, 2);
  }
}

TEST_F(OhciBusTest, RetriesStopAfterTwentyOneFailures) {
  VornSim::OhciCardState* sim = addCard(1);
  OhciHandle card = nullptr;
  ASSERT_EQ(OhciOpen(0, &card), 1);
  // The number is far above the retry limit, so the sequences stay faulty for the whole test.
  sim->knobs.selfIdErrorBit = 1000;
  VornSim::busReset(*mWorld, mHost, 0);
  VornTest::LogCapture log;
  for (int i = 0; i < 21; ++i) EXPECT_EQ(OhciHandleBusReset(card), 0);
  EXPECT_EQ(card->busResetRetries, 21u);
  EXPECT_FALSE(log.contains("max number of reset retries"));
  // The reset count is taken after the 21st failure. The 22nd call must return 0 like the others,
  // but without raising this count, which is what ends an endless chain of resets.
  const uint64_t resets = sim->busResets;
  EXPECT_EQ(OhciHandleBusReset(card), 0);
  EXPECT_TRUE(log.contains("OhciHandleBusReset: (card # 0) max number of reset retries"));
  EXPECT_EQ(sim->busResets, resets);  // no reset started
  sim->knobs.selfIdErrorBit = 0;
}

// Each self-ID quadlet is followed by its bitwise inverse. A pair that does not fit is dropped on
// its own, without failing the sequence or starting a retry.
TEST_F(OhciBusTest, BadInverseSkipsThatPacketOnly) {
  VornSim::OhciCardSpec spec;
  spec.portCount = 5;  // packet 0 and one extended packet
  VornSim::OhciCardState* sim = addCard(1, 0x8023, 0, spec);
  OhciHandle card = nullptr;
  ASSERT_EQ(OhciOpen(0, &card), 1);
  sim->knobs.selfIdBadInverse = 1;
  VornSim::busReset(*mWorld, mHost, 0);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  EXPECT_EQ(OhciHandleBusReset(card), 1);  // the extended packet is skipped, packet 0 still counts
  EXPECT_TRUE(log.contains("OhciHandleBusReset: (card # 0) self ID error (inverse check incorrect), ignoring element"));
  EXPECT_EQ(card->selfIdCount, 1);
}

TEST_F(OhciBusTest, CompareSwapGapCountAndContender) {
  addCard(1);
  OhciHandle card = nullptr;
  ASSERT_EQ(OhciOpen(0, &card), 1);
  ASSERT_EQ(OhciHandleBusReset(card), 1);
  uint32_t value = 5;
  // The variable goes in as the new value and comes back as the old one. The register held 0x3F,
  // which matches the compare value, so 5 is stored and 0x3F returned.
  EXPECT_EQ(OhciCompareSwap(card, &value, 0x3F, 0), 1);
  EXPECT_EQ(value, 0x3Fu);
  value = 9;
  // The call returns 1 even though 5 is not 0x3F and nothing is swapped. Whether the swap took
  // place can be seen from the returned old value alone.
  EXPECT_EQ(OhciCompareSwap(card, &value, 0x3F, 0), 1);
  EXPECT_EQ(value, 5u);  // no swap: the compare value no longer matches
  // The CSR select field has two bits, so 4 is the first value that does not fit.
  EXPECT_EQ(OhciCompareSwap(card, &value, 0, 4), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_CSR_SELECT);
  EXPECT_EQ(OhciCompareSwap(nullptr, &value, 0, 0), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_CSR_CARD);

  EXPECT_EQ(OhciSetUpGapCount(card, 20), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_GAP_NOT_CONTENDER);
  ASSERT_EQ(OhciWritePHYReg(card, 4, 0xC0), 1);  // link active and contender
  // The contender bit travels in the self-ID packet. Writing the PHY register is not enough: the
  // card learns of it when a new reset has been handled.
  VornSim::busReset(*mWorld, mHost, 0);
  ASSERT_EQ(OhciHandleBusReset(card), 1);
  EXPECT_EQ(card->isContender, 1);
  const uint32_t freeDescr = DmaFreeBytes(card->descrPool);
  EXPECT_EQ(OhciSetUpGapCount(card, 20), 1);
  // The packet's descriptors are back in the pool once the call returns.
  EXPECT_EQ(DmaFreeBytes(card->descrPool), freeDescr);
}

class OhciBusProcessesTest : public OhciBusTest {};

// The peer process has its own driver state and shares just the simulated bus, so both tables have
// to be built from what travels over the cable.
TEST_F(OhciBusProcessesTest, CardsOfTwoProcessesOnOneCableBuildTheirTables) {
  addCard(0xA0000001);
  const int hostB = addHost("hostB");
  addCardOn(hostB, 0xB0000002);
  auto peer = startPeer("hostB", {"open", "0", "serve", "30"});
  // The peer must have opened its card before the cable goes in. A link that is not open does not
  // answer ROM reads, and the card would be missing from the table.
  ASSERT_TRUE(peer->waitForMatch("opened 0 GUID 0050f200b0000002\n", 10s)) << peer->output();
  OhciHandle card = nullptr;
  ASSERT_EQ(OhciOpen(0, &card), 1);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, hostB, 0, 1), 0);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  ASSERT_EQ(OhciBusReset(card, 0, 0x10), 1);
  ASSERT_EQ(handle(card), 1);
  EXPECT_EQ(card->selfIdCount, 2);
  EXPECT_EQ(card->remoteCards[0].guidLo, 0xA0000001u);
  EXPECT_EQ(card->remoteCards[1].guidLo, 0xB0000002u);
  // Either card may become node 0, so the number is taken from the table and not assumed.
  const uint8_t peerNode = card->remoteCards[1].nodeNumber;
  EXPECT_NE(peerNode, OHCI_NODE_ABSENT);
  EXPECT_EQ(card->nodeTable[peerNode], &card->remoteCards[1]);
  char line[128];
  std::snprintf(line, sizeof line, "OhciHandleBusReset: (card # 0) connected to FW id %d, GUID 0x0050f200b0000002",
                peerNode);
  EXPECT_TRUE(log.contains(line));
  // The peer's table, after the last reset it handled, holds this card.
  EXPECT_TRUE(peer->waitForMatch("table 0 result 1 count 2 generation [0-9]+\nentry 0 0 GUID 0050f200b0000002 node "
                                 "[0-9]+\nentry 0 1 GUID 0050f200a0000001 node " +
                                     std::to_string(card->localNodeId) + "\n",
                                 10s))
      << peer->output();
}

TEST_F(OhciBusProcessesTest, AThirdCardCabledInLaterKeepsEveryoneElsesEntries) {
  VornSim::OhciCardSpec spec;
  spec.portCount = 3;
  addCard(0xA0000001, 0x8023, 0, spec);
  const int hostB = addHost("hostB");
  const int hostC = addHost("hostC");
  addCardOn(hostB, 0xB0000002, 0x8023, 0, spec);
  addCardOn(hostC, 0xC0000003, 0x8023, 0, spec);
  auto peerB = startPeer("hostB", {"open", "0", "serve", "30"});
  auto peerC = startPeer("hostC", {"open", "0", "serve", "30"});
  ASSERT_TRUE(peerB->waitForMatch("opened 0 ", 10s)) << peerB->output();
  ASSERT_TRUE(peerC->waitForMatch("opened 0 ", 10s)) << peerC->output();
  OhciHandle card = nullptr;
  ASSERT_EQ(OhciOpen(0, &card), 1);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, hostB, 0, 0), 0);
  ASSERT_EQ(handle(card), 1);
  ASSERT_EQ(card->remoteCards[1].guidLo, 0xB0000002u);
  // Waiting here makes sure that hostB has entered the first card before the third arrives. If it
  // met both in one reset, their order in its table would not be settled by the test.
  ASSERT_TRUE(peerB->waitForMatch("count 2 generation [0-9]+\nentry 0 0 GUID 0050f200b0000002 node [0-9]+\n"
                                  "entry 0 1 GUID 0050f200a0000001 node [0-9]+\n",
                                  10s))
      << peerB->output();

  // The third card hangs on port 1 of hostB, so it reaches the local card through the middle one.
  ASSERT_GE(VornSim::plugCable(*mWorld, hostB, 0, 1, hostC, 0, 0), 0);
  ASSERT_EQ(handle(card), 1);
  EXPECT_EQ(card->selfIdCount, 3);
  EXPECT_EQ(card->remoteCards[1].guidLo, 0xB0000002u);
  EXPECT_EQ(card->remoteCards[2].guidLo, 0xC0000003u);
  EXPECT_TRUE(peerB->waitForMatch("count 3 generation [0-9]+\nentry 0 0 GUID 0050f200b0000002 node [0-9]+\n"
                                  "entry 0 1 GUID 0050f200a0000001 node [0-9]+\nentry 0 2 GUID 0050f200c0000003 "
                                  "node [0-9]+\n",
                                  10s))
      << peerB->output();
  // This process meets two new cards in the same reset, so the pattern stops after the GUID part
  // they have in common and leaves open which of them is entry 1.
  EXPECT_TRUE(peerC->waitForMatch("result 1 count 3 generation [0-9]+\nentry 0 0 GUID 0050f200c0000003 node [0-9]+\n"
                                  "entry 0 1 GUID 0050f200",
                                  10s))
      << peerC->output();
}
