/*
 * Drives the open, close, interrupt attach, receive buffer and bus option code against a simulated
 * card, and judges it by return values, g_OhciCurrentErr, the captured log and the register writes
 * the simulator records. Many tests go through OhciOpen; blocksInUse and OhciCardDevice then show
 * whether a close or a failed open gave everything back. Knobs in the simulated card force failing
 * paths. The bus option tests skip the open, call OhciSetOptValues on a prepared card and read the
 * simulated registers. A second CRC implementation in this file is the reference for the driver's.
 */
#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "links/ohci/ohci_dma.h"
#include "links/pci/pci_port.h"
#include "rtcore/print.h"
#include "tests/links/ohci/ohci_card_fixture.h"
#include "tests/links/ohci/ohci_open_fixture.h"

using VornSim::RegisterEvent;

namespace {

// True when the (offset, value) writes appear in the log in this order, others in between.
bool writesInOrder(const std::vector<RegisterEvent>& log, const std::vector<std::pair<uint32_t, uint32_t>>& expected,
                   std::string* missing) {
  // next is the first expected pair not yet seen. One event can satisfy only one pair, so a pair
  // listed twice needs two writes. For expected A, B the log A, C, B passes, while B, A stops with
  // B missing.
  size_t next = 0;
  for (const RegisterEvent& event : log) {
    if (next < expected.size() && event.write != 0 && event.offset == expected[next].first &&
        event.value == expected[next].second) {
      ++next;
    }
  }
  // Only the first unmatched pair is reported; on success missing keeps its old content.
  if (next < expected.size()) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%03x := 0x%08x", expected[next].first, expected[next].second);
    *missing = text;
  }
  return next == expected.size();
}

// CRC-16 with polynomial 0x1021, initial value 0, over the quadlets' big-endian bytes.
uint16_t tableCrc16(const std::vector<uint32_t>& quadlets) {
  static uint16_t table[256];
  static bool built = false;
  if (!built) {
    for (int i = 0; i < 256; ++i) {
      uint16_t crc = static_cast<uint16_t>(i << 8);
      // Each entry is the remainder of one byte placed in the top half of the register. For i = 1
      // the value 0x0100 reaches 0x8000 after seven shifts, and the eighth shifts that bit out and
      // leaves 0x1021.
      for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
      table[i] = crc;
    }
    built = true;
  }
  uint16_t crc = 0;
  for (uint32_t quadlet : quadlets) {
    // Shifting from 24 down feeds the most significant byte first, which gives the big-endian byte
    // order whatever the byte order of the machine. An empty list leaves the CRC at 0.
    for (int shift = 24; shift >= 0; shift -= 8) {
      crc = static_cast<uint16_t>((crc << 8) ^ table[((crc >> 8) ^ (quadlet >> shift)) & 0xFF]);
    }
  }
  return crc;
}

// The index counts quadlets, not bytes. There is no bounds check here, so the caller has to check
// the image size first; memcpy avoids any demand on alignment.
uint32_t quadletAt(const std::vector<uint8_t>& image, int index) {
  uint32_t value;
  std::memcpy(&value, image.data() + 4 * index, 4);
  return ntohl(value);
}

}  // namespace

