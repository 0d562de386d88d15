#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "hostlink/client_server.h"
#include "hostlink/target_msg.h"
#include "rtcore/error_state.h"
#include "tests/support/test_support.h"

namespace {

class ClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CS_RingInit(&rings[0]);
    CS_RingInit(&rings[1]);
    auto* memory = new CS_MainMem{};
    memory->lowRing = rings;
    ASSERT_EQ(CS_SetMainMemory(0, 0, memory), 0);
    mainMem = memory;
  }
  void TearDown() override {
    for (int kind = 0; kind < CS_NB_KINDS; ++kind) CS_FreeBuffer(mainMem, kind);
    CS_ResetMainMemory();
    VornActualStep = nullptr;
  }

  CS_Client client(int kind, int size, int frames) {
    CS_Client result = {};
    result.kind = kind;
    result.dataSize = size;
    result.frameCount = frames;
    return result;
  }

  // A stored message of the given total length for a kind.
  static std::vector<uint8_t> message(int kind, int length, uint8_t fill) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length), fill);
    TargetMsgHeader header = {};
    header.kind = static_cast<int16_t>(kind);
    header.command = 54;
    header.chunkLength = length;
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
  }

  std::unique_ptr<CS_RequestRing[]> ringStorage{new CS_RequestRing[2]};
  CS_RequestRing* rings = ringStorage.get();
  CS_MainMem* mainMem = nullptr;
  VornTest::LogCapture log;
};

TEST_F(ClientServerTest, RegistrationRefusesBadArguments) {
  struct Case {
    int kind;
    uint16_t model;
    int slot;
  } cases[] = {{36, 0, 0}, {-1, 0, 0}, {1, 253, 0}, {1, 7, 0}, {1, 0, 1}};
  for (const auto& c : cases) {
    CS_Client record = client(c.kind, 100, 1);
    EXPECT_EQ(CS_Register(c.model, c.slot, &record, 1), -1) << c.kind << " " << c.model << " " << c.slot;
  }
}

TEST_F(ClientServerTest, RegistrationSizesTheBufferAndPicksTheRing) {
  CS_Client params = client(2, 1000, 1);
  ASSERT_EQ(CS_Register(0, 0, &params, 1), 0);
  EXPECT_EQ(params.state, 1);
  EXPECT_EQ(params.header, &mainMem->headers[2]);
  EXPECT_EQ(params.header->active, 1);
  EXPECT_EQ(params.ring, rings + 1) << "kinds 0 to 5 use the high-priority ring";
  EXPECT_EQ(mainMem->allocatedSize[2], 1642);
  EXPECT_EQ(params.header->frames[0].start, params.frames[0]);
  EXPECT_EQ(params.header->frames[0].frameSize, 1000);
  EXPECT_EQ(mainMem->framePointers[2][0], params.frames[0]);

  CS_Client group = client(6, 100, 1);
  ASSERT_EQ(CS_Register(0, 0, &group, 0), 0);
  EXPECT_EQ(group.ring, rings) << "acquisition kinds use the low-priority ring";
  EXPECT_EQ(mainMem->allocatedSize[6], 0) << "no buffer without allocate";
}

TEST_F(ClientServerTest, SecondFrameStartsHalfwayThroughTheBuffer) {
  CS_Client snapshots = client(3, 1000, 2);
  ASSERT_EQ(CS_Register(0, 0, &snapshots, 1), 0);
  const CS_ClientHeader* header = snapshots.header;
  EXPECT_EQ(header->frameCount, 2);
  EXPECT_EQ(snapshots.frames[1] - snapshots.frames[0], 824) << "(1000 + 642) / 2, on an 8-byte boundary";
  EXPECT_EQ(reinterpret_cast<uintptr_t>(snapshots.frames[1]) % 8, 0u);
  EXPECT_EQ(header->frames[1].frameSize, 500);
  EXPECT_EQ(header->frames[1].offset, 500 + 642 / 2);
  EXPECT_EQ(header->frames[1].index, 1);
}

TEST_F(ClientServerTest, ResizingToTheSameSizeChangesNothing) {
  CS_Client params = client(2, 1000, 1);
  ASSERT_EQ(CS_Register(0, 0, &params, 1), 0);
  uint8_t* before = params.frames[0];
  EXPECT_EQ(CS_SetBufferSize(&params, mainMem), 0);
  EXPECT_TRUE(log.contains("Same memory size (1000) requested!"));
  EXPECT_EQ(params.frames[0], before);

  params.dataSize = 2000;
  EXPECT_EQ(CS_SetBufferSize(&params, mainMem), 0);
  EXPECT_EQ(mainMem->allocatedSize[2], 2642);
}

