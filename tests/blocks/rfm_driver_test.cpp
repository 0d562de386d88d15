// The simulated reflective-memory driver on its own: the limit of its memory, the segment it
// maps, and what read and write copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListDescriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "tests/blocks/rfm_fixture.h"

namespace RfmTest {
namespace {

using Strings = std::vector<std::string>;

// Drives the simulated driver directly, with no block in between: a test puts items on the board's
// lists with add(), calls open(), then read() and write(). The items belong to mItems and the
// lists only link to them, so mItems must keep an item for as long as the driver may use it.
class RfmDriver : public RfmFixture {
 protected:
  void SetUp() override {
    RfmFixture::SetUp();
    Service* const service = driver();
    ASSERT_NE(service, nullptr) << "RFM/Driver from the placed plug-in";
    mDriver = static_cast<Vorn::Driver*>(service->editAsObject(Vorn::Driver::getClassDescriptor()));
    ASSERT_NE(mDriver, nullptr);
    RFM::BoardOpenRecord record{0, 9, 0};
    mBoard = mDriver->openBoard(&record);
    ASSERT_NE(mBoard, nullptr);
    // The PCI index comes from the board's field, which the blocks write.
    FieldInstance cursor(mBoard, "pciIndex");
    *static_cast<U8*>(cursor.getInstance().instance) = 9;
    // The driver keeps the board it hands out in its own list, so mBoard is a plain pointer that
    // no test deletes.
    EXPECT_EQ(mDriver->getBoards()->getCount(), 1);
    EXPECT_EQ((*mDriver->getBoards())[0].get(), mBoard);
  }
  void TearDown() override {
    // mDriver is still null when SetUp stopped at a failed assertion. The close comes before
    // mItems.clear() because the board's lists still link to the items.
    if (mDriver != nullptr) (void)mDriver->close();
    mItems.clear();
    RfmFixture::TearDown();
  }

  // An item of type T on the board's read or write list.
  template <class T>
  RFM::Data<T>* add(unsigned offset, bool read) {
    // Mode and list must agree, so both follow from the same flag. The item has no address until a
    // later open() binds it.
    auto* item = new RFM::Data<T>();
    item->offset = offset;
    item->mode = read ? "r" : "w";
    mItems.emplace_back(item);
    FieldInstance cursor(mBoard, read ? "rdatas" : "wdatas");
    static_cast<VnRfm_sfun::Items*>(cursor.getInstance().instance)->pushBackItem(Link<RFM::Functor>(item));
    return item;
  }

