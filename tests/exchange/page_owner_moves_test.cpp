// Page owners moved: a driver interface's exchanged pages with the points into them, and a POSIX
// shared-memory mapping with the duty to remove its name, have one owner at a time. Under the
// address sanitizer a page released twice, or touched after its release, stops the test; the
// checks below also catch a page released too early (the new owner's page poisoned) or not at
// all (a replaced owner's page still live). Mappings are checked with mincore and /dev/shm.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "exchange/DriverInterface.h"
#include "exchange/exchangers/LoopbackExchanger.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/NativeDescriptor.h"
#include "platform/base/SharedMemoryPosix.h"
#include "tests/support/heap_release.h"

namespace {

using VornTest::live;
using VornTest::released;

const Descriptor* f64() { return DescriptorHelper<double>::getDescriptor(); }

DataPointInfo pointInfo(const char* id) {
  DataPointInfo info;
  info.mId = String(id);
  info.mBaseId = String(id);
  return info;
}

// A driver interface with one input point "id" of four doubles (first value `value`) in its
// input page, and one output page of its own.
struct Stocked {
  void* inputPage;
  void* outputPage;
  double* room;
};
Stocked stock(DriverInterface& driver, const char* id, double value) {
  double* const room = static_cast<double*>(driver.mInput.addData(f64(), 4));
  EXPECT_NE(room, nullptr);
  if (room != nullptr) room[0] = value;
  Vorn::ConnectionPoint point;
  point.instance.instance = room;
  point.instance.descriptor = f64();
  point.numDataPoint = 4;
  driver.mDataPoints.insertItem(String(id), point);
  void* const output = driver.mOutput.createNewPage();
  EXPECT_NE(output, nullptr);
  return Stocked{driver.mInput.mPages.isEmpty() ? nullptr : driver.mInput.mPages[0], output, room};
}

void* roomOf(DriverInterface& driver, const char* id) {
  return driver.getDataInInterface(pointInfo(id), Vorn::InOrOut::INPUT, false).instance.instance;
}

void expectEmpty(const DriverInterface& driver) {
  EXPECT_EQ(driver.mInput.mPages.getCount(), 0);
  EXPECT_EQ(driver.mOutput.mPages.getCount(), 0);
  EXPECT_EQ(driver.mInput.mCurrentIndex, 0);
  EXPECT_EQ(driver.mDataPoints.getCount(), 0);
}

class DriverInterfaceMoves : public ::testing::Test {
 protected:
  Vorn::LoopbackExchanger exchanger{Vorn::ExchangerId(1, String("self"))};
};

TEST_F(DriverInterfaceMoves, AMoveConstructionHandsPagesAndPointsOverAndTheSourceStaysUsable) {
  std::optional<DriverInterface> source(std::in_place, &exchanger);
  const Stocked pages = stock(*source, "p", 1.5);
  std::optional<DriverInterface> moved(std::in_place, std::move(*source));

  ASSERT_EQ(moved->mInput.mPages.getCount(), 1);
  EXPECT_EQ(moved->mInput.mPages[0], pages.inputPage);
  ASSERT_EQ(moved->mOutput.mPages.getCount(), 1);
  EXPECT_EQ(moved->mOutput.mPages[0], pages.outputPage);
  EXPECT_EQ(moved->mInput.mCurrentIndex, 32);
  // The point still names its room, which kept its address and its value.
  EXPECT_EQ(roomOf(*moved, "p"), pages.room);
  EXPECT_EQ(pages.room[0], 1.5);
  EXPECT_EQ(moved->mSyncExanger, &exchanger);
  expectEmpty(*source);
  EXPECT_EQ(roomOf(*source, "p"), nullptr);

  // The source takes new pages and points of its own, which its destruction releases alone.
  const Stocked again = stock(*source, "q", 2.5);
  EXPECT_NE(again.inputPage, pages.inputPage);
  EXPECT_EQ(roomOf(*source, "q"), again.room);
  source.reset();
  EXPECT_TRUE(released(again.inputPage));
  EXPECT_TRUE(released(again.outputPage));
  EXPECT_TRUE(live(pages.inputPage));
  EXPECT_TRUE(live(pages.outputPage));
  EXPECT_EQ(pages.room[0], 1.5);

  moved.reset();
  EXPECT_TRUE(released(pages.inputPage));
  EXPECT_TRUE(released(pages.outputPage));
}

TEST_F(DriverInterfaceMoves, AMoveAssignmentReleasesTheTargetsOwnPagesFirstAndTakesTheSources) {
  std::optional<DriverInterface> target(std::in_place, &exchanger);
  std::optional<DriverInterface> source(std::in_place, &exchanger);
  const Stocked old = stock(*target, "old", 1.0);
  const Stocked taken = stock(*source, "new", 2.0);

  *target = std::move(*source);
  EXPECT_TRUE(released(old.inputPage));
  EXPECT_TRUE(released(old.outputPage));
  ASSERT_EQ(target->mInput.mPages.getCount(), 1);
  EXPECT_EQ(target->mInput.mPages[0], taken.inputPage);
  ASSERT_EQ(target->mOutput.mPages.getCount(), 1);
  EXPECT_EQ(target->mOutput.mPages[0], taken.outputPage);
  // The points of the released pages went with them.
  EXPECT_EQ(target->mDataPoints.getCount(), 1);
  EXPECT_EQ(roomOf(*target, "old"), nullptr);
  EXPECT_EQ(roomOf(*target, "new"), taken.room);
  EXPECT_EQ(taken.room[0], 2.0);
  expectEmpty(*source);

  // Assigned over itself an interface keeps what it has.
  DriverInterface& same = *target;
  *target = std::move(same);
  EXPECT_EQ(roomOf(*target, "new"), taken.room);
  EXPECT_TRUE(live(taken.inputPage));

  // The emptied source is assigned to and used again; its destruction leaves the target's pages.
  const Stocked reused = stock(*source, "again", 3.0);
  DriverInterface fresh(&exchanger);
  const Stocked freshPages = stock(fresh, "fresh", 4.0);
  *source = std::move(fresh);
  EXPECT_TRUE(released(reused.inputPage));
  EXPECT_TRUE(released(reused.outputPage));
  EXPECT_EQ(roomOf(*source, "fresh"), freshPages.room);
  expectEmpty(fresh);
  source.reset();
  EXPECT_TRUE(released(freshPages.inputPage));
  EXPECT_TRUE(live(taken.inputPage));
  EXPECT_TRUE(live(taken.outputPage));
  EXPECT_EQ(taken.room[0], 2.0);

  target.reset();
  EXPECT_TRUE(released(taken.inputPage));
  EXPECT_TRUE(released(taken.outputPage));
}

// ---- shared memory --------------------------------------------------------------------------

bool isMapped(const void* address, unsigned size) {
  unsigned char resident[4] = {};
  return mincore(const_cast<void*>(address), size, resident) == 0;
}

std::string objectPath(const String& systemName) { return std::string("/dev/shm") + systemName.get(); }
bool nameExists(const String& systemName) { return access(objectPath(systemName).c_str(), F_OK) == 0; }

constexpr unsigned kSize = 4096;

// Every name a test made is removed again, whatever the test left.
class SharedMemoryMoves : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const Guid& id : {first, second}) (void)SharedMemoryPosix::remove(id);
  }

  Guid first = Guid::getNew();
  Guid second = Guid::getNew();
};