TEST_F(ClientServerTest, SizingNeedsAnActiveHeaderAndAMainMemory) {
  CS_Client probe = client(1, 500, 1);
  EXPECT_EQ(CS_SetBufferSize(&probe, mainMem), 0);
  EXPECT_TRUE(log.contains("SetBufferSize: Nothing to do! (NONE ACTIVE CONNECTION)"));
  EXPECT_EQ(CS_SetBufferSize(&probe, nullptr), -8);
  EXPECT_TRUE(log.contains("Internal error: Main memory must be set before call of CS_SetBufferSize."));
}

TEST_F(ClientServerTest, QueueingCopiesTheMessageAndAddsARingEntry) {
  double step = 42.7;
  VornActualStep = &step;
  CS_Client blobs = client(5, 1000, 1);
  ASSERT_EQ(CS_Register(0, 0, &blobs, 1), 0);
  auto bytes = message(5, 300, 0xab);
  ASSERT_EQ(CS_RequestSendData(bytes.data(), &blobs), 0);

  const uint8_t* stored = blobs.frames[0] + CS_FRAME_CONTROL_SIZE;
  TargetMsgHeader header;
  std::memcpy(&header, stored, sizeof header);
  EXPECT_EQ(+header.headerLength, 39);
  EXPECT_EQ(+header.stepNumber, 42);
  EXPECT_EQ(+header.chunkLength, 300);
  EXPECT_EQ(stored[299], 0xab);
  EXPECT_EQ(blobs.header->queued.load(), 1);

  int32_t row = -9, argument = -9;
  ASSERT_EQ(CS_RingPop(&rings[1], &row, &argument), 1);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(argument, 0);
  EXPECT_EQ(CS_RingPop(&rings[0], &row, &argument), 0);
}

TEST_F(ClientServerTest, AQueueOfOneRefusesTheSecondMessage) {
  CS_Client blobs = client(5, 1000, 1);
  ASSERT_EQ(CS_Register(0, 0, &blobs, 1), 0);
  auto bytes = message(5, 100, 1);
  ASSERT_EQ(CS_RequestSendData(bytes.data(), &blobs), 0);
  EXPECT_EQ(CS_RequestSendData(bytes.data(), &blobs), -7);
  EXPECT_TRUE(log.contains("Client 5: buffer full. 1 request waiting (max request queue=1)"));
}

TEST_F(ClientServerTest, MessagesGoToConsecutiveSlots) {
  CS_Client probe = client(1, 5000, 1);
  ASSERT_EQ(CS_Register(0, 0, &probe, 1), 0);
  for (int i = 0; i < 5; ++i) {
    auto bytes = message(1, 60, static_cast<uint8_t>(i + 1));
    ASSERT_EQ(CS_RequestSendData(bytes.data(), &probe), 0);
    EXPECT_EQ(probe.frames[0][CS_FRAME_CONTROL_SIZE + i * 1000 + 59], i + 1) << i;
  }
  EXPECT_EQ(probe.header->writeSlot, 0) << "wraps at the queue length";
  EXPECT_EQ(CS_RingPending(&rings[1]), 5);
}

TEST_F(ClientServerTest, RefusesUnregisteredClientsAndOversizeMessages) {
  CS_Client none = {};
  auto bytes = message(4, 100, 0);
  EXPECT_EQ(CS_RequestSendData(bytes.data(), &none), -8);
  EXPECT_TRUE(log.contains("Client 4: not connected to shared memory."));

  CS_Client signals = client(4, 1000, 1);
  ASSERT_EQ(CS_Register(0, 0, &signals, 1), 0);
  auto large = message(4, 201, 0);  // the slot is 1000 / 5 bytes
  EXPECT_EQ(CS_RequestSendData(large.data(), &signals), -1);
  EXPECT_EQ(signals.header->queued.load(), 0);
}

