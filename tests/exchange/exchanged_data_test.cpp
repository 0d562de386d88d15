// Exchanged data pages: slots packed back to back in zero-filled 4096-byte pages, never across
// two pages, and the reservations that are refused.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "exchange/ExchangedData.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/NativeDescriptor.h"
#include "platform/base/Memory.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Reserves slots in an ExchangedData and checks where they land through two of its fields: mPages,
// the list of pages, and mCurrentIndex, the next free byte of the last page. A reservation moves
// the index by element size times count and opens a page when the rest of the current one is too
// small. Refused and failed reservations must leave both fields as they were.
const Descriptor* f64() { return DescriptorHelper<double>::getDescriptor(); }
const Descriptor* u8() { return DescriptorHelper<unsigned char>::getDescriptor(); }

std::ptrdiff_t offsetIn(const ExchangedData& data, Integer page, const void* slot) {
  return static_cast<const unsigned char*>(slot) - static_cast<const unsigned char*>(data.mPages[page]);
}

bool isZero(const void* page) {
  const unsigned char* bytes = static_cast<const unsigned char*>(page);
  for (int i = 0; i < ExchangedData::PAGE_SIZE; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(ExchangedDataTest, PacksSlotsBackToBackWithoutAlignment) {
  ExchangedData data;
  void* doubles = data.addData(f64(), 4);
  void* bytes = data.addData(u8(), 3);
  void* single = data.addData(f64(), 1);
  ASSERT_EQ(data.mPages.getCount(), 1);
  EXPECT_TRUE(isZero(data.mPages[0]));
  // Four doubles take bytes 0 to 31 and three bytes take 32 to 34, so the last double starts at
  // the odd offset 35 and ends at 43. Code that reads a slot cannot assume alignment.
  EXPECT_EQ(offsetIn(data, 0, doubles), 0);
  EXPECT_EQ(offsetIn(data, 0, bytes), 32);
  EXPECT_EQ(offsetIn(data, 0, single), 35);
  EXPECT_EQ(data.mCurrentIndex, 43);
}

TEST(ExchangedDataTest, ASlotNeverStraddlesAPage) {
  ExchangedData data;
  void* full = data.addData(u8(), ExchangedData::PAGE_SIZE);
  ASSERT_NE(full, nullptr);
  static_cast<unsigned char*>(full)[ExchangedData::PAGE_SIZE - 1] = 0xFF;
  void* next = data.addData(u8(), 1);
  ASSERT_EQ(data.mPages.getCount(), 2);
  EXPECT_EQ(next, data.mPages[1]);
  EXPECT_TRUE(isZero(data.mPages[1]));
  EXPECT_EQ(data.mCurrentIndex, 1);

  ExchangedData partly;
  // 4000 + 100 is 4100, more than 4096, so the 96 bytes left in the first page stay unused.
  partly.addData(u8(), 4000);
  void* after = partly.addData(u8(), 100);
  ASSERT_EQ(partly.mPages.getCount(), 2);
  EXPECT_EQ(after, partly.mPages[1]);
  EXPECT_EQ(partly.mCurrentIndex, 100);
  // A slot that just fits stays in the page.
  ExchangedData exact;
  exact.addData(u8(), 4000);
  EXPECT_EQ(offsetIn(exact, 0, exact.addData(f64(), 12)), 4000);
  EXPECT_EQ(exact.mPages.getCount(), 1);
}

TEST(ExchangedDataTest, RefusesEmptyOversizedAndNegativeSlots) {
  // The third column is the condition expected in the log. 513 doubles are 4104 bytes, 8 too many;
  // the negative and extreme counts must not wrap into a size that seems to fit.
  const struct {
    const Descriptor* type;
    int count;
    const char* check;
  } rows[] = {
      {u8(), 0, "size"},
      {f64(), 513, "size <= PAGE_SIZE"},
      {u8(), ExchangedData::PAGE_SIZE + 1, "size <= PAGE_SIZE"},
      {f64(), -1, "size <= PAGE_SIZE"},
      {u8(), INT_MIN, "size <= PAGE_SIZE"},
      {f64(), INT_MAX, "size <= PAGE_SIZE"},
      {nullptr, 1, "descriptor"},
  };
  ExchangedData data;
  data.addData(u8(), 10);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.count);
    VornTest::LogCapture log;
    EXPECT_EQ(data.addData(row.type, row.count), nullptr);
    EXPECT_TRUE(log.contains(row.check));
    EXPECT_EQ(data.mPages.getCount(), 1);
    EXPECT_EQ(data.mCurrentIndex, 10);
  }
  // 512 doubles are exactly one page.
  EXPECT_NE(data.addData(f64(), 512), nullptr);
  EXPECT_EQ(data.mPages.getCount(), 2);
}

TEST(ExchangedDataTest, GetPageReservesNothing) {
  ExchangedData data;
  void* first = data.getPage(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(data.mPages.getCount(), 1);
  EXPECT_EQ(data.getPage(ExchangedData::PAGE_SIZE), first);
  EXPECT_EQ(data.mCurrentIndex, 0);

  data.addData(u8(), 4090);
  // 4090 + 6 is exactly 4096 and stays in the page; 10 more bytes need another. That page becomes
  // the current one with index 0, although nothing is reserved in it.
  EXPECT_EQ(data.getPage(6), first);
  void* second = data.getPage(10);
  EXPECT_NE(second, first);
  EXPECT_EQ(data.mPages.getCount(), 2);
  EXPECT_EQ(data.mCurrentIndex, 0);
  EXPECT_TRUE(isZero(second));
  // A size that cannot fit never wraps into one that seems to.
  EXPECT_NE(data.getPage(UINT_MAX), second);
}

bool gFailAllocations = false;
bool failWhenAsked(MemSize) { return gFailAllocations; }

TEST(ExchangedDataTest, APageThatCannotBeHadReservesNothing) {
  ExchangedData data;
  data.addData(u8(), 4000);
  Memory::setFailureHook(&failWhenAsked);
  gFailAllocations = true;
  // 4000 + 200 needs a new page, so this call reaches the allocation that fails.
  void* slot = data.addData(u8(), 200);
  void* page = data.createNewPage();
  // Flag and hook are reset before the first check, so a failing check cannot leave later tests
  // without memory.
  gFailAllocations = false;
  Memory::setFailureHook(nullptr);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(data.mPages.getCount(), 1);
  EXPECT_EQ(data.mCurrentIndex, 4000);
  // The same request succeeds afterwards, so the failure left the data usable.
  EXPECT_NE(data.addData(u8(), 200), nullptr);
  EXPECT_EQ(data.mPages.getCount(), 2);
}

}  // namespace
