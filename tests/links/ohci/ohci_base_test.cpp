/*
 * Exercises the lower layers of the OHCI code one call at a time: the DMA pool allocator, PHY
 * register access, soft reset, the register dump, error texts and handle lookup. The pool tests
 * need no card, since a small helper wraps plain memory in a DmaPool, while the PHY and diagnostic
 * tests work on a simulated card whose registers, knobs and clock they set and read back. Outcomes
 * show up as return values, in the global g_OhciCurrentErr and in captured log lines, so a
 * LogCapture has to exist before the call whose output is examined.
 */
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "links/ohci/ohci_diag.h"
#include "links/ohci/ohci_dma.h"
#include "rtcore/print.h"
#include "tests/links/ohci/ohci_card_fixture.h"

using VornSim::RegisterEvent;

namespace {

// A pool over plain aligned memory with a made-up physical address.
class Pool {
 public:
  // The size should be a multiple of 16, because both aligned_alloc and DmaInitPool work with that
  // alignment.
  explicit Pool(uint32_t size, uint32_t physical = 0x10000000)
      : mMemory(static_cast<uint8_t*>(std::aligned_alloc(16, size))), mSize(size) {
    // Filling with 0xFF makes it visible which bytes DmaAllocBlock clears later.
    std::memset(mMemory.get(), 0xFF, size);
    EXPECT_EQ(DmaInitPool(&mPool, size, physical, mMemory.get()), 1);
  }
  // The destructor body runs before the members are destroyed, so the pool is released while its
  // backing memory still exists.
  ~Pool() { DmaReleasePool(&mPool); }
  DmaPool* operator->() { return &mPool; }
  DmaPool* get() { return &mPool; }
  uint8_t* memory() { return mMemory.get(); }
  // Counts the entries of the free list by walking it. A count of 1 after releases shows that
  // neighbouring blocks were merged, and a fully allocated pool gives 0.
  int freeBlocks() const {
    int n = 0;
    for (DmaBlockHandle* block = mPool.freeList; block != nullptr; block = block->next) ++n;
    return n;
  }

 private:
  // Memory from aligned_alloc must go back through free, which the default deleter of unique_ptr
  // would not do.
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> mMemory;
  uint32_t mSize;
  DmaPool mPool{};
};

}  // namespace

TEST(DmaPool, WholePoolComesAndGoesAsOneBlock) {
  Pool pool(65536);
  DmaBlockHandle* block = DmaAllocBlock(pool.get(), 65536);
  ASSERT_NE(block, nullptr);
  // An exact fit leaves no remainder, so the free list becomes empty instead of keeping a block of
  // size zero.
  EXPECT_EQ(pool->freeList, nullptr);
  DmaFreeBlock(pool.get(), block);
  ASSERT_NE(pool->freeList, nullptr);
  EXPECT_EQ(pool->freeList->size, 65536u);
  EXPECT_EQ(pool->freeList->next, nullptr);
  EXPECT_EQ(pool->allocatedList, nullptr);
}