  Vorn::Driver* mDriver = nullptr;
  Vorn::Board* mBoard = nullptr;
  std::vector<std::unique_ptr<RFM::Functor>> mItems;
};

TEST_F(RfmDriver, ItemsUpToTheLastByteAreBoundAndOnePastRefusesTheOpenBindingNone) {
  // Eight bytes from kMemorySize - 8 end exactly at the limit, so this is the highest offset an
  // F64 can have.
  RFM::Data<F64>* const last = add<F64>(kMemorySize - 8, false);
  RFM::Data<U8>* const lastByte = add<U8>(kMemorySize - 1, true);
  RFM::Data<F64>* const early = add<F64>(0, true);
  ASSERT_EQ(mDriver->open(), STATUS_SUCCESS);
  EXPECT_NE(last->value, nullptr);
  EXPECT_NE(lastByte->value, nullptr);
  last->set_value(2.5);
  EXPECT_EQ(mDriver->write(), STATUS_SUCCESS);
  EXPECT_EQ(mDriver->read(), STATUS_SUCCESS);
  // The read in between leaves write items alone, so the value set before the write is still
  // there.
  EXPECT_EQ(last->get_value(), 2.5);
  (void)mDriver->close();

  // One byte further: the open fails, is logged, and no item is bound.
  const struct {
    // Start of an eight-byte item. In the first case kMemorySize - 7 + 8 = kMemorySize + 1, which
    // misses by a single byte.
    unsigned offset;
    bool read;
  } past[] = {{kMemorySize - 7, false}, {kMemorySize, true}, {0xFFFFFFFFu, true}};
  for (const auto& p : past) {
    SCOPED_TRACE(p.offset);
    // This item fits and is added ahead of the bad one, yet it has to stay unbound as well: open()
    // binds all items or none.
    RFM::Data<F64>* const good = add<F64>(16, true);
    RFM::Data<F64>* const bad = add<F64>(p.offset, p.read);
    VornTest::LogCapture log;
    EXPECT_EQ(mDriver->open(), STATUS_FAILURE);
    EXPECT_TRUE(log.contains("passes the board memory")) << "logged";
    EXPECT_EQ(good->value, nullptr);
    EXPECT_EQ(bad->value, nullptr);
    EXPECT_EQ(mDriver->read(), STATUS_FAILURE) << "nothing mapped";
    EXPECT_EQ(mDriver->write(), STATUS_FAILURE);
    (void)mDriver->close();
  }
  (void)early;
}

TEST_F(RfmDriver, TheSegmentIsMadeOnFirstUseFromZerosAndOnlyForItsGroupAndUser) {
  // The 9 is the pciIndex that SetUp put on the board; ring name and index together make up the
  // segment's name.
  const std::string name = "/VORN_RFM_" + mRing + "_9";
  RFM::Data<U64>* const item = add<U64>(64, true);
  ASSERT_EQ(mDriver->open(), STATUS_SUCCESS);
  struct stat status {};
  // Linux shows a shared memory object as a file under /dev/shm, so its size and mode can be
  // checked without opening it.
  ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &status), 0);
  EXPECT_EQ(status.st_size, static_cast<off_t>(kMemorySize));
  // 0117 covers execute for owner and group and every right for others: 0660 passes, while 0664
  // would leave a 4.
  EXPECT_EQ(status.st_mode & 0117, 0u) << std::oct << status.st_mode;
  ASSERT_EQ(mDriver->read(), STATUS_SUCCESS);
  EXPECT_EQ(item->get_value(), 0.0);
}

TEST_F(RfmDriver, ASegmentOfAnotherSizeOrABadRingNameFailsTheOpen) {
  (void)add<F64>(0, true);
  {
    const std::string name = "/VORN_RFM_" + mRing + "_9";
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, 0660);
    ASSERT_GE(fd, 0);
    // The segment now exists before the driver's open, but with a size other than kMemorySize; the
    // driver refuses it and logs the size it found.
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ::close(fd);
    VornTest::LogCapture log;
    EXPECT_EQ(mDriver->open(), STATUS_FAILURE);
    EXPECT_TRUE(log.contains("holds 4096 bytes"));
    ::shm_unlink(name.c_str());
  }
  // SetUp opened the board under a good ring name, so these failures show that the variable is
  // read at open().
  for (const char* ring : {"../etc", "a/b", "", "ring with blanks"}) {
    SCOPED_TRACE(ring);
    ScopedEnv bad("VORN_RFM_RING", ring);
    VornTest::LogCapture log;
    EXPECT_EQ(mDriver->open(), STATUS_FAILURE);
    EXPECT_TRUE(log.contains("VORN_RFM_RING may hold only"));
  }
}