TEST_F(ClientServerTest, FullRingKeepsTheEntryOwedUntilThereIsRoom) {
  for (int i = 0; i < CS_RING_SIZE; ++i) ASSERT_EQ(CS_RingPush(&rings[1], 0, 0), 0);
  EXPECT_EQ(CS_RingPush(&rings[1], 0, 0), -7);

  CS_Client params = client(2, 1000, 1);
  ASSERT_EQ(CS_Register(0, 0, &params, 1), 0);
  auto bytes = message(2, 100, 0);
  EXPECT_EQ(CS_RequestSendData(bytes.data(), &params), 0) << "a full ring is only reported";
  EXPECT_TRUE(log.contains("*** Please report request buffer FULL"));
  EXPECT_EQ(CS_OwedRequests(), 1);
  EXPECT_EQ(CS_RetryOwedRequests(rings), 1) << "still no room";

  int32_t row, argument;
  ASSERT_EQ(CS_RingPop(&rings[1], &row, &argument), 1);
  EXPECT_EQ(CS_RetryOwedRequests(rings), 0);
  int32_t last = -1;
  while (CS_RingPop(&rings[1], &row, &argument) == 1) last = row;
  EXPECT_EQ(last, 2) << "the owed entry was pushed behind the others";
}

TEST_F(ClientServerTest, RingKeepsOrderWrapsAndSkipsUnpublishedEntries) {
  CS_RequestRing& ring = rings[0];
  int32_t row, argument;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < CS_RING_SIZE - 1; ++i) ASSERT_EQ(CS_RingPush(&ring, 6 + i % 30, i), 0);
    for (int i = 0; i < CS_RING_SIZE - 1; ++i) {
      ASSERT_EQ(CS_RingPop(&ring, &row, &argument), 1);
      ASSERT_EQ(argument, i);
    }
  }
  EXPECT_EQ(ring.readIndex, (3 * (CS_RING_SIZE - 1)) % CS_RING_SIZE);
  EXPECT_EQ(ring.writeIndex, ring.readIndex);

  // A claimed position whose row is not yet written is not taken.
  ring.writeCount += 1;
  EXPECT_EQ(CS_RingPop(&ring, &row, &argument), 0);
  ring.entries[ring.readCount % CS_RING_SIZE].row = 7;
  EXPECT_EQ(CS_RingPop(&ring, &row, &argument), 1);
  EXPECT_EQ(row, 7);

  ring.writeCount = ring.readCount + CS_RING_SIZE + 5;  // counts that cannot be
  EXPECT_EQ(CS_RingPop(&ring, &row, &argument), -1);
  EXPECT_EQ(CS_RingPending(&ring), 0);
}

TEST_F(ClientServerTest, ReplacingAMainMemoryFreesTheOldOne) {
  auto* replacement = new CS_MainMem{};
  replacement->lowRing = rings;
  EXPECT_EQ(CS_SetMainMemory(0, 0, replacement), 0);
  EXPECT_TRUE(log.contains("CS_SetMainMemory: overlaying pointer"));
  EXPECT_EQ(CS_GetMainMemory(0, 0), replacement);
  mainMem = replacement;
  EXPECT_EQ(CS_GetMainMemory(0, 1), nullptr);
  EXPECT_EQ(CS_GetMainMemory(253, 0), nullptr);
  EXPECT_EQ(CS_SetMainMemory(253, 0, nullptr), -1);
}

TEST_F(ClientServerTest, PrioritiesAndQueueLengthsByKind) {
  const struct {
    int kind, priority, queue;
  } cases[] = {{1, 1, 5}, {2, 1, 2}, {3, 1, 5}, {4, 1, 5}, {5, 1, 1}, {6, 0, 1}, {35, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(TR_GetClientPriority(c.kind), c.priority) << c.kind;
    EXPECT_EQ(CS_QueueLength(c.kind), c.queue) << c.kind;
  }
}

TEST_F(ClientServerTest, InitWaitSeesTheFlag) {
  int32_t flag = 1;
  EXPECT_EQ(CS_InitWait(&flag, 3), 0);
  flag = 0;
  EXPECT_EQ(CS_InitWait(&flag, 0), -1);
}

}  // namespace

namespace {

TEST_F(ClientServerTest, QueueingAllocatesNothing) {
  CS_Client probe = client(1, 5000, 1);
  ASSERT_EQ(CS_Register(0, 0, &probe, 1), 0);
  auto bytes = message(1, 300, 1);
  const uint64_t before = VornTest::allocationCount();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(CS_RequestSendData(bytes.data(), &probe), 0);
  EXPECT_EQ(VornTest::allocationCount(), before);
}

}  // namespace
