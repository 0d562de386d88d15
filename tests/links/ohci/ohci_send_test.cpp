/*
 * Drives asynchronous sends between two simulated cards on one cable, then the opening of several
 * cards at once. For a send, a test fills the descriptor's data, starts it, waits for completion,
 * gives the receiving card idle passes and checks what reached the receive request, which is
 * matched by the sender's GUID. A descriptor holds two alternating sets of words, so the checks
 * first find the set in use through its current pointer. Simulator knobs slow the sending card or
 * change its acknowledgement, and its register log shows what the driver really wrote. The
 * bring-up tests share the base fixture but choose their own boards before opening.
 */
#include <chrono>
#include <cstring>
#include <fstream>

#include "links/ohci/ohci_dma.h"
#include "links/ohci/ohci_send.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "os/vorn_comm_util.h"
#include "tests/links/ohci/ohci_open_fixture.h"
#include "tests/links/ohci/packets.h"

namespace {

// A set is 12 words, or 48 bytes, so set 1 starts at byte 48 and two sets fill the 96-byte buffer.
// Word 8 of the active set is where send->current points.
uint32_t* setWords(OhciSendDescr* send, int set) {
  return reinterpret_cast<uint32_t*>(send->node->descr->virtualAddress) + 12 * set;
}

}  // namespace

// Card 0 sends, card 1 receives; both opened by this process, on one cable.
class OhciSendTest : public OhciOpenTest {
 protected:
  // The order matters: both cards are opened, then cabled, then prepared, and the idle passes let
  // them see each other. Only then does card 0 know its peer, whose entry mRemote borrows from
  // card 0's own table. The receive request needs card 0's GUID, so it comes last.
  void SetUp() override {
    OhciOpenTest::SetUp();
    mSims[0] = addCard(0xA0);
    mSims[1] = addCard(0xB1);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(OhciOpen(i, &mCards[i]), 1);
    ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0), 0);
    for (OhciHandle card : mCards) ASSERT_EQ(BufPrepInt(card), 1);
    // The cards are served in turn, so each gets a pass after the other's latest step before its
    // own next one.
    for (int i = 0; i < 10; ++i) {
      for (OhciHandle card : mCards) OhciHandleIdle(card);
    }
    ASSERT_EQ(mCards[0]->selfIdCount, 2);
    mRemote = &mCards[0]->remoteCards[1];
    ASSERT_EQ(mRemote->guidLo, 0xB1u);
    mFromSender.guidHi = mCards[0]->guidHi;
    mFromSender.guidLo = mCards[0]->guidLo;
    ASSERT_EQ(OhciAddRecvRequest(mCards[1], &mFromSender), 0);
    VornActualStep_Point(&mStep);
  }
  void TearDown() override {
    // The step pointer refers to a member of this fixture, so it is withdrawn before the object
    // goes away.
    VornActualStep_Point(nullptr);
    // The request leaves the card's list before its buffers are freed, so the card does not keep a
    // reference to freed slots.
    OhciRemoveAllRecvRequests(mCards[1]);
    OhciFreeRecvRequest(&mFromSender);
    OhciOpenTest::TearDown();
  }
  void receive() {
    for (int i = 0; i < 3; ++i) OhciHandleIdle(mCards[1]);
  }
  // Releases the slot just checked, so the next arrival again gives a count of 1. The avail result
  // is ignored because the callers have already asserted the count.
  void take() {
    int avail = 0;
    OhciTestRecvReqAvail(mCards[1], &mFromSender, &avail);
    OhciSetRecvReqDone(mCards[1], &mFromSender);
  }

  VornSim::OhciCardState* mSims[2] = {};
  OhciHandle mCards[2] = {};
  OhciRemoteCard* mRemote = nullptr;
  OhciRecvRequest mFromSender{};
  double mStep = 0;
};

