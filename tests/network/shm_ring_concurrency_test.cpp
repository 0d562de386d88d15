// Rings closed by two threads at once, and by the monitor while the owner closes: each handle
// closes once, no monitor thread joins itself; a stream between two threads under the sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "network/shm/SharedMemoryStream.h"
#include "platform/base/BinaryStream.h"
#include "tests/support/test_support.h"

namespace {

using Queue = SharedMemoryStream::Queue;

TEST(SharedRingClose, ClosingTwiceOrWhileTheMonitorClosesClosesOnce) {
  for (int round = 0; round < 20; ++round) {
    const Guid guid = Guid::getNew();
    Queue creator;
    Queue opener;
    ASSERT_EQ(creator.create(guid), STATUS_SUCCESS);
    ASSERT_EQ(opener.open(guid), STATUS_SUCCESS);
    Event go;
    // The opener's close reaches the creator's monitor while the creator's owner closes too.
    std::thread a([&] {
      go.waitForSignal(10000);
      opener.close();
      opener.close();
    });
    std::thread b([&] {
      go.waitForSignal(10000);
      creator.close();
    });
    go.setSignal();
    a.join();
    b.join();
    creator.close();
    EXPECT_FALSE(creator.isOpen());
    EXPECT_FALSE(opener.isOpen());
    EXPECT_TRUE(VornTest::shmNamesContaining(guid.uuid.get()).empty());
  }
}

TEST(SharedRingClose, AStreamBetweenTwoThreadsCarriesEveryItem) {
  const Guid guid = Guid::getNew();
  SharedMemoryStream out;
  SharedMemoryStream in;
  ASSERT_EQ(out.create(guid), STATUS_SUCCESS);
  ASSERT_EQ(in.open(guid), STATUS_SUCCESS);
  constexpr int kItems = 200000;
  std::thread writer([&] {
    Writer w(&out);
    for (int i = 0; i < kItems; ++i) w.writeItem(i);
    w.flushBuffer();
  });
  Reader r(&in);
  int wrong = 0;
  for (int i = 0; i < kItems; ++i) {
    int value = -1;
    if (r.readItem(value) != STATUS_SUCCESS || value != i) ++wrong;
  }
  writer.join();
  EXPECT_EQ(wrong, 0);
  // A reader that waits when the writer closes wakes without data.
  std::thread closer([&] { out.close(); });
  int value = 0;
  EXPECT_EQ(r.readItem(value), STATUS_FAILURE);
  closer.join();
}

}  // namespace