// Requests are rounded up to 16 bytes: 20 becomes 32 and 13 becomes 16. The second block therefore
// starts at offset 32 in both the virtual and the physical range, and 48 bytes are in use.
TEST(DmaPool, BlocksAreRoundedZeroedAndKeepBothAddressesInStep) {
  Pool pool(4096, 0x20001000);
  DmaBlockHandle* first = DmaAllocBlock(pool.get(), 20);
  DmaBlockHandle* second = DmaAllocBlock(pool.get(), 13);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The handle keeps the requested size next to the rounded one, and the rounded one decides where
  // the next block begins.
  EXPECT_EQ(first->size, 20u);
  EXPECT_EQ(first->allocSize, 32u);
  EXPECT_EQ(second->virtualAddress - pool.memory(), 32);
  EXPECT_EQ(second->physical, 0x20001000u + 32);
  EXPECT_EQ(pool->allocatedList, second);  // most recent first
  EXPECT_TRUE(std::all_of(second->virtualAddress, second->virtualAddress + 16, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(second->virtualAddress[16], 0xFF);  // only the rounded size is cleared
  EXPECT_EQ(DmaFreeBytes(pool.get()), 4096u - 48);
}

// Three blocks of 100 bytes take 112 each, 336 together. Whatever the order of release, they must
// end up as one free block at the start of the pool. Order 1, 0, 2 for instance frees the middle
// block first, then joins its lower and finally its upper neighbour.
TEST(DmaPool, NeighboursMergeInEveryReleaseOrder) {
  const int orders[][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
    Pool pool(1024);
    DmaBlockHandle* blocks[3];
    for (auto& block : blocks) block = DmaAllocBlock(pool.get(), 100);
    // This takes the remaining 688 bytes, so the free list is empty before the releases and the
    // last of the three blocks cannot merge with free space behind it.
    DmaBlockHandle* rest = DmaAllocBlock(pool.get(), 1024 - 3 * 112);
    ASSERT_NE(rest, nullptr);
    for (int index : order) DmaFreeBlock(pool.get(), blocks[index]);
    ASSERT_EQ(pool.freeBlocks(), 1);
    EXPECT_EQ(pool->freeList->size, 336u);
    EXPECT_EQ(pool->freeList->virtualAddress, pool.memory());
    // With the tail released as well, 336 and 688 bytes join to the original 1024.
    DmaFreeBlock(pool.get(), rest);
    EXPECT_EQ(pool.freeBlocks(), 1);
    EXPECT_EQ(pool->freeList->size, 1024u);
  }
}

// A bad release must be reported and must leave both lists as they were. Two kinds are tried: a
// handle that is already free, and a handle that belongs to another pool.
TEST(DmaPool, ReleasingTwiceOrIntoAnotherPoolChangesNothing) {
  Pool pool(1024);
  Pool other(1024);
  VornTest::LogCapture log;
  DmaBlockHandle* a = DmaAllocBlock(pool.get(), 32);
  DmaBlockHandle* b = DmaAllocBlock(pool.get(), 32);
  DmaBlockHandle* c = DmaAllocBlock(pool.get(), 32);
  DmaFreeBlock(pool.get(), b);  // stays a block of its own between a and c
  DmaFreeBlock(pool.get(), b);
  char text[128];
  // The message contains the handle's address, which differs from run to run, so the expected text
  // is built here.
  std::snprintf(text, sizeof text, "ERROR: DMA Block Handle %08lX is already free\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(b)));
  EXPECT_TRUE(log.contains(text));
  // The two free blocks are b and the unused tail behind c. They cannot merge while c is
  // allocated.
  EXPECT_EQ(pool.freeBlocks(), 2);

  DmaFreeBlock(other.get(), c);
  std::snprintf(text, sizeof text, "ERROR: Unable to find DMA Block Handle %08lX on the allocated list\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(c)));
  EXPECT_TRUE(log.contains(text));
  EXPECT_EQ(other.freeBlocks(), 1);
  EXPECT_EQ(other->freeList->size, 1024u);
  // The failed release into the other pool leaves c at the head of its own pool's allocated list,
  // so it can still be released properly.
  EXPECT_EQ(pool->allocatedList, c);

  // c merges into b's free block and its handle is released: a second release must not touch it.
  DmaFreeBlock(pool.get(), c);
  DmaFreeBlock(pool.get(), c);
  EXPECT_EQ(pool.freeBlocks(), 1);
  EXPECT_EQ(pool->allocatedList, a);
  // Here b, c and the 928 byte tail form one block of 992 bytes, and a alone remains allocated.
  EXPECT_EQ(DmaFreeBytes(pool.get()), 1024u - 32);
}

// A node needs a descriptor block and a data block. If the second one cannot be had, the first
// must be given back, otherwise each failed attempt would shrink the pool.
TEST(DmaPool, NodeThatDoesNotFitLeavesThePoolAsItWas) {
  Pool pool(65536);
  // 40000 is already a multiple of 16, so 25536 bytes stay free: enough for a 16 byte descriptor,
  // but not for 32000 bytes of data.
  DmaBlockHandle* filler = DmaAllocBlock(pool.get(), 40000);
  ASSERT_NE(filler, nullptr);
  const uint32_t before = DmaFreeBytes(pool.get());
  VornTest::LogCapture log;
  DmaNode* node = nullptr;
  EXPECT_EQ(DmaAllocDmaNode(16, 32000, &node, pool.get()), 0);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"ERROR: No blocks found with enough space in free list\n",
                                                   "ERROR: Unable to allocate data in dma memory\n",
                                                   "ERROR ( DmaAllocDmaNode ) : ExitWithError "}));
  EXPECT_EQ(DmaFreeBytes(pool.get()), before);
  EXPECT_EQ(pool.freeBlocks(), 1);
  // Pool failures are told through the return value and the log. The global error code stays at
  // Ohci_OK, so callers cannot rely on it here.
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);

  log.clear();
  // A descriptor of size zero is refused with its own message, and no message about missing space
  // appears.
  EXPECT_EQ(DmaAllocDmaNode(0, 16, &node, pool.get()), 0);
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"ERROR: Descriptor size 00000000 is invalid\n",
                                                   "ERROR ( DmaAllocDmaNode ) : ExitWithError "}));
  EXPECT_EQ(DmaFreeBytes(pool.get()), before);

  ASSERT_EQ(DmaAllocDmaNode(16, 20000, &node, pool.get()), 1);
  // Descriptor and data are cut from the same free block one after the other, so the data follows
  // directly behind the 16 descriptor bytes.
  EXPECT_EQ(node->data->physical, node->descr->physical + 16);
  DmaFreeDmaNode(pool.get(), node);
  EXPECT_EQ(DmaFreeBytes(pool.get()), before);
}