TEST_F(OhciSendTest, PreparedRecordsReadAsCompleted) {
  OhciSendDescr* send = nullptr;
  // A payload of 13 bytes is rounded up to whole 32-bit words: 13 becomes 16, and both length
  // fields of both sets carry the rounded value.
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 13, &send), 0);
  EXPECT_EQ(send->length, 16u);
  EXPECT_EQ(send->node->descr->size, 96u);
  for (int set = 0; set < 2; ++set) {
    EXPECT_EQ(setWords(send, set)[11] >> 16, 0x0411u);
    EXPECT_EQ(setWords(send, set)[7] >> 16, 16u);  // dataLength
    EXPECT_EQ(setWords(send, set)[8] & 0xFFFF, 16u);  // reqCount
  }
  // Set 1 is current before anything is sent, because a start switches sets first; the first send
  // therefore uses set 0.
  EXPECT_EQ(send->current, setWords(send, 1) + 8);
  // The prepared status already reads as complete, so waiting on a descriptor that was never
  // started succeeds instead of running into a timeout.
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], send), 0);
  EXPECT_EQ(OhciFreeAsyncSendDescr(mCards[0], send), 0);
  EXPECT_EQ(OhciAllocAsyncSendDescr(nullptr, 13, &send), 22);
}

TEST_F(OhciSendTest, SendsAlternateSetsAndArriveIntact) {
  OhciSendDescr* send = nullptr;
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 24, &send), 0);
  // The label counter is shared by the process, so it is set here to make the labels predictable.
  // It is advanced before use: 10 gives 11, 12 and 13. The label occupies six bits, from bit 10 of
  // word 4.
  nextTLabel = 10;
  std::vector<int> sets;
  std::vector<uint32_t> labels;
  for (uint8_t i = 0; i < 3; ++i) {
    const auto data = pattern(24, i);
    std::memcpy(send->data, data.data(), 24);
    ASSERT_EQ(OhciStartAsyncSend(mCards[0], send, mRemote), 0);
    // After a start, current points at word 8 of the set just used, which tells the two sets
    // apart.
    const int set = send->current == setWords(send, 0) + 8 ? 0 : 1;
    sets.push_back(set);
    labels.push_back((setWords(send, set)[4] >> 10) & 0x3F);
    // The upper half of word 5 is the destination: 0xFFC0 is the local bus and the low six bits
    // are the node, so node 1 gives 0xFFC1. A null remote below gives 0xFFFF, which is the same
    // form with node 63, the broadcast address.
    EXPECT_EQ(setWords(send, set)[5] >> 16, 0xFFC0u + mRemote->nodeNumber);
    // The wait must finish before the next round overwrites send->data, since the descriptor has
    // one payload buffer for both sets.
    EXPECT_EQ(OhciWaitLastSendDone(mCards[0], send), 0);
    receive();
    ASSERT_EQ(mFromSender.counters->count, 1) << int(i);
    EXPECT_EQ(slotBytes(mFromSender, mFromSender.readSlot), data);
    take();
  }
  EXPECT_EQ(sets, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(labels, (std::vector<uint32_t>{11, 12, 13}));

  ASSERT_EQ(OhciStartAsyncSend(mCards[0], send, nullptr), 0);  // to every node
  const int set = send->current == setWords(send, 0) + 8 ? 0 : 1;
  EXPECT_EQ(setWords(send, set)[5] >> 16, 0xFFFFu);
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], send), 0);
  EXPECT_EQ(OhciFreeAsyncSendDescr(mCards[0], send), 0);
}