TEST_F(SharedMemoryMoves, AMoveHandsTheMappingAndTheNameOverOnceAndTheSourceMapsAgain) {
  std::optional<SharedMemoryPosix> source(std::in_place);
  source->createName(first);
  ASSERT_EQ(source->doCreate(kSize), STATUS_SUCCESS);
  void* const mapping = source->getBuffer();
  const String name = source->getSystemName();
  std::memcpy(mapping, "moved", 6);

  std::optional<SharedMemoryPosix> moved(std::in_place, std::move(*source));
  EXPECT_EQ(moved->getBuffer(), mapping);
  EXPECT_EQ(moved->getSize(), kSize);
  EXPECT_EQ(source->getBuffer(), nullptr);
  EXPECT_EQ(source->getSize(), 0u);

  // Closing the source, as its destruction does, unmaps nothing and keeps the name.
  source->close();
  EXPECT_TRUE(isMapped(mapping, kSize));
  EXPECT_TRUE(nameExists(name));
  EXPECT_STREQ(static_cast<const char*>(mapping), "moved");
  // A second mapping of the object sees what the moved one writes.
  SharedMemoryPosix opener;
  opener.createName(first);
  ASSERT_EQ(opener.doOpen(kSize), STATUS_SUCCESS);
  std::memcpy(mapping, "shared", 7);
  EXPECT_STREQ(static_cast<const char*>(opener.getBuffer()), "shared");
  opener.close();
  EXPECT_TRUE(nameExists(name)) << "only the creator removes the name";

  // The source makes an object of its own; each destruction ends its own mapping and name.
  source->createName(second);
  ASSERT_EQ(source->doCreate(kSize), STATUS_SUCCESS);
  void* const own = source->getBuffer();
  const String ownName = source->getSystemName();
  EXPECT_NE(own, mapping);
  moved.reset();
  EXPECT_FALSE(isMapped(mapping, kSize));
  EXPECT_FALSE(nameExists(name));
  EXPECT_TRUE(isMapped(own, kSize));
  EXPECT_TRUE(nameExists(ownName));
  source.reset();
  EXPECT_FALSE(isMapped(own, kSize));
  EXPECT_FALSE(nameExists(ownName));
}

TEST_F(SharedMemoryMoves, AMovedFromMappingIsDestroyedFirstWithoutTouchingTheMovedOne) {
  SharedMemoryPosix* const source = new SharedMemoryPosix();
  source->createName(first);
  ASSERT_EQ(source->doCreate(kSize), STATUS_SUCCESS);
  void* const mapping = source->getBuffer();
  const String name = source->getSystemName();
  {
    SharedMemoryPosix moved(std::move(*source));
    delete source;
    EXPECT_TRUE(isMapped(mapping, kSize));
    EXPECT_TRUE(nameExists(name));
    static_cast<unsigned char*>(mapping)[kSize - 1] = 0x5A;
    EXPECT_FALSE(moved.wasCut());
    // Its name is taken while it lives: no second creator.
    SharedMemoryPosix rival;
    rival.createName(first);
    EXPECT_EQ(rival.doCreate(kSize), STATUS_FAILURE);
    EXPECT_TRUE(nameExists(name));
  }
  EXPECT_FALSE(isMapped(mapping, kSize));
  EXPECT_FALSE(nameExists(name));
}

}  // namespace