// Each case breaks one rule and keeps the other: buffer + 4 is misaligned with a valid size of
// 128, while 120 (0x78) is no multiple of 16 at an aligned address. One log line is expected per
// case, and the pool stays without a free list.
TEST(DmaPool, CreationChecksAlignmentAndSize) {
  // The forced alignment makes buffer + 4 certain to be off a 16-byte boundary.
  alignas(16) static uint8_t buffer[256];
  struct Case {
    uint8_t* address;
    uint32_t size;
    const char* text;
  };
  char misaligned[80];
  std::snprintf(misaligned, sizeof misaligned, "ERROR: BlockAddress %08lX must be aligned on a 16-byte boundary!\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(buffer + 4)));
  const Case cases[] = {
      {buffer + 4, 128, misaligned},
      {buffer, 120, "ERROR: BlockSize 00000078 must be in multiples of 16 bytes!\n"},
  };
  for (const Case& c : cases) {
    VornTest::LogCapture log;
    DmaPool pool{};
    EXPECT_EQ(DmaInitPool(&pool, c.size, 0x1000, c.address), 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{c.text});
    EXPECT_EQ(pool.freeList, nullptr);
  }
}

class OhciPhyTest : public SimCardTest {};

TEST_F(OhciPhyTest, WriteStoresTheRegisterThroughPhyControl) {
  EXPECT_EQ(OhciWritePHYReg(&mCard, 4, 0x80), 1);
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);
  std::vector<RegisterEvent> writes = VornSim::registerWrites(mSim);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, OHCI_PHY_CONTROL);
  // The word combines the write request 0x4000, register number 4 in bits 8 to 11 and the data
  // byte 0x80.
  EXPECT_EQ(writes[0].value, 0x4480u);
  EXPECT_EQ(mSim->phy[4], 0x80);
  EXPECT_EQ(OhciWritePHYReg(nullptr, 4, 0x80), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_PHY_WRITE_NULL);
}

// The first hundred polls follow each other without sleeping, so they share one timestamp. The
// simulated clock moves only when the driver sleeps, which lets the test read the pacing from the
// log.
TEST_F(OhciPhyTest, WriteToAPhyThatNeverCompletesPollsAHundredTimesThenTwentyAtOneMillisecond) {
  mSim->knobs.phyNeverCompletes = 1;
  VornSim::clearRegisterLog(mSim);
  EXPECT_EQ(OhciWritePHYReg(&mCard, 5, 0x3F), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_PHY_WRITE);
  std::vector<RegisterEvent> reads;
  for (const RegisterEvent& event : VornSim::registerLog(mSim)) {
    if (event.write == 0) reads.push_back(event);
  }
  ASSERT_EQ(reads.size(), 120u);
  for (int i = 1; i < 100; ++i) EXPECT_EQ(reads[i].ns, reads[0].ns);
  // Read 100 opens the slow phase and still has the first timestamp, because the sleep comes after
  // the poll. That gives 19 gaps between the twenty slow reads, and the twentieth sleep follows
  // the last one.
  EXPECT_EQ(reads[100].ns, reads[0].ns);
  for (int i = 101; i < 120; ++i) EXPECT_EQ(reads[i].ns - reads[i - 1].ns, 1000000u) << i;
  EXPECT_EQ(mClock.sleepsMs().size(), 20u);
}