// A completed send leaves its descriptor at the end of the context's chain; a bus reset met
// later (a cable plugged while the model runs) reads the ROMs on the same context.
TEST_F(OhciSendTest, ABusResetAfterCompletedSendsRebuildsTheTableAndSendsGoOn) {
  OhciSendDescr* send = nullptr;
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 24, &send), 0);
  const auto first = pattern(24, 1);
  std::memcpy(send->data, first.data(), 24);
  ASSERT_EQ(OhciStartAsyncSend(mCards[0], send, mRemote), 0);
  ASSERT_EQ(OhciWaitLastSendDone(mCards[0], send), 0);
  receive();
  ASSERT_EQ(mFromSender.counters->count, 1);
  take();

  VornSim::busReset(*mWorld, mHost, 0);
  // Card 0 handles the reset before card 1 gets its passes, so the rebuilt table must already hold
  // two self IDs and the peer's GUID here.
  for (int i = 0; i < 3; ++i) OhciHandleIdle(mCards[0]);
  EXPECT_EQ(mCards[0]->selfIdCount, 2);
  EXPECT_EQ(mCards[0]->remoteCards[1].guidLo, 0xB1u);
  // The peer keeps its entry at the same address across the reset, which is why mRemote can still
  // be used for the second send.
  EXPECT_EQ(mCards[0]->nodeTable[mRemote->nodeNumber], mRemote);
  for (int i = 0; i < 3; ++i) OhciHandleIdle(mCards[1]);

  const auto second = pattern(24, 2);
  std::memcpy(send->data, second.data(), 24);
  ASSERT_EQ(OhciStartAsyncSend(mCards[0], send, mRemote), 0);
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], send), 0);
  receive();
  ASSERT_EQ(mFromSender.counters->count, 1);
  EXPECT_EQ(slotBytes(mFromSender, mFromSender.readSlot), second);
  take();
  EXPECT_EQ(OhciFreeAsyncSendDescr(mCards[0], send), 0);
}

TEST_F(OhciSendTest, DeferredSendsAreChainedAndAFreedChainEndRestartsTheContext) {
  // Each transmission takes 20 ms, so the first send is still running when the second is queued.
  // Without the delay it could finish early and there would be nothing to chain to.
  mSims[0]->knobs.transmitDelayUs = 20000;
  OhciSendDescr* first = nullptr;
  OhciSendDescr* second = nullptr;
  OhciSendDescr* third = nullptr;
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 8, &first), 0);
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 8, &second), 0);
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 8, &third), 0);
  std::memcpy(first->data, "first!!!", 8);
  std::memcpy(second->data, "second!!", 8);
  ASSERT_EQ(OhciStartAsyncSend(mCards[0], first, mRemote), 0);
  // Starts at 1 so that the 0 below proves the call wrote its answer.
  int done = 1;
  EXPECT_EQ(OhciTestLastSendDone(mCards[0], first, &done), 0);
  EXPECT_EQ(done, 0);  // still running
  VornSim::clearRegisterLog(mSims[0]);
  ASSERT_EQ(OhciStartAsyncSend(mCards[0], second, mRemote), 0);
  // Word 2 of the last block is the branch to the next program. The address is aligned to 16
  // bytes, which leaves the low four bits for the block count: a 48-byte set is three units of 16,
  // hence the 3.
  EXPECT_EQ(first->current[2], OhciSendSetPhysical(second, second->current) | 3u);
  std::vector<VornSim::RegisterEvent> writes = VornSim::registerWrites(mSims[0]);
  // Appending to a running context takes one register write, the wake bit. The command pointer
  // must not be written again while the context is active.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, OHCI_AT_REQ_CONTEXT_SET);
  EXPECT_EQ(writes[0].value, 0x1000u);  // wake
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], second), 0);
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], first), 0);
  receive();
  // Neither message was taken, so both are still stored, in slots 0 and 1 in the order they were
  // queued.
  ASSERT_EQ(mFromSender.counters->count, 2);
  EXPECT_EQ(std::memcmp(mFromSender.piece1[0], "first!!!", 8), 0);
  EXPECT_EQ(std::memcmp(mFromSender.piece1[1], "second!!", 8), 0);

  EXPECT_EQ(OhciFreeAsyncSendDescr(mCards[0], second), 0);  // it ends the chain
  // The next start would otherwise link its program to memory that has been freed. With no last
  // descriptor it has to load the command pointer afresh, which the search below confirms.
  EXPECT_EQ(mCards[0]->lastQueuedDescr, nullptr);
  VornSim::clearRegisterLog(mSims[0]);
  ASSERT_EQ(OhciStartAsyncSend(mCards[0], third, mRemote), 0);
  bool started = false;
  for (const VornSim::RegisterEvent& event : VornSim::registerWrites(mSims[0])) {
    started = started || (event.offset == OHCI_AT_REQ_COMMAND_PTR && event.value == (OhciSendSetPhysical(third, third->current) | 3u));
  }
  EXPECT_TRUE(started);
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], third), 0);
  OhciFreeAsyncSendDescr(mCards[0], first);
  OhciFreeAsyncSendDescr(mCards[0], third);
}