TEST_F(OhciOpenTest, OpenReferenceAndCloseLeaveNothingBehind) {
  VornSim::OhciCardState* sim = addCard(0xA1B2C3D4);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(OhciCardDevice[0], handle);
  EXPECT_TRUE(log.contains("OhciOpen: (card # 0)  GUID 0x0050f200a1b2c3d4"));
  EXPECT_EQ(handle->guidLo, 0xA1B2C3D4u);
  EXPECT_EQ(handle->localNodeId, 0xFF);
  EXPECT_EQ(handle->writeOffsetHigh, 0x000F);
  EXPECT_EQ(handle->isrInfo->txCompleteCount, 1);
  EXPECT_NE(handle->isrInfo->registerWindowKernel, 0u);
  EXPECT_NE(mWorld->attachOf(mHost, handle->isrInfo->pci.helperHandle), nullptr);

  OhciHandle second = nullptr;
  // A 0 from OhciOpen does not always mean that nothing was taken: for an open card it hands out
  // the same handle and counts another client. That is why the first close below reports 1 client
  // remaining and two closes are needed.
  EXPECT_EQ(OhciOpen(0, &second), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_ALREADY_OPEN);
  EXPECT_EQ(second, handle);

  EXPECT_EQ(OhciClose(handle), 1);
  EXPECT_TRUE(log.contains("OhciClose: (card # 0), not actually closed, 1 clients remaining"));
  EXPECT_EQ(OhciCardDevice[0], handle);

  // With the log emptied here, the writes checked below belong to the final close and not to the
  // open.
  VornSim::clearRegisterLog(sim);
  // Copied now because the handle's data must not be read once the final close has freed it.
  const uint32_t helperHandle = handle->isrInfo->pci.helperHandle;
  EXPECT_EQ(OhciClose(handle), 1);
  EXPECT_TRUE(log.contains("OhciClose() : (card # 0) All ressources freed - exiting"));
  EXPECT_TRUE(log.contains("OhciCloseHandler done (card # 0)."));
  std::string missing;
  // The run bit, 0x8000, is cleared in all four asynchronous contexts before the soft reset, so
  // DMA is told to stop while the descriptors still exist.
  EXPECT_TRUE(writesInOrder(VornSim::registerWrites(sim),
                            {{OHCI_AT_REQ_CONTEXT_CLEAR, 0x8000}, {OHCI_AT_RESP_CONTEXT_CLEAR, 0x8000},
                             {OHCI_AR_REQ_CONTEXT_CLEAR, 0x8000}, {OHCI_AR_RESP_CONTEXT_CLEAR, 0x8000},
                             {OHCI_HC_CONTROL_SET, OHCI_HC_SOFT_RESET}},
                            &missing))
      << missing;
  EXPECT_EQ(OhciCardDevice[0], nullptr);
  EXPECT_EQ(blocksInUse(), 0);
  EXPECT_EQ(mWorld->attachOf(mHost, helperHandle), nullptr);
  // The stale handle value is refused with its own error; it is not closed a second time.
  EXPECT_EQ(OhciClose(handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_CLOSE_HANDLE);
}

TEST_F(OhciOpenTest, InitialisationWritesTheFixedSequence) {
  VornSim::OhciCardState* sim = addCard(1);
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  std::string missing;
  // Other writes may lie between these, but their order is fixed. The interrupt mask is set near
  // the end and the link enabled last, when the self-ID buffer address is already in place. PHY
  // writes combine the write bit 0x4000, the register number in bits 8 to 11 and the data:
  // register 5 with 0x3F gives 0x453F.
  EXPECT_TRUE(writesInOrder(VornSim::registerWrites(sim),
                            {{OHCI_HC_CONTROL_CLEAR, 0xFFFFFFFF},
                             {OHCI_HC_CONTROL_SET, OHCI_HC_SOFT_RESET},
                             {OHCI_HC_CONTROL_SET, OHCI_HC_LPS},
                             {OHCI_NODE_ID, 0x0000FFC0},
                             {OHCI_HC_CONTROL_SET, OHCI_HC_A_PHY_ENHANCE_ENABLE},
                             {OHCI_LINK_CONTROL_CLEAR, 0xFFFFFFFF},
                             {OHCI_AT_RETRIES, 0x00000111},
                             {OHCI_HC_CONTROL_SET, OHCI_HC_POSTED_WRITE_ENABLE},
                             {OHCI_HC_CONTROL_CLEAR, OHCI_HC_NO_BYTE_SWAP_DATA},
                             {OHCI_PHY_CONTROL, 0x453F},
                             {OHCI_PHY_CONTROL, 0x4720},
                             {OHCI_PHY_CONTROL, 0x8800},
                             {OHCI_PHY_CONTROL, 0x4480},
                             {OHCI_SELF_ID_BUFFER, handle->selfIdPool->physical},
                             {OHCI_LINK_CONTROL_SET, 0x200},
                             {OHCI_INT_MASK_CLEAR, 0xFFFFFFFF},
                             {OHCI_INT_EVENT_CLEAR, 0xFFFFFFFF},
                             {OHCI_REQ_FILTER_HI_SET, 0xFFFFFFFF},
                             {OHCI_REQ_FILTER_LO_SET, 0xFFFFFFFF},
                             {OHCI_INT_MASK_SET, 0x80030015},
                             {OHCI_HC_CONTROL_SET, OHCI_HC_LINK_ENABLE}},
                            &missing))
      << missing;
  // BusOptions: irmc 0, cmc 1, isc 1, bmc 0, pmc 0, cyc_clk_acc 0.
  EXPECT_EQ(sim->regs[OHCI_BUS_OPTIONS / 4] & 0xF8FF0000u, 0x60000000u);
  // regs is indexed by quadlet, hence the offset divided by 4. Bits 17 and 18, link enable and
  // posted writes, must still read as set after the whole sequence.
  EXPECT_EQ(sim->regs[OHCI_HC_CONTROL_SET / 4] & 0x00060000u, 0x00060000u);
}

TEST_F(OhciOpenTest, PhyTimeOutsMidwayDoNotStopTheInitialisation) {
  VornSim::OhciCardState* sim = addCard(1);
  // With this knob set each PHY access times out, yet the open is expected to carry on and
  // succeed.
  sim->knobs.phyNeverCompletes = 1;
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  std::vector<RegisterEvent> writes = VornSim::registerWrites(sim);
  ASSERT_FALSE(writes.empty());
  // The open's last write is the configuration ROM address, which shows that it ran to its end
  // despite the time-outs.
  EXPECT_EQ(writes.back().offset, OHCI_CONFIG_ROM_MAP);
  std::string missing;
  EXPECT_TRUE(writesInOrder(writes, {{OHCI_PHY_CONTROL, 0x453F}, {OHCI_PHY_CONTROL, 0x4480},
                                     {OHCI_INT_MASK_SET, 0x80030015}, {OHCI_HC_CONTROL_SET, OHCI_HC_LINK_ENABLE}},
                            &missing))
      << missing;
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);
  // The same write made directly does report its failure, so the clean error code after the open
  // shows that the open does not pass PHY errors on.
  EXPECT_EQ(OhciWritePHYReg(handle, 5, 0x3F), 0);  // what each of those writes met
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_PHY_WRITE);
  sim->knobs.phyNeverCompletes = 0;
}