// Registers 8 and up are a window whose content depends on register 7: its upper three bits select
// the page and its lower four the port. 0x01 is page 0 of port 1, and 0x20 is page 1.
TEST_F(OhciPhyTest, ReadsFollowPageAndPortSelection) {
  mSim->phyPortStatus[1] = 0x04;       // connected
  mSim->phyPortSpeed[1] = 2 << 5;      // peer at S400
  EXPECT_EQ(OhciReadPHYReg(&mCard, 2), 0xE4);  // four ports
  EXPECT_EQ(OhciWritePHYReg(&mCard, 7, 0x01), 1);
  EXPECT_EQ(OhciReadPHYReg(&mCard, 8), 0x04);
  EXPECT_EQ(OhciReadPHYReg(&mCard, 9), 0x40);
  EXPECT_EQ(OhciWritePHYReg(&mCard, 7, 0x20), 1);
  EXPECT_EQ(OhciReadPHYReg(&mCard, 8), 1);  // compliance level on the vendor page
  // 0x12 is masked to 2, so this returns the same value as the read of register 2 above.
  EXPECT_EQ(OhciReadPHYReg(&mCard, 0x12), 0xE4);  // only the low four bits count
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);
}

TEST_F(OhciPhyTest, ReadFailures) {
  EXPECT_EQ(OhciReadPHYReg(nullptr, 1), -1);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_PHY_READ_NULL);

  mSim->knobs.phyWrongReadAddress = 1;
  EXPECT_EQ(OhciReadPHYReg(&mCard, 1), -1);
  // An answer for the wrong register gives -1 but leaves the code at Ohci_OK, which also shows
  // that the earlier null error was cleared. Callers have to test the return value.
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);

  mSim->knobs.phyWrongReadAddress = 0;
  mSim->knobs.phyNeverCompletes = 1;
  // The simulated registers are an array of 32-bit words, hence the byte offset divided by four.
  mSim->regs[OHCI_INT_EVENT_SET / 4] = 0;  // no phyRegRcvd left from the earlier read
  EXPECT_EQ(OhciReadPHYReg(&mCard, 1), -1);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_PHY_READ);
}

// Double and trailing blanks belong to the expected texts. Codes 15002 and 0 stand for numbers
// without an entry and get the fallback text.
TEST(OhciErrorTexts, EveryCodePrintsItsText) {
  const std::pair<int, const char*> cases[] = {
      {2, "OhciError: undefined error type or no error at all"},
      {3, "OhciError:  No Error Detected "},
      {10, "OhciOpen() You are not root"},
      {11, "OhciOpen() Open of device returned "},
      {12, "OhciOpen() Alignement error "},
      {13, "OhciOpen() mmap error"},
      {14, "OhciOpen() Dma allocation error "},
      {16, "OhciOpen() OhciHandle error "},
      {17, "OhciOpen() Memory allocation error "},
      {18, "OhciOpen() Device already opened error  "},
      {19, "OhciOpen() The card number is invalid  "},
      {20, "OhciOpen() HANDLE pointer parameter error "},
      {200, "FastSendPacket() timeout error"},
      {300, "OhciBuffPrep() Dma allocation error  "},
      {301, "OhciBuffPrep() Transmit context already in use "},
      {302, "OhciBuffPrep() structure ohci do not contain valid info "},
      {400, "HandleBusReset() SelfId packet error "},
      {500, "OhciBusReset() ohci device structure error "},
      {501, "OhciBusReset() timeout error - no loop is allowed in the FireWire network "},
      {502, "OhciBusReset() bus reset timeout error "},
      {503, "OhciBusReset() flag parameters error "},
      {600, "PingNode() NodeId error "},
      {700, "InitCard() BusId register error ( should read '1394' ) "},
      {8000, "SoftReset() timeout error"},
      {15002, "unknown error type or unreferenced one"},
      {0, "unknown error type or unreferenced one"},
  };
  for (const auto& [code, text] : cases) {
    VornTest::LogCapture log;
    OhciHandleError(code);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << code;
    EXPECT_EQ(entries[0].text, text) << code;
    // The kind is Error for all codes in the table, even for 3, whose text says that no error was
    // detected.
    EXPECT_EQ(entries[0].kind, VornPlatform::LogKind::Error);
  }
  // A code next to a listed one that is not listed itself has no text of its own: the texts are
  // found by exact code, never by range (15 sits inside the OhciOpen codes, 8001 is the null
  // handle of the soft reset).
  for (const int code : {1, 4, 9, 15, 21, 199, 201, 299, 303, 401, 499, 504, 601, 701, 7999, 8001, -3}) {
    VornTest::LogCapture log;
    OhciHandleError(code);
    auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << code;
    EXPECT_EQ(entries[0].text, "unknown error type or unreferenced one") << code;
  }
}