TEST_F(OhciSendTest, BusyAcknowledgementsFailOnlyVerboseSendsButAreAlwaysReported) {
  // The step value shows up as [5] in the expected message, through the pointer registered in
  // SetUp.
  mStep = 5;
  mSims[0]->knobs.ackCode = 0x14;
  OhciSendDescr* send = nullptr;
  ASSERT_EQ(OhciAllocAsyncSendDescr(mCards[0], 8, &send), 0);
  VornTest::LogCapture log;
  mCards[0]->verboseSend = 1;
  ASSERT_EQ(OhciStartAsyncSend(mCards[0], send, mRemote), 0);
  // Cleared after the start, so the reads counted below belong to the wait alone.
  VornSim::clearRegisterLog(mSims[0]);
  EXPECT_EQ(OhciWaitLastSendDone(mCards[0], send), 16);
  EXPECT_TRUE(log.contains("OhciTestLastSendDone: [5] (card number 0) remote node is busy (event code 0x14)"));
  int controlReads = 0;
  for (const VornSim::RegisterEvent& event : VornSim::registerLog(mSims[0])) {
    controlReads += event.write == 0 && event.offset == OHCI_AT_REQ_CONTEXT_SET;
  }
  // With a busy acknowledgement a verbose wait polls the context control register 500 times before
  // it gives up with 16, which is EBUSY.
  EXPECT_EQ(controlReads, 500);

  // Without verbose sends the same acknowledgement lets the wait succeed. Both failures are added
  // to failedAcks, but the message is logged once.
  mCards[0]->verboseSend = 0;
  mCards[0]->failedAcks = 0;
  log.clear();
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(OhciStartAsyncSend(mCards[0], send, mRemote), 0);
    EXPECT_EQ(OhciWaitLastSendDone(mCards[0], send), 0);
  }
  EXPECT_EQ(log.count("block write not acknowledged as complete (ack 0x14)"), 1u);
  EXPECT_EQ(mCards[0]->failedAcks, 2u);
  mSims[0]->knobs.ackCode = 0;
  OhciFreeAsyncSendDescr(mCards[0], send);
}

TEST_F(OhciSendTest, TheMapsDoneBroadcastReachesEveryOtherCard) {
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  EXPECT_EQ(OhciBroadcastLocalMapsDone(mCards[0], VnInetAddr("127.0.0.2"), 0), 0);
  EXPECT_TRUE(log.contains("Sending Local Maps Done (card # 0, IP addr 127.0.0.2, FW node ID"));
  ASSERT_NE(mCards[0]->broadcastDescr, nullptr);
  const uint32_t* set = setWords(mCards[0]->broadcastDescr, 0);
  EXPECT_EQ(set[4] & (1u << 23), 1u << 23);  // srcBusID
  EXPECT_EQ((set[4] >> 16) & 7, 0u);         // S100
  EXPECT_EQ(set[5] >> 16, 0xFFFFu);
  EXPECT_EQ(set[7] >> 16, 12u);
  receive();
  EXPECT_EQ(mCards[1]->mapsDoneCount, 1);
  EXPECT_TRUE(log.contains("SearchPacket: (card # 1) LOCAL_MAPS_DONE, FW NodeID"));
  // The notice is consumed by the packet search and raises mapsDoneCount. It does not land in the
  // receive request, although it comes from the GUID that request names.
  EXPECT_EQ(mFromSender.counters->count, 0);
  // A second broadcast replaces the first record.
  EXPECT_EQ(OhciBroadcastLocalMapsDone(mCards[0], VnInetAddr("127.0.0.2"), 0), 0);
  receive();
  EXPECT_EQ(mCards[1]->mapsDoneCount, 2);
}

