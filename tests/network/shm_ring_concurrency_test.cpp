// Rings closed by two threads at once, by the monitor while the owner closes, and by the monitor
// when the peer process is killed: each handle closes once, no monitor thread joins itself; a
// stream between two threads under the sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/shm/SharedMemoryStream.h"
#include "platform/base/BinaryStream.h"
#include "tests/network/ring_support.h"
#include "tests/support/test_support.h"

namespace {

using Queue = SharedMemoryStream::Queue;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::vector<std::string> leftovers(const Guid& guid) { return VornTest::ringLeftovers(guid); }
VornTest::ChildProcess* peer(const std::vector<std::string>& arguments) { return VornTest::startRingPeer(arguments); }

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

struct KillCase {
  const char* name;
  const char* peerMode;  // what the killed process does
  bool weCreate;
  bool weWrite;          // else we read
};

TEST(SharedRingProcesses, AKilledPeerWakesTheSurvivorAndNothingIsLeft) {
  const std::vector<KillCase> cases = {
      {"the reader dies while the writer waits for room", "open-hold", true, true},
      {"the writer dies while the reader waits", "open-hold", true, false},
      {"the creator dies while the opener reads", "create-hold", false, false},
  };
  for (const KillCase& c : cases) {
    const Guid guid = Guid::getNew();
    Queue queue;
    std::unique_ptr<VornTest::ChildProcess> child;
    if (c.weCreate) {
      ASSERT_EQ(queue.create(guid), STATUS_SUCCESS) << c.name;
      child.reset(peer({c.peerMode, guid.uuid.get()}));
      ASSERT_TRUE(child->waitForOutput("opened\n", 10s)) << c.name << child->output();
    } else {
      child.reset(peer({c.peerMode, guid.uuid.get()}));
      ASSERT_TRUE(child->waitForOutput("created\n", 10s)) << c.name << child->output();
      ASSERT_EQ(queue.open(guid), STATUS_SUCCESS) << c.name;
    }
    if (c.weWrite) {
      for (int i = 0; i < SharedMemoryStream::QUEUE_SIZE - 1; ++i) {
        ASSERT_NE(queue.getNextWriteItem(0), nullptr);
        queue.postWriteItem();
      }
    }
    Event waiting;
    std::atomic<bool> gotOne{true};
    std::thread blocked([&] {
      waiting.setSignal();
      gotOne = (c.weWrite ? static_cast<void*>(queue.getNextWriteItem(-1))
                          : static_cast<void*>(queue.getNextReadItem(-1))) != nullptr;
    });
    ASSERT_EQ(waiting.waitForSignal(10000), STATUS_SUCCESS);
    const auto killed = Clock::now();
    child->kill();
    blocked.join();
    EXPECT_FALSE(gotOne) << c.name;
    EXPECT_LT(Clock::now() - killed, 3s) << c.name;
    queue.close();
    EXPECT_TRUE(leftovers(guid).empty()) << c.name;
  }
}

}  // namespace