// Both decoders print a heading first and then the lines for the value, so an input that matches
// nothing still gives the heading.
TEST(OhciDecoders, EventWordsAndAckCodes) {
  struct Case {
    void (*decode)(uint32_t);
    uint32_t value;
    std::vector<std::string> lines;
  };
  const std::string eventHeading = "--- Decode IntEvent : \n";
  const std::string ackHeading = "--- Decode xferStatus ( ack code ) \n";
  // 0x00440020 has bits 5, 18 and 22 set but yields one line, so bits without a text are passed
  // over silently. 0x00030015 has five known bits, printed from the lowest up. For the ack code
  // the low five bits count: 0x0411 is read as 0x11.
  const Case cases[] = {
      {DecodeIntEvent, 0x00440020,
       {eventHeading, "\t No cycle start packet has been received between two cycle start event \n"}},
      {DecodeIntEvent, 0x00030015,
       {eventHeading,
        "\t Transmittion of the request packet complete - the packet has been put in the appropriate host FIFO\n",
        "\t One Request Command Descriptor has been completed\n",
        "\t A packet has been received in the request receive program\n",
        "\t SeldId phase complete - A selfID packet stream has been received \n",
        "\t The PHY Chip has entered in a bus reset phase\n"}},
      {DecodeIntEvent, 0x40000000, {eventHeading, "\t Vendor specific interrupt \n"}},
      {DecodeIntEvent, 0, {eventHeading}},
      {DecodeAck, 0x1B, {ackHeading, "\t Ack tardy\n"}},
      {DecodeAck, 0x0411, {ackHeading, "\t Ack complete\n"}},
      {DecodeAck, 0x0007, {ackHeading, "\t Evt data read \n"}},
      {DecodeAck, 0x10, {ackHeading}},
      {DecodeAck, 0x0C, {ackHeading}},
  };
  for (const Case& c : cases) {
    VornTest::LogCapture log;
    c.decode(c.value);
    EXPECT_EQ(log.texts(), c.lines) << std::hex << c.value;
  }
}

class OhciDiagTest : public SimCardTest {};

TEST_F(OhciDiagTest, SoftResetCompletesOrGivesUpAfterItsBound) {
  EXPECT_EQ(OhciSoftReset(&mCard), 1);
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);

  mSim->knobs.stuckSoftReset = 1;
  VornTest::LogCapture log;
  // The first reset may have slept as well, so the difference is compared, not the total.
  const size_t sleepsBefore = mClock.sleeps().size();
  EXPECT_EQ(OhciSoftReset(&mCard), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_SOFT_RESET);
  // One sleep per poll bounds the wait of a reset bit that never clears.
  EXPECT_EQ(mClock.sleeps().size() - sleepsBefore, OHCI_SOFT_RESET_POLLS);
  EXPECT_TRUE(log.contains("OhciSoftReset return not Ohci_OK"));

  EXPECT_EQ(OhciSoftReset(nullptr), 0);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_SOFT_RESET_HANDLE);
}

