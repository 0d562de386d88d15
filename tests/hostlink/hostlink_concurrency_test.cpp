#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hostlink/client_server.h"
#include "hostlink/host_recv.h"
#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(HostLinkConcurrency, ManyProducersClaimDistinctSystemSlots) {
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  const std::string name = "VN_TR_SYS_" + VornTest::uniqueName("conc") + "_" + std::to_string(getpid());
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000), 0);
  memory->hostLinkReady = 1;
  constexpr int kThreads = 4;
  constexpr int kEach = 450;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) ASSERT_EQ(VornSystemCtrl_Notify(9, i, nullptr, t + 1), 0);
    });
  }
  for (auto& producer : producers) producer.join();

  EXPECT_EQ(memory->frameControl.takenCount, kThreads * kEach);
  EXPECT_EQ(memory->writeSlot, kThreads * kEach);
  std::set<std::pair<int, int>> seen;
  for (int slot = 0; slot < kThreads * kEach; ++slot) {
    const SysMsgHeader* header = VornSystemCtrl_SlotHeader(memory, slot);
    EXPECT_EQ(header->ready, 1);
    seen.insert({+header->head.marker, +header->head.value});
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach)) << "every message in a slot of its own";
  EXPECT_EQ(CS_RingPending(&memory->highRing), kThreads * kEach);
  VornSystemCtrl_Stop(&memory, &handle);
}

// Producers on several threads queue system messages while the handler sends them to a host:
// the slots are reused round after round, and no message goes out twice or is lost (unless the
// sender gave its slot up, which it reports), and every slot comes back.
TEST(HostLinkConcurrency, SystemSlotsReusedByManyProducersCarryEveryMessageOnce) {
  VornTest::TempDir directory;
  SysCtrlShm* memory = nullptr;
  int handle = -1;
  const std::string name = "VN_TR_SYS_" + VornTest::uniqueName("reuse") + "_" + std::to_string(getpid());
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &memory, &handle, 1000), 0);
  std::snprintf(memory->frameControl.path, sizeof memory->frameControl.path, "%s", directory.file("sys.log").c_str());
  uint16_t port = 0;
  TargetRequestSettings settings = {memory, nullptr, &port, nullptr, 1, 1, 1, 11, 0, 0, 1000, nullptr};
  ASSERT_EQ(VornTargetRequest_Init(&settings), 0);
  VornHostTool::SendLink host;
  ASSERT_TRUE(host.connect("127.0.0.1", port, 3000));

  constexpr int kProducers = 4;
  constexpr int kEach = 1500;  // three rounds of the 2005 slots
  std::atomic<int> queued{0};
  std::mutex mutex;
  std::set<std::pair<int, int>> seen;
  int duplicates = 0;
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    VornHostTool::Reassembler reassembler;
    while (!stop.load()) {
      VornHostTool::Chunk chunk;
      if (!host.readChunk(&chunk, 20)) continue;
      VornHostTool::Message message;
      if (!reassembler.add(chunk, &message) || message.header.command != 9) continue;
      std::lock_guard<std::mutex> lock(mutex);
      if (!seen.insert({message.header.marker, message.header.value}).second) ++duplicates;
    }
  });
  ASSERT_EQ(VornTargetRequest_FinishInit(), 1);
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        while (VornSystemCtrl_Notify(9, i, nullptr, p + 1) != 0) std::this_thread::sleep_for(100us);
        ++queued;
      }
    });
  }
  const auto received = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((queued.load() < kProducers * kEach || received() < static_cast<size_t>(kProducers * kEach)) &&
         std::chrono::steady_clock::now() < deadline) {
    VornTargetRequest_Handle(-1, nullptr);
    std::this_thread::sleep_for(1ms);  // a main-loop pass
  }
  for (auto& producer : producers) producer.join();
  for (int i = 0; i < 200 && VornTargetRequest_Handle(-1, nullptr) != 3; ++i) std::this_thread::sleep_for(1ms);
  const std::string output = ::testing::internal::GetCapturedStdout();
  size_t givenUp = 0;
  for (size_t at = output.find("frame locked"); at != std::string::npos; at = output.find("frame locked", at + 1)) {
    ++givenUp;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(duplicates, 0);
  }
  EXPECT_GE(received() + givenUp, static_cast<size_t>(kProducers * kEach));
  const int32_t freeSlots = std::atomic_ref<int32_t>(memory->frameControl.releasedCount).load() -
                            std::atomic_ref<int32_t>(memory->frameControl.takenCount).load();
  EXPECT_EQ(freeSlots, VornSystemCtrl_SlotCount(memory)) << "every slot is released once";
  VornTargetRequest_Close();
  stop = true;
  receiver.join();
  host.close();
  VornSystemCtrl_Stop(&memory, &handle);
}