TEST_F(OhciOpenTest, FailedOpenLeavesNoTraceAndClosesTheHelperAccess) {
  VornSim::OhciCardState* sim = addCard(1);
  // The expected bus id spells "1394" in ASCII, 0x31 0x33 0x39 0x34. The last byte 0x35 turns it
  // into "1395" and makes the card unacceptable.
  sim->knobs.busId = 0x31333935;
  VornTest::LogCapture log;
  OhciHandle handle = nullptr;
  EXPECT_EQ(OhciOpen(0, &handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_BUS_ID);
  EXPECT_TRUE(log.contains("OhciInitCard return not Ohci_OK"));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(OhciCardDevice[0], nullptr);
  EXPECT_EQ(blocksInUse(), 0);
  EXPECT_EQ(VnPciDriverHandle, 0);
  for (int i = 0; i < VornSim::kMaxAttach; ++i) EXPECT_EQ(mWorld->layout()->attach[i].inUse, 0);

  sim->knobs.busId = 0x31333934;
  // Earlier port calls are dropped so that an open of the device node found below must come from
  // the second attempt. It would be absent if the failed open had kept its access.
  VornSim::clearRecords();
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  bool reopened = false;
  for (const VornSim::PortCall& call : VornSim::portCalls()) {
    reopened = reopened || (call.kind == VornSim::PortCall::kOpen && call.path == "/dev/vornpci3");
  }
  EXPECT_TRUE(reopened);
}

// The configuration ROM is the last thing the open takes, after the link and the self-ID
// reception are on: an open that fails there must leave the controller writing nowhere.
TEST_F(OhciOpenTest, AnOpenThatFailsAfterTheInitialisationLeavesTheControllerQuiet) {
  VornSim::OhciCardState* sim = addCard(1);
  // Every helper block but the four that the open takes before the ROM image.
  for (int i = 0; i < VornSim::kMaxBlocks - 4; ++i) {
    // Each request takes one block from the helper's table, whatever its small size. Four stay
    // free for the open, so its fifth allocation, the ROM image, fails with OHCI_ERR_MEMORY.
    uint32_t record[3] = {16, 0, 0};
    ASSERT_EQ(mWorld->request(mHost, VNPCI_ALLOC_DMA, record), 0);
  }
  OhciHandle handle = nullptr;
  EXPECT_EQ(OhciOpen(0, &handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_MEMORY);
  EXPECT_EQ(OhciCardDevice[0], nullptr);

  uint32_t selfIdBuffer = 0;
  // The failed open returns no handle, so the buffer's address is recovered from the register log.
  // If it was written more than once, the last value counts.
  for (const RegisterEvent& event : VornSim::registerWrites(sim)) {
    if (event.offset == OHCI_SELF_ID_BUFFER) selfIdBuffer = event.value;
  }
  auto* bytes = static_cast<uint8_t*>(mWorld->arenaAt(selfIdBuffer, OHCI_SELF_ID_POOL_SIZE));
  ASSERT_NE(bytes, nullptr);
  std::memset(bytes, 0, OHCI_SELF_ID_POOL_SIZE);  // given back to the helper: anyone's now
  // The reset would make a live controller store self-ID packets. The buffer was zeroed just
  // before, so one stored nonzero byte lowers the count of zeros below the pool size.
  VornSim::busReset(*mWorld, mHost, 0);
  EXPECT_EQ(std::count(bytes, bytes + OHCI_SELF_ID_POOL_SIZE, 0), OHCI_SELF_ID_POOL_SIZE);
  EXPECT_EQ(sim->regs[OHCI_HC_CONTROL_SET / 4] & OHCI_HC_LINK_ENABLE, 0u);
  EXPECT_EQ(sim->regs[OHCI_AR_REQ_CONTEXT_SET / 4] & OHCI_CONTEXT_RUN, 0u);
}

TEST_F(OhciOpenTest, RefusedOpens) {
  addCard(1);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  OhciHandle handle = nullptr;
  struct Case {
    int card;
    OhciHandle* out;
    int error;
  };
  // The last case pairs card number 2, which is not present, with a null output pointer and still
  // expects 20, so the pointer is checked before the card is looked for.
  for (const Case& c : {Case{4, &handle, 19}, Case{-1, &handle, 19}, Case{2, nullptr, 20}}) {
    EXPECT_EQ(OhciOpen(c.card, c.out), 0);
    EXPECT_EQ(g_OhciCurrentErr, c.error) << c.card;
  }
  // Number 1 is within the accepted range but only one card exists, so this refusal comes after
  // the bus scan, as the logged card count shows.
  EXPECT_EQ(OhciOpen(1, &handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_CARD_NUMBER);
  EXPECT_TRUE(log.contains("OhciOpen : 1 OHCI cards found"));
  EXPECT_EQ(OhciCardDevice[1], nullptr);

  // Card 0 exists and could be opened, so the user id is the sole reason for this refusal.
  host()->userId = 1000;
  EXPECT_EQ(OhciOpen(0, &handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_NOT_ROOT);
  EXPECT_TRUE(log.contains("OhciOpen: need root permission to access card"));
  EXPECT_EQ(OhciCardDevice[0], nullptr);
  EXPECT_EQ(blocksInUse(), 0);
}

TEST_F(OhciOpenTest, InterruptAttachChecksTheSystemStackAndReportsRefusals) {
  addCard(1);
  // The module list is what the simulated host reports as loaded. A system 1394 driver in it leads
  // to a warning only; the open still succeeds.
  std::snprintf(host()->procModules, sizeof host()->procModules,
                "ext4 1 0 - Live 0\nohci1394 36000 0 - Live 0xffffffffa0000000\n");
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  EXPECT_TRUE(log.contains("OhciInitHandler: Linux 1394 modules are loaded."));
  EXPECT_TRUE(log.contains("OhciInitHandler: This might interfere with this model's OHCI 1394 driver."));
  EXPECT_TRUE(log.contains("OhciInitHandler: attached handler to interrupt 11 for card # 0 (ID = "));
  EXPECT_EQ(OhciClose(handle), 1);
  EXPECT_TRUE(log.contains("OhciCloseHandler done (card # 0)."));

  log.clear();
  // "xohci1394" contains the module's name without being it, so the absent warning shows that the
  // whole name is compared. The log was cleared first because the same warning was expected in the
  // earlier half.
  std::snprintf(host()->procModules, sizeof host()->procModules, "xohci1394 1 0\n");
  host()->refuseAttach = 1;
  EXPECT_EQ(OhciOpen(0, &handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_INTERRUPT);
  EXPECT_TRUE(log.contains("OhciHandler : Unable to attach interrupt 11."));
  EXPECT_FALSE(log.contains("Linux 1394 modules are loaded."));
  EXPECT_EQ(blocksInUse(), 0);
}

TEST_F(OhciOpenTest, SleepDurationIsReadOnceItIsANumber) {
  addCard(1);
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  VornTest::LogCapture log;
  mEnv.set("OHCI_RECV_SLEEP_DURATION", "250");
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  EXPECT_EQ(OhciNanoSleepDuration, 250);
  EXPECT_TRUE(log.contains("OhciInitHandler: nanosleep duration has been set to 250"));
  OhciClose(handle);
  // A value that is not a number gives 1000, and the 250 from the open before does not survive.
  // The message appears once although the card is opened twice with the same text.
  mEnv.set("OHCI_RECV_SLEEP_DURATION", "fast");
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(OhciOpen(0, &handle), 1);
    OhciClose(handle);
  }
  EXPECT_EQ(OhciNanoSleepDuration, 1000);
  EXPECT_EQ(log.count("OHCI_RECV_SLEEP_DURATION (fast) is not a number"), 1u);
}

TEST_F(OhciOpenTest, ReceiveBuffersFormATwoDescriptorRing) {
  VornSim::OhciCardState* sim = addCard(1);
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  ASSERT_EQ(BufPrepInt(handle), 1);
  auto* d0 = reinterpret_cast<OhciDescriptor*>(handle->arReqDescr[0]);
  auto* d1 = reinterpret_cast<OhciDescriptor*>(handle->arReqDescr[1]);
  const uint32_t p0 = handle->arReqNode[0]->descr->physical, p1 = handle->arReqNode[1]->descr->physical;
  // Both descriptors describe an empty 32000-byte buffer: the requested count in control equals
  // the remaining count in status. As bytes arrive the controller lowers the remaining count, so a
  // wrong start value would look like received data.
  for (OhciDescriptor* d : {d0, d1}) {
    EXPECT_EQ(d->control >> 28, 2u);  // INPUT_MORE
    EXPECT_EQ((d->control >> 27) & 1, 1u);
    EXPECT_EQ((d->control >> 20) & 3, 3u);
    EXPECT_EQ((d->control >> 18) & 3, 3u);
    EXPECT_EQ(d->control & 0xFFFF, 32000u);
    EXPECT_EQ(d->status & 0xFFFF, 32000u);
  }
  EXPECT_EQ(d0->dataAddress, handle->arReqNode[0]->data->physical);
  // The low bits of a branch tell how many descriptors follow. p1 | 1 lets the controller go on to
  // the second buffer, while d1 already holds the address of d0 with a count of 0, so reception
  // stops there until the ring is extended.
  EXPECT_EQ(d0->branch, p1 | 1);
  EXPECT_EQ(d1->branch, p0);
  EXPECT_GE(p0, handle->recvPool->physical);
  EXPECT_LT(p0, handle->recvPool->physical + handle->recvPool->size);
  // The command pointer uses the same form: the first descriptor's address with a count of 1.
  EXPECT_EQ(sim->regs[OHCI_AR_REQ_COMMAND_PTR / 4], p0 | 1);
  EXPECT_NE(sim->regs[OHCI_AR_REQ_CONTEXT_SET / 4] & OHCI_CONTEXT_RUN, 0u);
  EXPECT_EQ(handle->arReqBufferSize, 32000u);

  // A second preparation replaces the buffers; one that cannot stop the context fails.
  const uint32_t freeBefore = DmaFreeBytes(handle->recvPool);
  ASSERT_EQ(BufPrepInt(handle), 1);
  // An unchanged amount of free memory shows that the old buffers went back to the pool; otherwise
  // each preparation would use up more of it.
  EXPECT_EQ(DmaFreeBytes(handle->recvPool), freeBefore);
  sim->knobs.stuckContexts = 4;
  EXPECT_EQ(BufPrepInt(handle), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_RECV_CONTEXT);
  // The failed call must not lose pool memory either.
  EXPECT_EQ(DmaFreeBytes(handle->recvPool), freeBefore);
  EXPECT_EQ(BufPrepInt(nullptr), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_RECV_HANDLE);
  // Put back before TearDown, whose close has to stop the contexts too.
  sim->knobs.stuckContexts = 0;
}

TEST_F(OhciOpenTest, ConfigurationRomIsReadableByAnotherProcess) {
  VornSim::OhciCardState* sim = addCard(0x01020304);
  OhciHandle handle = nullptr;
  ASSERT_EQ(OhciOpen(0, &handle), 1);
  EXPECT_EQ(sim->regs[OHCI_CONFIG_ROM_MAP / 4], handle->configRom.physical);
  // Both registers are read before the fork, so the child compares the image with the values the
  // parent saw.
  const uint32_t busOptions = sim->regs[OHCI_BUS_OPTIONS / 4];
  const uint32_t header = sim->regs[OHCI_CONFIG_ROM_HDR / 4];

  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Failed expectations in the child would not reach the parent's test result, so it answers with
  // an exit code: 0 for a good image, 1 if the world could not be opened and 2 for wrong content.
  if (child == 0) {
    auto world = VornSim::World::open(mWorldName);
    int code = 1;
    if (world) {
      std::vector<uint8_t> image = VornSim::configRomImage(*world, sim);
      auto q = [&](int i) { return quadletAt(image, i); };
      // A block's header holds the CRC of the length quadlets after it in its low 16 bits; the
      // header itself is not included.
      auto crcOk = [&](int headerIndex, int length) {
        std::vector<uint32_t> block;
        for (int i = 1; i <= length; ++i) block.push_back(q(headerIndex + i));
        return (q(headerIndex) & 0xFFFF) == tableCrc16(block);
      };
      // The size test comes first and guards the reads: 152 bytes are 38 quadlets, 0 to 37. The
      // five blocks follow each other without gaps, each starting at the last header plus length
      // plus 1: 0, 5, 10, 15, 24, which leaves quadlet 37 as zero padding. Text is stored as
      // 16-bit characters, low byte first, hence 'C', 0, 'o' from byte 72.
      bool ok = image.size() == 152 && std::memcmp(image.data() + 4, "1394", 4) == 0 && q(0) >> 16 == 0x0404 &&
                q(0) == header && q(2) == busOptions && q(3) == 0x0050F200 && q(4) == 0x01020304 &&
                q(5) >> 16 == 4 && q(6) == 0x0C0083C0 && q(11) == 0x12566F72 && q(15) >> 16 == 8 &&
                q(24) >> 16 == 12 && image[72] == 'C' && image[73] == 0 && image[74] == 'o' && image[108] == '1' &&
                q(37) == 0 && crcOk(0, 4) && crcOk(5, 4) && crcOk(10, 4) && crcOk(15, 8) && crcOk(24, 12);
      code = ok ? 0 : 2;
    }
    _exit(code);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OhciCrc, MatchesATableDrivenCrc16OverRandomQuadlets) {
  // The fixed seed gives the same quadlets on each run, so a mismatch can be reproduced; the
  // printed length tells which round failed.
  std::mt19937 random(1394);
  for (int length = 0; length < 40; ++length) {
    std::vector<uint32_t> quadlets(static_cast<size_t>(length));
    for (uint32_t& q : quadlets) q = random();
    EXPECT_EQ(OhciCrc16(quadlets.data(), length), tableCrc16(quadlets)) << length;
  }
  const uint32_t one = 0x12345678;
  // A length of zero or below gives 0 without counting any quadlet, even though the pointer is
  // valid.
  EXPECT_EQ(OhciCrc16(&one, 0), 0);
  EXPECT_EQ(OhciCrc16(&one, -3), 0);
}

// Works on the prepared mCard and its simulated registers without OhciOpen, so a test can change
// link speed or PHY data between two calls of OhciSetOptValues.
class OhciBusOptionsTest : public SimCardTest {
 protected:
  void SetUp() override {
    SimCardTest::SetUp();
    for (const char* name : {"OHCI_MAX_REC_BYTES", "OHCI_FAIRNESS_CONTROL", "OHCI_PRIORITY_BUDGET", "OHCI_GAP_COUNT"}) {
      mEnv.unset(name);
    }
    // The bus code remembers which requested size it has already reported, so without this reset
    // the message counts would depend on the tests run before.
    OhciBus_ResetForTests();
    mLevel = global_print_level;
    global_print_level = VORN_LEVEL_DEBUG_ALL;
  }
  void TearDown() override {
    global_print_level = mLevel;
    SimCardTest::TearDown();
  }
  // The link speed is in the low three bits of the bus options and is written straight into the
  // simulated register. The other bits are kept; code must fit into three bits.
  void setLinkSpeed(uint32_t code) {
    uint32_t& options = mSim->regs[OHCI_BUS_OPTIONS / 4];
    options = (options & ~7u) | code;
  }
  // Reads bits 12 to 15, where a value n stands for 2 to the power n + 1 bytes, so 10 means 2048.
  uint32_t maxRec() const { return (mSim->regs[OHCI_BUS_OPTIONS / 4] >> 12) & 0xF; }
  int mLevel = VORN_LEVEL_ALWAYS;
};

TEST_F(OhciBusOptionsTest, MaxRecFollowsTheRequestedSizeOrTheLinkSpeed) {
  struct Case {
    const char* requested;  // null: unset
    uint32_t linkSpeed;
    uint32_t maxRec;
    uint32_t bytes;
  };
  const Case cases[] = {
      {"2048", 2, 10, 2048},  {"2049", 2, 11, 4096},  {"3000", 2, 11, 4096},   {"32768", 2, 14, 32768},
      {"32769", 2, 15, 65536}, {"100", 2, 10, 2048},  {"100000", 2, 15, 65536}, {nullptr, 1, 10, 2048},
      {nullptr, 2, 10, 2048},  {nullptr, 4, 12, 8192}, {"0", 3, 11, 4096},
  };
  // Requests are rounded up to the next power of two and kept between 2048 and 65536: 2049 becomes
  // 4096, 100 becomes 2048 and 100000 becomes 65536. Without a request, or with "0", the size is
  // 512 shifted left by the speed code with the same lower limit: code 4 gives 8192, while code 1
  // gives 1024 and is raised to 2048.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested != nullptr ? c.requested : "unset");
    if (c.requested != nullptr) {
      mEnv.set("OHCI_MAX_REC_BYTES", c.requested);
    } else {
      mEnv.unset("OHCI_MAX_REC_BYTES");
    }
    setLinkSpeed(c.linkSpeed);
    EXPECT_EQ(OhciSetOptValues(&mCard), 0);
    EXPECT_EQ(maxRec(), c.maxRec);
    EXPECT_EQ(OhciGetMaxRecBytes(&mCard), c.bytes);
    // Setting the size must leave the speed bits of the same register as they were.
    EXPECT_EQ(mSim->regs[OHCI_BUS_OPTIONS / 4] & 7u, c.linkSpeed);
  }
  EXPECT_EQ(OhciGetMaxRecBytes(nullptr), 0u);
}

TEST_F(OhciBusOptionsTest, RequestedSizeIsReportedOncePerValue) {
  // The copy differs from mCard in its number alone, which is enough to tell from the log which
  // card reported a value.
  OhciDevice other = mCard;
  other.cardNumber = 1;
  mEnv.set("OHCI_MAX_REC_BYTES", "4096");
  VornTest::LogCapture log;
  OhciSetOptValues(&mCard);
  OhciSetOptValues(&other);
  EXPECT_EQ(log.count("OhciGetDesiredMaxRecBytes: (card # 0) max # of bytes received requested by user variable "
                      "OHCI_MAX_REC_BYTES = 4096"),
            1u);
  // The second card adds no line of its own: the reported value is remembered across cards, and it
  // takes a new value, 8192 below, to be reported again.
  EXPECT_EQ(log.count("OhciGetDesiredMaxRecBytes:"), 1u);
  mEnv.set("OHCI_MAX_REC_BYTES", "8192");
  OhciSetOptValues(&other);
  EXPECT_TRUE(log.contains("OhciGetDesiredMaxRecBytes: (card # 1) max # of bytes received requested by user "
                           "variable OHCI_MAX_REC_BYTES = 8192"));
}

TEST_F(OhciBusOptionsTest, FairnessPriorityBudgetAndGapCount) {
  mEnv.set("OHCI_PRIORITY_BUDGET", "20");
  mEnv.set("OHCI_FAIRNESS_CONTROL", "7");
  VornTest::LogCapture log;
  OhciSetOptValues(&mCard);
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card 0) prio budget set to 0x14"));
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card # 0) Fairness Control set to 0x7"));
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card 0) gap count set to 16"));  // compliance level 1
  EXPECT_EQ(mSim->phy[1] & 0x3F, 16);
  EXPECT_EQ(mSim->regs[OHCI_REQ_FILTER_HI_SET / 4], 0xFFFFFFFFu);

  // 100 is 0x64, and keeping its low six bits leaves 0x24, or 36. The difference between the value
  // written and the value read back triggers the message.
  mEnv.set("OHCI_PRIORITY_BUDGET", "100");  // only six bits read back
  mSim->phyVendor[0] = 2;                   // a 1394b PHY
  log.clear();
  OhciSetOptValues(&mCard);
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card 0) could not set prio budget to 0x64, value is 0x24"));
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card 0) gap count set to 63"));

  mEnv.set("OHCI_GAP_COUNT", "70");
  OhciSetOptValues(&mCard);
  // The gap count field has six bits as well, so 70 ends up as 70 - 64 = 6.
  EXPECT_EQ(mSim->phy[1] & 0x3F, 6);

  // With -1 the gap count is left alone and only reported, still 6 from the step before. The unset
  // priority budget likewise leaves the 0x24 in place.
  mEnv.set("OHCI_GAP_COUNT", "-1");
  mEnv.unset("OHCI_PRIORITY_BUDGET");
  VornSim::clearRegisterLog(mSim);
  log.clear();
  OhciSetOptValues(&mCard);
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card 0) gap count is 6"));
  EXPECT_TRUE(log.contains("OhciSetOptValues: (card 0) prio budget max 0x3f, req 0x24"));
  // Bit 0x4000 marks a PHY write. Reads go through the same register and are allowed, since the
  // gap count has to be fetched to be reported.
  for (const RegisterEvent& event : VornSim::registerWrites(mSim)) {
    EXPECT_FALSE(event.offset == OHCI_PHY_CONTROL && (event.value & 0x4000) != 0) << std::hex << event.value;
  }
}