TEST_F(OhciSendTest, BlockReadsAreAnsweredFromRegisteredRanges) {
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  const auto data = pattern(16, 4);
  OhciAddressRange* range = nullptr;
  // The 48-bit address is a 16-bit high part and a 32-bit low part, 0x0001 and 0x00000100, which
  // the log prints as 0x000100000100. The injected reads pass the two parts separately.
  const uint64_t address = 0x0001ull << 32 | 0x100;
  ASSERT_EQ(OhciAddAddressRangeData(mCards[0], address, data.data(), 16, 1, &range), 0);
  EXPECT_EQ(OhciAddAddressRangeData(mCards[0], address, data.data(), 16, 1, nullptr), 22);
  const uint32_t reader = mCards[0]->remoteCards[1].nodeNumber;
  ASSERT_TRUE(VornSim::injectBlockRead(*mWorld, mSims[0], reader, 0x0001, 0x100, 16, 9));
  for (int i = 0; i < 3; ++i) OhciHandleIdle(mCards[0]);
  EXPECT_TRUE(log.contains("OhciHandleBlockReadReq (card #0): pending response to request for data for address "
                           "0x000100000100, len 16  (wait)"));
  // The range was added with 1 as its fifth argument, so a read is held in state 3 and nothing is
  // sent. OhciSetAddressRangeData releases it and the state returns to 1.
  EXPECT_EQ(range->state, 3);
  EXPECT_TRUE(VornSim::sentResponses(mSims[0]).empty());
  // Null data keeps the bytes given when the range was added, and those are what the response
  // carries.
  EXPECT_EQ(OhciSetAddressRangeData(mCards[0], range, nullptr), 0);
  std::vector<VornSim::SentResponse> responses = VornSim::sentResponses(mSims[0]);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].rcode, 0u);
  EXPECT_EQ(responses[0].destination, reader);
  EXPECT_EQ(responses[0].tLabel, 9u);
  EXPECT_EQ(responses[0].length, 16u);
  EXPECT_EQ(std::memcmp(responses[0].data, data.data(), 16), 0);
  EXPECT_EQ(range->state, 1);

  // An unknown address and a read beyond the range get response code 7 without data.
  ASSERT_TRUE(VornSim::injectBlockRead(*mWorld, mSims[0], reader, 0x0002, 0x0, 4));
  ASSERT_TRUE(VornSim::injectBlockRead(*mWorld, mSims[0], reader, 0x0001, 0x100, 32));
  for (int i = 0; i < 3; ++i) OhciHandleIdle(mCards[0]);
  // The list still holds the first response, so the two refusals are at indexes 1 and 2.
  responses = VornSim::sentResponses(mSims[0]);
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[1].rcode, 7u);
  EXPECT_EQ(responses[1].length, 0u);
  EXPECT_EQ(responses[2].rcode, 7u);
  EXPECT_TRUE(log.contains("OhciHandleBlockReadReq (card #0): request for address with no associated data (0x000200000000)"));

  EXPECT_EQ(OhciRemoveAddressRangeData(mCards[0], address), 0);
  EXPECT_EQ(OhciRemoveAddressRangeData(mCards[0], address), 22);
  EXPECT_EQ(OhciAddAddressRangeData(nullptr, address, data.data(), 16, 0, nullptr), 19);
}

class OhciBringUpTest : public OhciOpenTest {};