TEST(HostLinkConcurrency, RingDeliversEveryPushOnceInProducerOrder) {
  auto ring = std::make_unique<CS_RequestRing>();
  CS_RingInit(ring.get());
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  std::atomic<bool> done{false};
  std::vector<int> next(kProducers, 0);
  int received = 0;
  std::thread consumer([&] {
    while (received < kProducers * kEach) {
      int32_t row, argument;
      int taken = CS_RingPop(ring.get(), &row, &argument);
      ASSERT_GE(taken, 0);
      if (taken == 0) {
        std::this_thread::yield();
        continue;
      }
      ASSERT_EQ(argument, next[row]) << "producer " << row;
      ++next[row];
      ++received;
    }
    done = true;
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        while (CS_RingPush(ring.get(), p, i) != 0) std::this_thread::yield();
      }
    });
  }
  for (auto& producer : producers) producer.join();
  consumer.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(CS_RingPending(ring.get()), 0);
}

// Producers of one priority push while the handler's ring is nearly full: every entry that
// found the ring full is owed and pushed again by the handler's retry, none twice, none lost.
TEST(HostLinkConcurrency, EveryEntryOwedToAFullRingIsPushedOnceByTheRetry) {
  auto rings = std::make_unique<CS_RequestRing[]>(2);
  CS_RingInit(&rings[0]);
  CS_RingInit(&rings[1]);
  constexpr int kKinds = 4;  // kinds 1 to 4: the high-priority ring
  constexpr int kEach = 3000;
  constexpr int kRoom = 64;  // entries left free when the producers start
  for (int i = 0; i < CS_RING_SIZE - kRoom; ++i) ASSERT_EQ(CS_RingPush(&rings[1], 0, 0), 0);
  VornTest::LogCapture log;  // the full-ring report of every refused push

  std::atomic<int> producersLeft{kKinds};
  std::vector<int> delivered(CS_NB_KINDS, 0);
  std::thread handler([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The handler starts once the ring has refused a push (or every producer is done), so the
    // ring is full at least once however the threads are scheduled.
    while (CS_OwedRequests() == 0 && producersLeft.load() > 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    int total = 0;
    while (total < kKinds * kEach && std::chrono::steady_clock::now() < deadline) {
      CS_RetryOwedRequests(rings.get());
      int32_t row, argument;
      if (CS_RingPop(&rings[1], &row, &argument) != 1) {
        std::this_thread::yield();
        continue;
      }
      if (row == 0) continue;  // the filling
      ASSERT_GT(row, 0);
      ASSERT_LE(row, kKinds);
      ++delivered[row];
      ++total;
      if (producersLeft.load() > 0 && total % 8 == 0) std::this_thread::sleep_for(10us);  // keep the ring full
    }
  });
  std::vector<std::thread> producers;
  for (int kind = 1; kind <= kKinds; ++kind) {
    producers.emplace_back([&, kind] {
      for (int i = 0; i < kEach; ++i) CS_PushRequest(rings.get(), kind, 0);
      producersLeft.fetch_sub(1);
    });
  }
  for (auto& producer : producers) producer.join();
  handler.join();
  for (int kind = 1; kind <= kKinds; ++kind) EXPECT_EQ(delivered[kind], kEach) << "kind " << kind;
  EXPECT_EQ(CS_OwedRequests(), 0);
  EXPECT_EQ(CS_RetryOwedRequests(rings.get()), 0);
  EXPECT_GT(log.count("*** Please report request buffer FULL"), 0u) << "the ring was never full";
  CS_ResetMainMemory();
}

std::vector<std::vector<uint8_t>> gPayloads;

int collect(void*, void* payload, uint32_t length) {
  auto* bytes = static_cast<const uint8_t*>(payload);
  gPayloads.emplace_back(bytes, bytes + length);
  return 0;
}

TEST(HostLinkConcurrency, ReceiveThreadAndDispatcherHandOverEveryRequest) {
  uint8_t loopStarted = 1;
  HostRequestSettings settings = {1, 1, 12, 0, 1, &loopStarted, 1000};
  ASSERT_EQ(VornHostRequest_Init(&settings), 0);
  HostRequestClient client = {1, collect, nullptr};
  handlerDataList[1] = &client;
  constexpr int kRequests = 3000;
  std::atomic<bool> hostOk{true};
  std::thread host([&] {
    VornHostTool::RequestLink link;
    if (!link.connect("127.0.0.1", VornGetHostRequestPort(), 3000)) {
      hostOk = false;
      return;
    }
    for (int i = 0; i < kRequests; ++i) {
      std::vector<uint8_t> payload(static_cast<size_t>((i * 37) % 3000), static_cast<uint8_t>(i));
      if (link.request(1, payload) != static_cast<int>(payload.size() % 256)) {
        hostOk = false;
        return;
      }
    }
  });
  ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (gPayloads.size() < static_cast<size_t>(kRequests) && std::chrono::steady_clock::now() < deadline) {
    if (VornHostRequest_Handle(-1, nullptr) == 11) std::this_thread::sleep_for(50us);
  }
  host.join();
  EXPECT_TRUE(hostOk);
  ASSERT_EQ(gPayloads.size(), static_cast<size_t>(kRequests));
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(gPayloads[i].size(), static_cast<size_t>((i * 37) % 3000)) << i;
    if (!gPayloads[i].empty()) {
      EXPECT_EQ(gPayloads[i].front(), static_cast<uint8_t>(i));
    }
  }
  VornHostRequest_Close();
}

}  // namespace
