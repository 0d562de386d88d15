/*
 * Runs the request receive path of card 0 against a simulated three-card bus inside one test
 * process. Packets are injected straight into the card's receive buffers, a search walks those
 * buffers and files each packet under the request posted for its sender, and the tests then read
 * the request's slots and counters. Nothing is delivered until a search runs, so the usual order
 * is post, send, search, check, then hand the slot back. The step number and the interrupt switch
 * are process-wide state that the tests change directly and the fixture resets. Expected numbers
 * such as node ids rest on the cabling done during set-up.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>

#include "links/ohci/ohci_bringup.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "tests/links/ohci/ohci_open_fixture.h"
#include "tests/links/ohci/packets.h"

using namespace std::chrono_literals;


// Card 0 receives; cards 1 and 2, opened by the same process, are the senders on its bus
// (a chain: card 0 the root, node 2; card 1 node 1; card 2 node 0).
class OhciReceiveTest : public OhciOpenTest {
 protected:
  // The cards are opened before the cables are plugged, so the resulting bus resets reach open
  // cards and settle() can handle them. Only card 0 gets a receive context. The last two card
  // checks guard the node numbers that the tests pass to send().
  void SetUp() override {
    OhciOpenTest::SetUp();
    mSims[0] = addCard(0xA0);
    mSims[1] = addCard(0xB1);
    mSims[2] = addCard(0xC2);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(OhciOpen(i, &mCards[i]), 1);
    ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 0, 0, mHost, 1, 0), 0);
    ASSERT_GE(VornSim::plugCable(*mWorld, mHost, 1, 1, mHost, 2, 0), 0);
    ASSERT_EQ(BufPrepInt(mCards[0]), 1);
    settle();
    ASSERT_EQ(mCards[0]->selfIdCount, 3);
    ASSERT_EQ(mCards[0]->localNodeId, 2);
    VornActualStep_Point(&mStep);
    VornIntDisabled = 0;
  }
  // The interrupt switch is global, so a test that turned polling on must not leave it set for the
  // next one. The step pointer is cleared because it refers to a member of this object, and the
  // requests are freed before the base class takes the cards down.
  void TearDown() override {
    VornIntDisabled = 0;
    VornActualStep_Point(nullptr);
    for (OhciRecvRequest* request : {&mFrom1, &mFrom2, &mAny}) OhciFreeRecvRequest(request);
    OhciOpenTest::TearDown();
  }
  // Searches until the card's pending bus resets are handled.
  void settle() {
    for (int i = 0; i < 10; ++i) search(-1);
  }
  // Tests pass -1 when the packets are already in the buffer and a positive number of milliseconds
  // when the search may wait.
  int search(int32_t timeout) {
    OhciSearchArg arg{mCards[0], timeout};
    return OhciSearchPacket(&arg);
  }
  // Mode 0 is a synchronous request with two slots, mode 1 an asynchronous one that keeps the
  // newest packet. A failed assertion here leaves only this helper, and the calling test goes on.
  void post(OhciRecvRequest* request, int card, int mode = 0) {
    request->guidHi = mCards[card]->guidHi;
    request->guidLo = mCards[card]->guidLo;
    request->mode = mode;
    ASSERT_EQ(OhciAddRecvRequest(mCards[0], request), 0);
  }
  // The argument is the sender's node number on the bus, not its index in mCards: card 1 sends as
  // node 1, but card 2 sends as node 0.
  bool send(uint32_t node, const std::vector<uint8_t>& data) {
    return VornSim::injectBlockWrite(*mWorld, mSims[0], node, data.data(), static_cast<uint32_t>(data.size()));
  }
  // Bytes left in the buffer the controller fills now.
  uint32_t roomInCurrentBuffer() {
    // The low half of the status word counts the bytes still free. A current buffer with none left
    // means the controller has gone on to the other one, so that is looked at next; 0 comes back
    // when both are full.
    for (int i : {mCards[0]->arBufIndex, 1 - mCards[0]->arBufIndex}) {
      const uint32_t res = reinterpret_cast<OhciDescriptor*>(mCards[0]->arReqDescr[i])->status & 0xFFFF;
      if (res != 0) return res;
    }
    return 0;
  }

  // The simulator's view of each card, used to inject packets and inspect registers; mCards holds
  // the handles of the code under test for the same cards.
  VornSim::OhciCardState* mSims[3] = {};
  OhciHandle mCards[3] = {};
  // The card's table keeps pointers to posted requests, so these must stay in place as long as
  // they are posted.
  OhciRecvRequest mFrom1{}, mFrom2{}, mAny{};
  double mStep = 0;
};

TEST_F(OhciReceiveTest, BlockWritesGoToTheirSendersRequestsInOrder) {
  post(&mFrom1, 1);
  post(&mFrom2, 2);
  const auto a = pattern(24, 1), b = pattern(24, 2), c = pattern(40, 3);
  ASSERT_TRUE(send(1, a));
  // Node 0 is card 2, so this packet belongs to mFrom2 although it arrives between the two for
  // mFrom1.
  ASSERT_TRUE(send(0, b));
  ASSERT_TRUE(send(1, c));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mFrom1.counters->count, 2);
  EXPECT_EQ(mFrom2.counters->count, 1);
  EXPECT_EQ(slotBytes(mFrom1, 0), a);
  EXPECT_EQ(slotBytes(mFrom1, 1), c);
  EXPECT_EQ(slotBytes(mFrom2, 0), b);

  std::vector<int> readSlots;
  for (int i = 0; i < 2; ++i) {
    int avail = 0;
    EXPECT_EQ(OhciTestRecvReqAvail(mCards[0], &mFrom1, &avail), 0);
    EXPECT_EQ(avail, 1);
    readSlots.push_back(mFrom1.readSlot);
    EXPECT_EQ(OhciSetRecvReqDone(mCards[0], &mFrom1), 0);
  }
  // Two slots were handed back, so the read slot has gone 0, 1 and round to 0 again.
  readSlots.push_back(mFrom1.readSlot);
  EXPECT_EQ(readSlots, (std::vector<int>{0, 1, 0}));
  // Starts at 1 so that the 0 expected below must have been written by the call.
  int avail = 1;
  EXPECT_EQ(OhciTestRecvReqAvail(mCards[0], &mFrom1, &avail), 0);
  EXPECT_EQ(avail, 0);
}

TEST_F(OhciReceiveTest, PacketsAcrossTheBufferEndArriveIntact) {
  post(&mFrom1, 1);
  // Once inside the header (8 bytes left), once inside the data (16 + 8 bytes left).
  for (uint32_t left : {8u, 24u}) {
    SCOPED_TRACE(left);
    const int before = mCards[0]->arBufIndex;
    const uint32_t room = roomInCurrentBuffer();
    ASSERT_GT(room, left + 20);
    // The filler leaves exactly the wanted bytes. With 24 left, the 16-byte header and 8 data
    // bytes fit and the other 16 data bytes go to the next buffer, hence the lengths 8 and 16
    // below.
    ASSERT_TRUE(VornSim::injectFiller(*mWorld, mSims[0], room - left));
    const auto data = pattern(24, static_cast<uint8_t>(left));
    ASSERT_TRUE(send(1, data));
    // Only register writes made by the coming search may count as the wake-up checked below.
    VornSim::clearRegisterLog(mSims[0]);
    EXPECT_EQ(search(-1), 0);
    ASSERT_EQ(mFrom1.counters->count, 1);
    // Each round hands one slot back, so the second packet lands in the other slot and the index
    // has to be read, not assumed.
    const int slot = mFrom1.readSlot;
    EXPECT_EQ(slotBytes(mFrom1, slot), data);
    if (left == 8) {
      EXPECT_EQ(mFrom1.piece2[slot], nullptr);  // the header wrapped: all data in the other buffer
    } else {
      EXPECT_EQ(mFrom1.len1[slot], 8);
      EXPECT_EQ(mFrom1.len2[slot], 16);
    }
    EXPECT_EQ(mCards[0]->arBufIndex, 1 - before);
    const auto* finished = reinterpret_cast<OhciDescriptor*>(mCards[0]->arReqDescr[before]);
    const auto* current = reinterpret_cast<OhciDescriptor*>(mCards[0]->arReqDescr[1 - before]);
    // The used-up buffer becomes the new end of the descriptor chain, with a zero count in its
    // branch word, while the buffer now being filled links on to it. The controller must then be
    // woken to notice the longer chain.
    EXPECT_EQ(finished->branch & 0xF, 0u);
    EXPECT_EQ(current->branch & 0xF, 1u);
    bool woken = false;
    for (const VornSim::RegisterEvent& event : VornSim::registerWrites(mSims[0])) {
      woken = woken || (event.offset == OHCI_AR_REQ_CONTEXT_SET && event.value == 0x1000);
    }
    EXPECT_TRUE(woken);
    int avail = 0;
    OhciTestRecvReqAvail(mCards[0], &mFrom1, &avail);
    OhciSetRecvReqDone(mCards[0], &mFrom1);
  }
  EXPECT_EQ(mSims[0]->packetsLost, 0u);
}

TEST_F(OhciReceiveTest, PacketsFromUnknownNodesOrWithoutRequestsAreDropped) {
  mStep = 5;
  VornTest::LogCapture log;
  // The bus has nodes 0 to 2 only, so 40 matches no known card.
  ASSERT_TRUE(send(40, pattern(8, 1)));
  EXPECT_EQ(search(-1), 0);
  EXPECT_TRUE(log.contains("Step 5, (card # 0) received from invalid FW node ID (40)"));

  mStep = 1;
  // Two packets in the same step produce a single message.
  ASSERT_TRUE(send(1, pattern(8, 1)));
  ASSERT_TRUE(send(1, pattern(8, 1)));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(log.count("Step 1, (card #0) ignoring packet received from FW id 1, no recv request posted for that node"),
            1u);
}

TEST_F(OhciReceiveTest, ASynchronousRequestHoldsTwoPacketsAndTheThirdWaitsOrIsDropped) {
  post(&mFrom1, 1);
  mStep = 3;
  ASSERT_TRUE(send(1, pattern(8, 1)));
  ASSERT_TRUE(send(1, pattern(8, 2)));
  ASSERT_TRUE(send(1, pattern(8, 3)));
  VornTest::LogCapture log;
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mFrom1.counters->count, 2);  // the third stays in the buffer
  int avail = 0;
  // Handing back slot 0 makes room, and the next search moves the waiting third packet there. The
  // count goes from 2 to 1 and back to 2, and the store index moves on to 1.
  OhciTestRecvReqAvail(mCards[0], &mFrom1, &avail);
  OhciSetRecvReqDone(mCards[0], &mFrom1);
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mFrom1.counters->count, 2);
  EXPECT_EQ(slotBytes(mFrom1, 0), pattern(8, 3));
  EXPECT_FALSE(log.contains("Received more than 2 packets"));

  // Both slots still full from an earlier search: the next packet is dropped.
  ASSERT_TRUE(send(1, pattern(8, 4)));
  EXPECT_EQ(search(-1), 0);
  char text[160];
  std::snprintf(text, sizeof text,
                "[3] Received more than 2 packets in the same step (card # 0, remote card GUID 0x%08x%08x, storeIndex 1, "
                "readIndex 1)",
                mCards[1]->guidHi, mCards[1]->guidLo);
  EXPECT_TRUE(log.contains(text)) << text;
  EXPECT_EQ(mFrom1.counters->count, 2);
}

TEST_F(OhciReceiveTest, AnAsynchronousRequestKeepsOnlyTheNewest) {
  post(&mFrom1, 1, 1);
  // Each packet overwrites the one before in slot 0, so three arrivals still count as one and the
  // last pattern remains.
  for (uint8_t seed : {1, 2, 3}) ASSERT_TRUE(send(1, pattern(12, seed)));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mFrom1.counters->count, 1);
  EXPECT_EQ(mFrom1.readSlot, 0);
  EXPECT_EQ(slotBytes(mFrom1, 0), pattern(12, 3));
}

TEST_F(OhciReceiveTest, TheMapsDoneNoticeIsCountedAtStepZeroOnly) {
  post(&mFrom1, 1);
  std::vector<uint8_t> notice(12, 0);
  // The value in the first four bytes marks the notice. At step 0 the packet is counted on the
  // card and kept from the request; at step 1 the same bytes are delivered as ordinary data.
  const uint32_t magic = 0xCAFEBABE;
  std::memcpy(notice.data(), &magic, 4);
  ASSERT_TRUE(send(1, notice));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mCards[0]->mapsDoneCount, 1);
  EXPECT_EQ(mFrom1.counters->count, 0);
  mStep = 1;
  ASSERT_TRUE(send(1, notice));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mCards[0]->mapsDoneCount, 1);
  EXPECT_EQ(mFrom1.counters->count, 1);
}

TEST_F(OhciReceiveTest, AnInterruptWaitEndsOnItsTimeOutOrOnAPacketFromAnotherProcess) {
  post(&mFrom1, 1);
  search(1);  // takes the wake-up of interrupts already handled
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(search(100), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The delay lets the parent enter its long wait first, so that the packet has to wake it.
    usleep(50000);
    // The child opens the simulated world by name, as a separate process would, and leaves through
    // _exit so that the parent's test clean-up does not run twice.
    auto world = VornSim::World::open(mWorldName);
    VornSim::OhciCardState* card = world ? VornSim::ohciCard(*world, 0, 0) : nullptr;
    const auto data = pattern(24, 9);
    _exit(card != nullptr && VornSim::injectBlockWrite(*world, card, 1, data.data(), 24) ? 0 : 1);
  }
  const auto woken = std::chrono::steady_clock::now();
  EXPECT_EQ(search(5000), 0);
  while (mFrom1.counters->count == 0 && std::chrono::steady_clock::now() - woken < 5s) search(100);
  // Well below the 5 seconds allowed, so the wait was ended by the packet and not by its time
  // limit.
  EXPECT_LT(std::chrono::steady_clock::now() - woken, 3s);
  EXPECT_EQ(mFrom1.counters->count, 1);
  EXPECT_EQ(slotBytes(mFrom1, 0), pattern(24, 9));
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(OhciReceiveTest, PollingGivesUpAfterTwoSecondsWithoutTraffic) {
  VornIntDisabled = 1;
  VornSim::clearRegisterLog(mSims[0]);
  // Clears pending events, so that the search finds no sign of traffic. The registers are an array
  // of 32-bit words, hence the division by 4.
  mSims[0]->regs[OHCI_INT_EVENT_SET / 4] = 0;
  VornTest::LogCapture log;
  const uint64_t start = mClock.nowNs();
  // The caller allows 5000 ms, but the search gives up just after 2 seconds, within 0.1 second on
  // the fixture's clock.
  EXPECT_EQ(search(5000), -1);
  const uint64_t elapsed = mClock.nowNs() - start;
  EXPECT_GT(elapsed, 2000000000u);
  EXPECT_LT(elapsed, 2100000000u);
  // The first polling search took the master interrupt enable away.
  EXPECT_EQ(mSims[0]->regs[OHCI_INT_MASK_SET / 4] & 0x80000000u, 0u);
  EXPECT_EQ(mCards[0]->pollingMode, 1);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"[0] OhciSearchPacket: did not receive data after 2 seconds",
                                                   "1. Model may have been blocked for this duration. Check for deadlock.",
                                                   "2. Try to increase your calculation step."}));

  // Traffic while polling is found and delivered.
  post(&mFrom1, 1);
  ASSERT_TRUE(send(1, pattern(16, 5)));
  EXPECT_EQ(search(5000), 0);
  EXPECT_EQ(mFrom1.counters->count, 1);
}

TEST_F(OhciReceiveTest, BusResetsAreHandledBySearchesAndProbesWaitForThem) {
  const uint8_t generation = mCards[0]->selfIdGeneration;
  VornSim::busReset(*mWorld, mHost, 0);
  EXPECT_EQ(search(-1), 0);
  EXPECT_NE(mCards[0]->selfIdGeneration, generation);
  // Handling a reset leaves the seen count one behind the completed count. The cast keeps the
  // comparison in 8 bits: a completed count of 0 gives 255.
  EXPECT_EQ(mCards[0]->txCountSeen, static_cast<uint8_t>(mCards[0]->isrInfo->txCompleteCount - 1));

  // Cards 1 and 2 are handled by nobody else: the probe of all cards handles theirs too.
  VornSim::busReset(*mWorld, mHost, 0);
  EXPECT_EQ(OhciProbeAllConnectedCards(1, 2000, nullptr), 0);
  for (OhciHandle card : mCards) EXPECT_EQ(card->probed, 1);

  // Static, so the lambda needs no capture and converts to a plain function pointer. It is set
  // again below because a static keeps its value when the test is repeated in one process.
  static int stops = 0;
  stops = 0;
  auto stop = []() { return ++stops > 3 ? 1 : 0; };
  for (OhciHandle card : mCards) card->probed = 0;
  // With a limit of 0 the wait does not time out; the stop function ends it on its fourth call,
  // with result 4.
  EXPECT_EQ(OhciProbeAllConnectedCards(1, 0, stop), 4);
  EXPECT_EQ(OhciProbeAllConnectedCards(1, 2000, nullptr), 11);  // no bus reset comes

  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  // Reserved for client 2, so client 1 sees the cards as taken while client 2 does not, and the
  // probe by client 1 is refused with 2. This comes last because it blocks such probes.
  for (OhciHandle card : mCards) EXPECT_EQ(OhciReserveCard(card, 2), 1);
  EXPECT_TRUE(OhciIsReserved(mCards[0], 1));
  EXPECT_FALSE(OhciIsReserved(mCards[0], 2));
  EXPECT_EQ(OhciProbeAllConnectedCards(1, 2000, nullptr), 2);
  EXPECT_TRUE(log.contains("OhciProbeAllConnectedCards: card 0 reserved for client 0x2"));
  EXPECT_EQ(OhciProbeConnectedCards(nullptr, 0, nullptr), 22);
}

TEST_F(OhciReceiveTest, RequestsForAnyCardOrAnUnknownCard) {
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  // The GUID stays zero, which stands for any sender: the request is entered in every place of the
  // card's table, and removing it must clear them all.
  mAny.mode = 1;
  EXPECT_EQ(OhciAddRecvRequest(mCards[0], &mAny), 0);
  EXPECT_TRUE(log.contains("OhciAddRecvRequest: (card # 0) added asynchronous recv request from any remote card"));
  for (const OhciRemoteCard& entry : mCards[0]->remoteCards) EXPECT_EQ(entry.request, &mAny);
  ASSERT_TRUE(send(0, pattern(8, 1)));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mAny.counters->count, 1);
  EXPECT_EQ(OhciRemoveRecvRequest(mCards[0], &mAny), 0);
  for (const OhciRemoteCard& entry : mCards[0]->remoteCards) EXPECT_EQ(entry.request, nullptr);

  OhciRecvRequest unknown{};
  unknown.guidHi = 0x12345678;
  unknown.guidLo = 0x9ABCDEF0;
  EXPECT_EQ(OhciAddRecvRequest(mCards[0], &unknown), 22);
  EXPECT_TRUE(log.contains(
      "OhciAddRecvRequest: (card # 0) could not find remote card with GUID  0x123456789abcdef0"));
  OhciFreeRecvRequest(&unknown);
  EXPECT_EQ(OhciAddRecvRequest(nullptr, &unknown), 22);

  post(&mFrom1, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OhciWaitRecvReqAvail(mCards[0], &mFrom1, nullptr, 50), 11);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_EQ(OhciWaitRecvReqAvail(mCards[0], &mFrom1, nullptr, -1), 11);
  ASSERT_TRUE(send(1, pattern(8, 1)));
  // No search is called in between, so the wait itself has to fetch the packet from the buffer.
  EXPECT_EQ(OhciWaitRecvReqAvail(mCards[0], &mFrom1, nullptr, 1000), 0);
  // The packet has not been handed back, yet the stop function decides and the result is 4.
  EXPECT_EQ(OhciWaitRecvReqAvail(mCards[0], &mFrom1, []() { return 1; }, 0), 4);
}

TEST_F(OhciReceiveTest, RandomPacketStreamsNeverLeadTheWalkOutOfTheBuffers) {
  post(&mFrom1, 1, 1);
  post(&mFrom2, 2, 1);
  // A fixed seed keeps the stream repeatable when a round fails.
  std::mt19937 random(1394);
  mStep = 2;
  for (int round = 0; round < 400; ++round) {
    // The fourth kind sends nothing, so searches without new traffic are mixed in.
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
      send(random() % 3, pattern(4 * (random() % 64), static_cast<uint8_t>(round)));
    } else if (kind == 1) {
      // A header with any code and length the bus could carry.
      std::vector<uint32_t> header(1 + random() % 4);
      for (uint32_t& quadlet : header) quadlet = static_cast<uint32_t>(random());
      const auto data = pattern(4 * (random() % 40), 1);
      VornSim::receivePacket(*mWorld, mSims[0], header, data.data(), static_cast<uint32_t>(data.size()));
    } else if (kind == 2) {
      // Fillers of 20 to 8016 bytes shift where the later packets meet the buffer ends.
      VornSim::injectFiller(*mWorld, mSims[0], 20 + 4 * (random() % 2000));
    }
    ASSERT_NE(search(-1), -2);
    // An asynchronous request never holds back the stream; handing the packet back exercises the
    // read side between rounds too.
    if (mFrom1.counters->count > 0) {
      int avail = 0;
      OhciTestRecvReqAvail(mCards[0], &mFrom1, &avail);
      OhciSetRecvReqDone(mCards[0], &mFrom1);
    }
  }
  // Whatever came before, well-formed traffic is received again.
  for (int i = 0; i < 3; ++i) search(-1);
  // An asynchronous count stays at 1 while a packet is unread, so an old one could pass for the
  // new. Zeroing it makes the 1 below prove a fresh delivery.
  mFrom1.counters->count = 0;
  ASSERT_TRUE(send(1, pattern(24, 77)));
  EXPECT_EQ(search(-1), 0);
  EXPECT_EQ(mFrom1.counters->count, 1);
  EXPECT_EQ(slotBytes(mFrom1, 0), pattern(24, 77));
}
