// Rings closed by two threads at once, by the monitor while the owner closes, and by the monitor
// when the peer process is killed (also while this side closes): each handle closes once, no
// monitor thread joins itself, nothing is left in /dev/shm; a stream between two threads under
// the sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

// Whether the established loopback connection whose local port is port holds bytes unread.
bool unreadBytesAt(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    // queues is "tx:rx" in hexadecimal; 01: established
    if (state != "01" || local.size() < 13 || local.substr(8) != wanted) continue;
    const std::size_t colon = queues.find(':');
    if (colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) > 0) return true;
  }
  return false;
}

// Whether every thread of process pid has stopped (a stop signal takes effect a little later).
bool allThreadsStopped(int pid) {
  std::error_code error;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after = line.rfind(')');  // the command name may hold blanks
    if (after == std::string::npos || after + 2 >= line.size() || line[after + 2] != 'T') return false;
    any = true;
  }
  return any;
}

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
      EXPECT_EQ(go.waitForSignal(10000), STATUS_SUCCESS);
      opener.close();
      opener.close();
    });
    std::thread b([&] {
      EXPECT_EQ(go.waitForSignal(10000), STATUS_SUCCESS);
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
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(w.writeItem(i), STATUS_SUCCESS);
    EXPECT_EQ(w.flushBuffer(), STATUS_SUCCESS);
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

TEST(SharedRingProcesses, AnOpenerWhoseCreatorDiesWhileItClosesRemovesTheCreatorsNames) {
  const Guid guid = Guid::getNew();
  std::unique_ptr<VornTest::ChildProcess> child(peer({"create-hold", guid.uuid.get()}));
  ASSERT_TRUE(child->waitForOutput("created\n", 10s)) << child->output();
  Queue queue;
  ASSERT_EQ(queue.open(guid), STATUS_SUCCESS);
  const int port = queue.getControl()->socketPort;
  // A stopped creator cannot answer the close byte, so it dies while this side waits for the answer.
  child->signal(SIGSTOP);
  bool stopped = false;
  for (const auto start = Clock::now(); !stopped && Clock::now() - start < 10s;) {
    stopped = allThreadsStopped(child->pid());
    if (!stopped) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(stopped);
  std::thread closer([&] { queue.close(); });
  bool sent = false;
  for (const auto start = Clock::now(); !sent && Clock::now() - start < 10s;) {
    sent = unreadBytesAt(port);
    if (!sent) std::this_thread::sleep_for(5ms);
  }
  child->kill();
  closer.join();
  EXPECT_TRUE(sent) << "the close byte never reached the creator's socket";
  EXPECT_FALSE(queue.isOpen());
  EXPECT_TRUE(leftovers(guid).empty());
}

}  // namespace
