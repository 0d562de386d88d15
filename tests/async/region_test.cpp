/*
 * Checks the shared region that a controller creates and its send and receive blocks attach to,
 * down to single byte offsets. A test enters a controller and blocks through the fixture, has the
 * region created and the blocks attached, then reads the mapping at the controller's shmBase or a
 * block's area. The order is fixed: blocks are registered before the controller creates the
 * region, because their widths and parameter counts decide its size, and they attach afterwards by
 * name. Further tests cover a region that cannot be created or has vanished, and one whose header
 * was overwritten.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

#include "async/async_region.h"
#include "async/async_registry.h"
#include "async/async_shm.h"
#include "rtcore/error_state.h"
#include "rtcore/run_settings.h"
#include "tests/async/async_fixture.h"

using namespace AsyncRegion;

namespace {

class Region : public AsyncTest::AsyncFixture {
 protected:
  // Reads go through load because the layout is packed: an int32_t may stand at an odd offset such
  // as 27633, where reading through a cast pointer would be undefined.
  template <class T>
  T at(const AsyncCtrlBlock* c, size_t offset) const {
    return load<T>(c->shmBase, offset);
  }
  std::string text(const AsyncCtrlBlock* c, size_t offset) const {
    return std::string(reinterpret_cast<const char*>(c->shmBase + offset));
  }
};

// The expected numbers follow from the widths. The header takes 68 bytes plus 4 for each area,
// here 80, and the controller area 12129, so the first area starts at 12209. A send area takes
// 5140 + 8n bytes: 5148 for n = 1 leads to 17357, 5172 for n = 4 to 22529. A receive area takes
// 5088 + 8n: 5104 for n = 2 leads to the arrays at 27633.
TEST_F(Region, TwoSendsAndOneReceiveAreLaidOutByteForByte) {
  AsyncCtrlBlock* c = addController(1, {1.5, 2.5, 3.5});
  addSend(1, 11, 1, 0, {7.0, 8.0});
  addSend(1, 12, 4, 1);
  addRecv(1, 21, 2, {9.0});
  createAndAttach(c);
  ASSERT_NE(c->shmBase, nullptr);
  EXPECT_EQ(c->shmSize, 27709);
  int recorded = 0;
  GetCtrlMemorySize(1, &recorded);
  EXPECT_EQ(recorded, 27709);
  EXPECT_EQ(std::string(c->shmName), std::string("AsyncP_") + MODEL_NAME + "_" + std::to_string(getpid()) + "_1");

  EXPECT_EQ(at<int32_t>(c, kNumSend), 2);
  EXPECT_EQ(at<int32_t>(c, kNumRecv), 1);
  EXPECT_EQ(at<int32_t>(c, kCtrlOffset), 80);
  EXPECT_EQ(at<int32_t>(c, kExecState), 1);
  EXPECT_EQ(at<int32_t>(c, kCtrlIntParam), 77);
  EXPECT_EQ(at<int32_t>(c, kAreaOffsets), 12209);
  EXPECT_EQ(at<int32_t>(c, kAreaOffsets + 4), 17357);
  EXPECT_EQ(at<int32_t>(c, kAreaOffsets + 8), 22529);
  // Both wake-up semaphores start at 0, so the first wait on them blocks until a post; the lock
  // starts at 1, so its first taker gets through.
  EXPECT_EQ(VornSemGetValue(sem(c->shmBase, kMainSend)), 0);
  EXPECT_EQ(VornSemGetValue(sem(c->shmBase, kMainLock)), 1);
  EXPECT_EQ(VornSemGetValue(sem(c->shmBase, kMainRecv)), 0);

  // The controller's id, like a send area's mode, is a single byte and is compared without load;
  // the block ids are 32 bits wide.
  EXPECT_EQ(c->shmBase[80 + kCtrlId], 1);
  EXPECT_EQ(at<double>(c, 80 + kCtrlFloatParams), 100.0);
  EXPECT_EQ(at<double>(c, 80 + kCtrlFloatParams + 8 * 11), 111.0);
  EXPECT_EQ(text(c, 80 + kCtrlStringParams), "ctrl string 0");
  EXPECT_EQ(text(c, 80 + kCtrlStringParams + 11 * kStringSize), "ctrl string 11");

  // Send area 0 (n 1), send area 1 (n 4), receive area (n 2).
  EXPECT_EQ(at<int32_t>(c, 12209 + kSendDataSize), 8);
  EXPECT_EQ(at<int32_t>(c, 12209 + kSendId), 11);
  EXPECT_EQ(c->shmBase[12209 + kSendMode], 0);
  EXPECT_EQ(at<double>(c, 12209 + kSendFloatParams + 8 * 4), 114.0);
  EXPECT_EQ(text(c, 12209 + kSendStringParams + 4 * kStringSize), "send 11 string 4");
  EXPECT_EQ(at<int32_t>(c, 12209 + kSendOptimized), 0);
  EXPECT_EQ(at<int32_t>(c, 17357 + kSendDataSize), 32);
  EXPECT_EQ(at<int32_t>(c, 17357 + kSendId), 12);
  EXPECT_EQ(c->shmBase[17357 + kSendMode], 1);
  EXPECT_EQ(at<int32_t>(c, 22529 + kRecvDataSize), 16);
  EXPECT_EQ(at<uint32_t>(c, 22529 + kRecvId), 21u);
  EXPECT_EQ(at<double>(c, 22529 + kRecvFloatParams), 420.0);
  EXPECT_EQ(text(c, 22529 + kRecvStringParams), "recv 21 string 0");
  EXPECT_EQ(VornSemGetValue(sem(c->shmBase, 22529 + kRecvAreaLock)), 1);

  // Parameter arrays: controller (3), send 0 (2), send 1 (0), receive (1); then 12 zero bytes.
  size_t p = 27633;
  // Each array is a 4-byte count followed by its doubles, with no padding: 4 + 3 * 8 = 28 bytes
  // for the controller, then 20, 4 and 12. A block without values still has its count of 0.
  EXPECT_EQ(paramArraysStart(c->shmBase, 27709), p);
  EXPECT_EQ(at<int32_t>(c, p), 3);
  EXPECT_EQ(at<double>(c, p + 4 + 16), 3.5);
  p += 28;
  EXPECT_EQ(at<int32_t>(c, p), 2);
  EXPECT_EQ(at<double>(c, p + 4), 7.0);
  EXPECT_EQ(at<double>(c, p + 12), 8.0);
  p += 20;
  EXPECT_EQ(at<int32_t>(c, p), 0);
  p += 4;
  EXPECT_EQ(at<int32_t>(c, p), 1);
  EXPECT_EQ(at<double>(c, p + 4), 9.0);
  p += 12;
  EXPECT_EQ(p, 27697u);
  // The tail is 4 bytes for each block, 12 for these three, and ends the region at 27697 + 12 =
  // 27709.
  for (size_t i = p; i < 27709; ++i) EXPECT_EQ(c->shmBase[i], 0) << i;
  char why[128];
  EXPECT_EQ(check(c->shmBase, 27709, why, sizeof why), 0) << why;
}

// One layout: the block widths that go in, and the size and offsets that must come out.
struct SizeCase {
  std::vector<int> sendWidths;
  std::vector<int> recvWidths;
  int ctrlParams;
  size_t size;
  std::vector<int> offsets;  // ctrlOffset, then the areas
  // Where the parameter arrays start. In the third row the last area starts at 17369 and takes
  // 5088 + 2 * 8 bytes, giving 22473; three counts and a tail of 8 bytes then make the size 22493.
  size_t arrays;
};

TEST_F(Region, SizesAndOffsetsFollowTheBlocks) {
  const SizeCase cases[] = {
      {{}, {}, 0, 12201, {68}, 12197},
      {{}, {}, 2, 12217, {68}, 12197},
      {{3}, {2}, 0, 22493, {76, 12205, 17369}, 22473},
      {{0}, {}, 0, 17353, {72, 12201}, 17341},
  };
  int id = 10;
  for (const auto& k : cases) {
    // Each case has its own controller id, since the controllers of earlier cases stay registered
    // within the test.
    ++id;
    std::vector<double> extra(static_cast<size_t>(k.ctrlParams), 0.25);
    AsyncCtrlBlock* c = addController(id, extra);
    for (int w : k.sendWidths) addSend(id, 1, w, 2);
    for (int w : k.recvWidths) addRecv(id, 1, w);
    createAndAttach(c);
    ASSERT_NE(c->shmBase, nullptr);
    EXPECT_EQ(static_cast<size_t>(c->shmSize), k.size) << id;
    EXPECT_EQ(at<int32_t>(c, kCtrlOffset), k.offsets[0]) << id;
    for (size_t i = 1; i < k.offsets.size(); ++i) EXPECT_EQ(at<int32_t>(c, kAreaOffsets + 4 * (i - 1)), k.offsets[i]) << id;
    EXPECT_EQ(paramArraysStart(c->shmBase, k.size), k.arrays) << id;
    EXPECT_EQ(at<int32_t>(c, k.arrays), k.ctrlParams) << id;
  }
}

// The optimisation changes only the flag in the area; the start value of the acknowledge semaphore
// depends on the mode alone: 1 for mode 0, 0 for mode 1, and left uninitialised for mode 2.
struct AttachCase {
  bool optimize;
  int sendMode;
  int ackValue;  // -1: never initialised (its bytes stay zero)
};

TEST_F(Region, SendAttachmentFollowsTheOptimisationAndTheMode) {
  const AttachCase cases[] = {{false, 0, 1}, {false, 1, 0}, {false, 2, -1}, {true, 0, 1}, {true, 1, 0}, {true, 2, -1}};
  int id = 0;
  for (const auto& k : cases) {
    ++id;
    if (k.optimize) {
      setenv("ASYNC_SEND_OPTIMIZE", "", 1);
    } else {
      unsetenv("ASYNC_SEND_OPTIMIZE");
    }
    VornTest::LogCapture log;
    AsyncCtrlBlock* c = addController(id);
    AsyncTest::SendBlock& s = addSend(id, 5, 2, k.sendMode);
    createAndAttach(c);
    uint8_t* area = s.record->area;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(load<int32_t>(area, kSendOptimized), k.optimize ? 1 : 0);
    EXPECT_TRUE(log.contains(k.optimize ? "ASYNC_SEND_OPTIMIZE declared: Send Async block using optimizations"
                                        : "ASYNC_SEND_OPTIMIZE undeclared:Send Async block not using optimizations"));
    EXPECT_TRUE(log.contains("Shared memory created"));
    EXPECT_TRUE(log.contains("Shared memory opened"));
    if (k.ackValue < 0) {
      // The semaphore's value cannot be asked for here, as it was never initialised, so its raw
      // bytes are checked instead.
      for (size_t i = 0; i < kSemSize; ++i) EXPECT_EQ(area[kSendAckSem + i], 0);
    } else {
      EXPECT_EQ(VornSemGetValue(sem(area, kSendAckSem)), k.ackValue);
    }
    EXPECT_EQ(VornSemGetValue(sem(area, kSendDataReady)), 0);
    EXPECT_EQ(VornSemGetValue(sem(area, kSendAreaLock)), 1);
    // Taking and releasing the mutex shows that it was initialised and that the attachment does
    // not leave it held.
    EXPECT_EQ(VornMutexSlot_TryLock(mutex(area, kSendMutex)), 0);
    EXPECT_EQ(VornMutexSlot_Unlock(mutex(area, kSendMutex)), 0);
  }
}

TEST_F(Region, AReceiveBlockWritesOnlyItsArrayValues) {
  AsyncCtrlBlock* c = addController(1);
  // The id is above 2147483647, the largest int32_t, so it survives only if it is handled as
  // unsigned all the way.
  AsyncTest::RecvBlock& r = addRecv(1, 3000000000u, 1, {4.0, 5.0});
  AsyncTest::RecvBlock& r2 = addRecv(1, 2, 1, {6.0});
  createAndAttach(c);
  ASSERT_NE(r.record->area, nullptr);
  EXPECT_EQ(load<uint32_t>(r.record->area, kRecvId), 3000000000u);
  size_t arrays = paramArraysStart(c->shmBase, static_cast<size_t>(c->shmSize));
  size_t first = arrays + 4;  // the controller's array holds nothing
  EXPECT_EQ(at<int32_t>(c, first), 2);
  EXPECT_EQ(at<double>(c, first + 4), 4.0);
  EXPECT_EQ(at<double>(c, first + 12), 5.0);
  // The first block's array takes 4 + 2 * 8 = 20 bytes, so the second one's count follows at first
  // + 20 and its value at first + 24.
  EXPECT_EQ(at<int32_t>(c, first + 20), 1);
  EXPECT_EQ(at<double>(c, first + 24), 6.0);
  (void)r2;
}

// The controller sizes each block's array by the count the block registered; a send block that
// holds more values than that writes only as many, so the next array stays as it was.
TEST_F(Region, ASendBlockWritesNoMoreArrayValuesThanItsControllerMadeRoomFor) {
  AsyncCtrlBlock* c = addController(1);
  AsyncTest::SendBlock& wide = addSend(1, 1, 1, 0, {7.0, 8.0, 9.0});
  AsyncTest::SendBlock& next = addSend(1, 2, 1, 0, {6.0});
  // The blocks are registered by hand, not through createAndAttach, so that the count given here
  // (1) can differ from the three values the block holds.
  ASSERT_EQ(AddAsyncSend2(1, 1, &wide.record->index, 1, 1), 0);  // room for one value
  ASSERT_EQ(AddAsyncSend2(1, 1, &next.record->index, 2, 1), 0);
  CB_AfterInit_GenAsync_Ctrl(c);
  ASSERT_NE(c->shmBase, nullptr);
  // The neighbour attaches first on purpose. If the wide block then wrote its second value, it
  // would land at first + 12, on the count 1 already written there, and the checks below would see
  // it.
  CB_AfterInit_SendAddData(next.record);
  CB_AfterInit_SendAddData(wide.record);
  const size_t first = paramArraysStart(c->shmBase, static_cast<size_t>(c->shmSize)) + 4;
  EXPECT_EQ(at<int32_t>(c, first), 1);
  EXPECT_EQ(at<double>(c, first + 4), 7.0);
  EXPECT_EQ(at<int32_t>(c, first + 12), 1);
  EXPECT_EQ(at<double>(c, first + 16), 6.0);
  char why[128] = "";
  EXPECT_EQ(check(c->shmBase, static_cast<size_t>(c->shmSize), why, sizeof why), 0) << why;
}

TEST_F(Region, FailuresToCreateOrOpenPrintWithoutAnErrorStatus) {
  VornTest::LogCapture log;
  std::string longName(300, 'm');  // longer than a shared-memory name may be
  std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", longName.c_str());
  AsyncCtrlBlock* c = addController(1);
  AsyncTest::SendBlock& s = addSend(1, 1, 2, 1);
  AsyncTest::RecvBlock& r = addRecv(1, 1, 2);
  createAndAttach(c);
  EXPECT_EQ(c->shmBase, nullptr);
  // The controller fails once to create the region, and each of the two blocks then fails once to
  // open it.
  EXPECT_EQ(log.count("Cannot create shared memory"), 1u);
  EXPECT_EQ(log.count("Cannot open shared memory"), 2u);
  EXPECT_EQ(VornErrorStatus, 0);
  // With nothing attached the steps do nothing.
  s.output = 0.0;
  sendStep(s, 1.0);
  recvStep(r, 1.0);
  AsyncShm_StepTiming(c, 1.0, "sfun_gen_async_ctrl");
  AsyncShm_WriteState(c);
  EXPECT_EQ(s.output, 0.0);
  EXPECT_EQ(r.outputs[0], 0.0);
  EXPECT_EQ(VornErrorStatus, 0);
  EXPECT_TRUE(VornTest::shmNamesContaining("AsyncP_").empty());
}

TEST_F(Region, ARegionGoneBeforeAttachmentIsNotOpened) {
  VornTest::LogCapture log;
  AsyncCtrlBlock* c = addController(1);
  AsyncTest::SendBlock& s = addSend(1, 1, 2, 1);
  ASSERT_EQ(AddAsyncSend2(1, 2, &s.record->index, 1, 0), 0);
  CB_AfterInit_GenAsync_Ctrl(c);
  ASSERT_NE(c->shmBase, nullptr);
  // Unlinking removes only the name; the controller's own mapping stays valid. The block opens the
  // region by name, so it finds nothing and keeps a null area.
  shm_unlink((std::string("/") + c->shmName).c_str());
  CB_AfterInit_SendAddData(s.record);
  EXPECT_EQ(s.record->area, nullptr);
  EXPECT_EQ(log.count("Cannot open shared memory"), 1u);
  EXPECT_EQ(VornErrorStatus, 0);
}

// The process may write anywhere in the region: a controller offset it changed must not move the
// model's writes of the step timing and the stamps (here far outside the mapping).
TEST_F(Region, TheControllerAreaStaysWhereItWasCreatedWhateverTheProcessWritesInTheHeader) {
  AsyncCtrlBlock* c = addController(1);
  addSend(1, 1, 2, 2);
  createAndAttach(c);
  ASSERT_NE(c->shmBase, nullptr);
  // The true offset has to be read before the next line overwrites it, as the checks below need it
  // to find the controller area.
  const size_t area = static_cast<size_t>(at<int32_t>(c, kCtrlOffset));
  store<int32_t>(c->shmBase, kCtrlOffset, 0x40000000);
  AsyncShm_StepTiming(c, 1.25, "sfun_gen_async_ctrl");
  AsyncShm_PauseStamp(c);
  AsyncShm_ResumeStamp(c);
  EXPECT_EQ(at<double>(c, area + kModelTime), 1.25);
  EXPECT_NE(at<uint64_t>(c, area + kStepTsc), 0u);
  // The pause and resume stamps are kept twice, in the controller block and in the region, and
  // both copies must agree.
  EXPECT_EQ(at<uint64_t>(c, area + kPauseTsc), c->pauseTsc);
  EXPECT_EQ(at<uint64_t>(c, area + kResumeTsc), c->resumeTsc);
}

TEST_F(Region, ABlockOfAnUnknownControllerAttachesSilently) {
  VornTest::LogCapture log;
  // No controller 4 was entered, so there is no region to look for: the area stays null, and
  // unlike a failed open this prints nothing.
  AsyncTest::SendBlock& s = addSend(4, 1, 2, 1);
  CB_AfterInit_SendAddData(s.record);
  EXPECT_EQ(s.record->area, nullptr);
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