TEST_F(OhciBringUpTest, AllCardsUpToTheFirstThatFails) {
  VornSim::OhciCardSpec spec;
  // The loop occupies ports 0 and 1 of both cards.
  spec.portCount = 3;
  addCard(1, 0x8023, 1, spec);
  addCard(2, 0x8023, 2, spec);
  addCard(3, 0x8023, 3, spec);
  // Cards 1 and 2 are cabled in a loop: card 1's bus reset fails.
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 1, 0, mHost, 2, 0), 0);
  ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 1, 1, mHost, 2, 1), 0);
  int count = -1;
  OhciHandle handles[4] = {};
  // The call returns 1 although a card failed; the count tells how far it got. Card 2 is never
  // tried, so its slot stays null.
  EXPECT_EQ(OhciOpenAndInitAllCards(400, &count, handles), 1);
  EXPECT_EQ(count, 1);
  EXPECT_NE(handles[0], nullptr);
  ASSERT_NE(OhciCardDevice[1], nullptr);  // opened, then its bus reset failed: it stays open
  EXPECT_EQ(OhciCardDevice[2], nullptr);

  VornSim::OhciCardState* sim = VornSim::ohciCard(*mWorld, mHost, 0);
  VornSim::clearRegisterLog(sim);
  OhciHandle again = nullptr;
  unsigned long speed = 0;
  // Starts at a value that must be overwritten, since a repeated open reports ports and speed from
  // the card's stored state and touches no register.
  uint32_t ports = 9;
  EXPECT_EQ(OhciOpenAndInitCard(0, &again, 400, &speed, &ports), 1);
  EXPECT_EQ(again, handles[0]);
  EXPECT_EQ(speed, static_cast<unsigned long>(code2speed[handles[0]->txSpeedCode]));
  EXPECT_EQ(ports, handles[0]->connectedPorts);
  EXPECT_TRUE(VornSim::registerWrites(sim).empty());
  OhciClose(again);
}

TEST_F(OhciBringUpTest, NoSupportedCardIsACountOfZero) {
  int count = -1;
  EXPECT_EQ(OhciOpenAndInitAllCards(400, &count, nullptr), 1);
  EXPECT_EQ(count, 0);
}

TEST_F(OhciBringUpTest, BoardSpecificationOpensOnlyTheNamedBoard) {
  addCard(1, 0x8023, 1);
  addCard(2, 0x8023, 2);
  VornTest::TempDir etc;
  std::ofstream(etc.file("modprobe.conf")) << "alias eth0 e1000\noptions ohci1394 slot=2 device=0x8023 vendor=0x104c\n";
  OhciSetModprobeConfPath(etc.file("modprobe.conf").c_str());
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  mEnv.set("OHCI_ENABLE_BOARD_NUM_SPECIFICATION", "ON ");
  int count = 0;
  OhciHandle handles[4] = {};
  EXPECT_EQ(OhciOpenAndInitAllCards(400, &count, handles), 1);
  EXPECT_EQ(count, 2);  // the trailing blank leaves the mode off
  // A card counts its opens, so it is closed until its slot becomes null. The loop variable is a
  // reference in order to see that change.
  for (OhciHandle& slot : OhciCardDevice) {
    while (slot != nullptr && OhciClose(slot) == 1) {
    }
  }

  mEnv.set("OHCI_ENABLE_BOARD_NUM_SPECIFICATION", "ON");
  EXPECT_EQ(OhciOpenAndInitAllCards(400, &count, handles), 1);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(log.contains("Board 0x0000104c-0x00008023-2 (cardnumber 1) opened"));
  // The chosen board keeps its own card number, so it sits in slot 1 and slot 0 stays empty.
  EXPECT_EQ(OhciCardDevice[0], nullptr);
  EXPECT_NE(OhciCardDevice[1], nullptr);
  EXPECT_EQ(g_openOneSpecificBoardModeDescr.chosenCard, 1);
  PciDevice info{};
  EXPECT_EQ(OhciGetCardInfo(0, &info), 1);
  EXPECT_EQ(info.index, 1);  // the chosen board's card, not card 0

  // Remembered, and the file no longer names a board: that card once.
  std::ofstream(etc.file("modprobe.conf")) << "options ohci1394 slot=2\n";
  log.clear();
  EXPECT_EQ(OhciOpenAndInitAllCards(400, &count, handles), 1);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(log.contains("\"options ohci1394\" directive ignored in " + etc.file("modprobe.conf") +
                           " file (invalid options)."));
  // The remembered board is opened again rather than both boards, so its open count rises from 1
  // to 2.
  EXPECT_EQ(OhciCardDevice[1]->openCount, 2);
}