TEST_F(RfmDriver, ReadAndWriteCopyOnlyTheItemsBytesJoiningNeighbours) {
  // Made before the open, at the size the driver accepts and under the board's index, so that test
  // and driver share the same bytes.
  unsigned char* const memory = segment(9);
  ASSERT_NE(memory, nullptr);
  // A pattern other than zero, so that a stray write between the items, say in the gap 42..49,
  // shows in the comparison.
  std::memset(memory, 0x5A, 256);
  // Writes: 32..39 and 40..41 touch (one range), 50..53 stands alone; reads: 100..103 and,
  // overlapping, 102..109.
  RFM::Data<F64>* const w1 = add<F64>(32, false);
  RFM::Data<I16>* const w2 = add<I16>(40, false);
  RFM::Data<F32>* const w3 = add<F32>(50, false);
  RFM::Data<U32>* const r1 = add<U32>(100, true);
  RFM::Data<S64>* const r2 = add<S64>(102, true);
  ASSERT_EQ(mDriver->open(), STATUS_SUCCESS);
  w1->set_value(1.0);
  w2->set_value(-1.0);
  w3->set_value(0.5);
  ASSERT_EQ(mDriver->write(), STATUS_SUCCESS);
  std::vector<unsigned char> expected(256, 0x5A);
  const F64 one = 1.0;
  const I16 minusOne = -1;
  const F32 half = 0.5f;
  std::memcpy(&expected[32], &one, 8);
  std::memcpy(&expected[40], &minusOne, 2);
  std::memcpy(&expected[50], &half, 4);
  EXPECT_EQ(std::memcmp(memory, expected.data(), 256), 0) << "only the written items' bytes changed";

  const U32 word = 0x01020304u;
  const S64 wide = -3;
  std::memcpy(memory + 100, &word, 4);
  std::memcpy(memory + 102, &wide, 8);  // overwrites the word's top half
  ASSERT_EQ(mDriver->read(), STATUS_SUCCESS);
  EXPECT_EQ(r2->get_value(), -3.0);
  // Bytes 100 and 101 still come from word, 102 and 103 from wide. On a little-endian machine they
  // are 04 03 FD FF, so r1 must read 0xFFFD0304.
  U32 low;
  std::memcpy(&low, memory + 100, 4);
  EXPECT_EQ(r1->get_value(), static_cast<double>(low));
  // The comparison stops at 100 because the test itself has changed bytes 100..109.
  EXPECT_EQ(std::memcmp(memory, expected.data(), 100), 0) << "a read changes nothing in the memory";
  // This is the first newCalls() of the test, so the list starts with the openBoard made in SetUp.
  const Strings log = newCalls();
  EXPECT_EQ(log, (Strings{"openBoard(0,9,0)", "open", "write", "read"}));
}

TEST_F(RfmDriver, TheCallLogKeepsTheLastCallsAndCountsThemAll) {
  (void)add<U8>(0, true);
  ASSERT_EQ(mDriver->open(), STATUS_SUCCESS);
  // With openBoard, open and update the total is kCallLogSize + 13 calls, so the log loses the
  // first 13: openBoard, open and eleven reads. That is why it begins with "read".
  constexpr int kReads = RFM::SimulatedDriver::kCallLogSize + 10;
  for (int i = 0; i < kReads; ++i) ASSERT_EQ(mDriver->read(), STATUS_SUCCESS);
  EXPECT_EQ(mDriver->update(), STATUS_SUCCESS);
  const Strings log = calls();
  ASSERT_EQ(log.size(), RFM::SimulatedDriver::kCallLogSize);
  EXPECT_EQ(log.front(), "read");
  EXPECT_EQ(log.back(), "update");
  U64 count = 0;
  ASSERT_EQ(driver()->getFieldInstance("callCount", Instance(&count, DescriptorHelper<U64>::getDescriptor())),
            STATUS_SUCCESS);
  // openBoard, open, the reads and update: the counter also includes the calls that the log has
  // dropped.
  EXPECT_EQ(count, 1u + 1u + kReads + 1u);
  const U64 zero = 0;
  EXPECT_EQ(driver()->getDescriptor()->getField("callCount")->setInstance(Instance(driver(), driver()->getDescriptor()),
                                                                          Instance(&zero, DescriptorHelper<U64>::getDescriptor())),
            STATUS_FAILURE)
      << "read-only";
}

}  // namespace
}  // namespace RfmTest