TEST_F(OhciDiagTest, RegisterDumpShowsTheControllerAndThePhy) {
  VornTest::LogCapture log;
  VnOhciDisplayRegister(&mCard);
  std::vector<std::string> lines = log.texts();
  auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_EQ(lines.front(), "ohci:\n--------- Registers/GUID_ROM --------- \n");
  // The bytes of 0x31333934 are the ASCII characters "1394".
  EXPECT_TRUE(has("ohci: BusID  ->  busID : 0x31333934 \n"));
  EXPECT_TRUE(has("ohci: GUID 0x50f2ab:12345678\n"));
  // The upper GUID word 0x0050f2ab is split into 24 bits of vendor number, 0x0050f2, and the
  // remaining 8 bits, 0xab.
  EXPECT_TRUE(has("ohci: GUID  -> node_vendor_ID : 0x50f2 - chip_ID_hi : 0xab - chip_ID_lo : 0x12345678 \n"));
  EXPECT_TRUE(has("ohci: Version ->  Version : 0x1 - Revision : 0x10 - Guid Rom flag : 0x1 \n"));
  EXPECT_TRUE(has("ohci: BusOptions ->  max_rec : 0xa - link_speed : 0x2 - cyc_clk_acc : 0x64\n"));
  EXPECT_TRUE(has("ohci: HCControl ->  noByteSwapData : 0 - programPhyEnable : 1 - aPhyEnhanceEnable : 0 - LPS : 0 "
                  "- postedWriteEnable : 0 - linkEnable : 0 - softReset : 0 \n"));
  auto phy = std::find(lines.begin(), lines.end(), "\n----  PHY registers ----\n");
  ASSERT_NE(phy, lines.end());
  // The indexes below need eleven lines: the heading, eight registers, the dashes and the closing
  // line. Without this check they could run past the end.
  ASSERT_GE(lines.end() - phy, 11);
  EXPECT_EQ(phy[1], "PHY Register 0 = 0x00 \n");
  EXPECT_EQ(phy[2], "PHY Register 1 = 0x3f \n");
  EXPECT_EQ(phy[3], "PHY Register 2 = 0xe4 \n");
  EXPECT_EQ(phy[8], "PHY Register 7 = 0x00 \n");
  EXPECT_EQ(phy[9], "---\n");
  EXPECT_EQ(phy[10], "ohci:----------------------------------------------------------------\n\n");

  log.clear();
  VnOhciDisplayRegister(nullptr);
  EXPECT_EQ(log.texts(), std::vector<std::string>{"ohci: invalid OhciHandle\n"});
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_DUMP_HANDLE);

  log.clear();
  OhciDumpPHYRegister(nullptr);
  // Each of the eight reads fails with -1, which is printed sign-extended to 64 bits.
  EXPECT_EQ(log.count("= 0xffffffffffffffff \n"), 8u);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_PHY_READ_NULL);
}

// A handle is valid when it stands in OhciCardDevice. The fixture's card is a usable structure but
// is not entered there at first, so both lookups refuse it.
TEST_F(OhciDiagTest, HandlesOutsideTheTableAreRefused) {
  VornTest::LogCapture log;
  EXPECT_EQ(OhciGetDeviceStruct(&mCard), nullptr);
  EXPECT_EQ(g_OhciCurrentErr, OHCI_ERR_HANDLE);
  char text[160];
  std::snprintf(text, sizeof text, "OhciGetDeviceStruct: invalid OHCI device handle (%lu)",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&mCard)));
  EXPECT_TRUE(log.contains(text));
  EXPECT_EQ(OhciGetDeviceStruct(nullptr), nullptr);

  // The second lookup reports the file and line of its caller. The call must stay directly below
  // this line, or the expected number no longer matches.
  const int line = __LINE__ + 1;
  EXPECT_EQ(OhciGetDeviceStructInt(&mCard), nullptr);
  std::snprintf(text, sizeof text, "OhciGetDeviceStructInt: invalid OHCI device handle (%lu)  %s %d",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&mCard)), __FILE__, line);
  EXPECT_TRUE(log.contains(text)) << text;

  // Slot 2 is used so that the lookup has to search beyond the first entry.
  OhciCardDevice[2] = &mCard;
  EXPECT_EQ(OhciGetDeviceStruct(&mCard), &mCard);
  EXPECT_EQ(OhciGetDeviceStructInt(&mCard), &mCard);
  EXPECT_EQ(g_OhciCurrentErr, Ohci_OK);
}
