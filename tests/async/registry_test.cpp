/*
 * Checks the registry in which controllers and their send and receive blocks are entered before a
 * region is built from them. It is one process-wide list reached through headCtrl and tailCtrl, so
 * the fixture empties it around each test. Controllers are told apart by the low byte of their id,
 * blocks by their full id, and each kind of block gets its own running index. Results are 0 for
 * success, 1 for a failed allocation or a full list, -1 for an unknown or repeated controller and
 * -2 for a repeated block id.
 */
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

#include "async/async_registry.h"
#include "rtcore/print.h"
#include "tests/support/test_support.h"

namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    AsyncRegistry_Reset();
    global_print_level = VORN_LEVEL_ALWAYS;
  }
  void TearDown() override { AsyncRegistry_Reset(); }
};

// One call on the registry, with the code it must return and the index it must hand out.
struct EntryCase {
  const char* what;
  std::function<int(uint8_t*)> call;
  int result;
  int index;  // -1: not written
};

// One controller 1 with a send block 7 (index 0) and a receive block 7 (index 0) entered first.
TEST_F(Registry, EnteringFormsGiveTheirCodesAndIndexes) {
  // The rows share one controller and depend on their order, as each accepted block raises the
  // next index. Sends get 1, 2, 3 and 4 after the first 0, receives 1, 2 and 3, which gives the
  // final counts 5 and 4. A refused row uses up no index. The Mult forms accept an id that is
  // already there.
  const EntryCase cases[] = {
      {"second send block", [](uint8_t* i) { return AddAsyncSend(1, 3, i, 8); }, 0, 1},
      {"duplicate send id", [](uint8_t* i) { return AddAsyncSend(1, 3, i, 7); }, -2, -1},
      {"duplicate send id, form 2", [](uint8_t* i) { return AddAsyncSend2(1, 3, i, 7, 2); }, -2, -1},
      {"duplicate send id, Mult form", [](uint8_t* i) { return AddAsyncSendMult(1, 3, i, 7); }, 0, 2},
      {"duplicate send id, Mult2 form", [](uint8_t* i) { return AddAsyncSendMult2(1, 3, i, 7, 1); }, 0, 3},
      {"duplicate receive id", [](uint8_t* i) { return AddAsyncRecv(1, 2, i, 7); }, -2, -1},
      {"duplicate receive id, form 2", [](uint8_t* i) { return AddAsyncRecv2(1, 2, i, 7, 0); }, -2, -1},
      {"duplicate receive id, Mult form", [](uint8_t* i) { return AddAsyncRecvMult(1, 2, i, 7); }, 0, 1},
      {"duplicate receive id, Mult2 form", [](uint8_t* i) { return AddAsyncRecvMult2(1, 2, i, 7, 4); }, 0, 2},
      {"the controller by its low byte", [](uint8_t* i) { return AddAsyncRecv2(257, 2, i, 9, 0); }, 0, 3},
      {"unknown controller", [](uint8_t* i) { return AddAsyncSend2(2, 1, i, 1, 0); }, -1, -1},
      {"a full 32-bit id compare", [](uint8_t* i) { return AddAsyncSend(1, 1, i, 7 + 256); }, 0, 4},
  };
  ASSERT_EQ(AddAsyncCtrl(1), 0);
  uint8_t index = 0xEE;
  ASSERT_EQ(AddAsyncSend2(1, 3, &index, 7, 0), 0);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(AddAsyncRecv2(1, 2, &index, 7, 0), 0);
  EXPECT_EQ(index, 0);
  for (const auto& c : cases) {
    // A value no row expects as an index, so an untouched output can be told from a written one.
    uint8_t out = 0xEE;
    EXPECT_EQ(c.call(&out), c.result) << c.what;
    EXPECT_EQ(out, c.index < 0 ? 0xEE : c.index) << c.what;
  }
  EXPECT_EQ(headCtrl->numSendBlocks, 5);
  EXPECT_EQ(headCtrl->numRecvBlocks, 4);
}

TEST_F(Registry, ControllersAreOnePerLowByte) {
  EXPECT_EQ(AddAsyncCtrl(1), 0);
  // With a single controller only the head is set; the tail appears with the second one.
  EXPECT_EQ(tailCtrl, nullptr);
  EXPECT_EQ(AddAsyncCtrl(257), -1);
  EXPECT_EQ(AddAsyncCtrl(2), 0);
  EXPECT_EQ(AddAsyncCtrl(3), 0);
  EXPECT_EQ(headCtrl->id, 1);
  EXPECT_EQ(tailCtrl->id, 3);
  // 514 has the low byte 2, so it counts as controller 2 again, just as 257 counts as 1.
  EXPECT_EQ(AddAsyncCtrl(2 + 512), -1);
}

TEST_F(Registry, ListsComeInIndexOrderAndAnEmptyKindAllocatesNothing) {
  int count = -5;
  int* widths = nullptr;
  int* params = nullptr;
  EXPECT_EQ(GetAsyncSend(1, &count, &widths, &params), -1);  // no controller at all
  // With an empty registry the count is left alone, whereas an unknown id among existing
  // controllers sets it to 0.
  EXPECT_EQ(count, -5);
  ASSERT_EQ(AddAsyncCtrl(1), 0);
  EXPECT_EQ(GetAsyncSend(9, &count, &widths, &params), -1);
  EXPECT_EQ(count, 0);
  // The first argument is how many allocations fail, the second how many succeed before that. The
  // armed failure is not used up by the next call, so it is disarmed afterwards.
  AsyncRegistry_FailAllocations(1, 0);  // any allocation would fail the call
  EXPECT_EQ(GetAsyncRecv(1, &count, &widths, &params), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(widths, nullptr);
  AsyncRegistry_FailAllocations(0, 0);
  uint8_t index;
  AddAsyncSend2(1, 4, &index, 10, 2);
  AddAsyncSend2(1, 1, &index, 11, 0);
  AddAsyncSend2(1, 9, &index, 12, 5);
  ASSERT_EQ(GetAsyncSend(1, &count, &widths, &params), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ((std::vector<int>(widths, widths + 3)), (std::vector<int>{4, 1, 9}));
  EXPECT_EQ((std::vector<int>(params, params + 3)), (std::vector<int>{2, 0, 5}));
  // The two arrays belong to the caller, who releases them with free.
  std::free(widths);
  std::free(params);
}

TEST_F(Registry, MemorySizeIsZeroUntilSet) {
  int size = -1;
  EXPECT_EQ(GetCtrlMemorySize(1, &size), -1);
  EXPECT_EQ(SetCtrlMemorySize(1, 5), -1);
  ASSERT_EQ(AddAsyncCtrl(1), 0);
  EXPECT_EQ(GetCtrlMemorySize(1, &size), 0);
  EXPECT_EQ(size, 0);
  // 257 reaches controller 1 through its low byte, so the size is read back under id 1.
  EXPECT_EQ(SetCtrlMemorySize(257, 27709), 0);
  EXPECT_EQ(GetCtrlMemorySize(1, &size), 0);
  EXPECT_EQ(size, 27709);
}

TEST_F(Registry, FailedAllocationsPrintTheirTexts) {
  VornTest::LogCapture log;
  AsyncRegistry_FailAllocations(1, 0);
  EXPECT_EQ(AddAsyncCtrl(1), 1);
  EXPECT_TRUE(log.contains("AddAsyncCtrl: ELEMENT INVALID IN THE FILE"));
  // The single armed failure was used up by the call before, so the same id is accepted now; the
  // failed attempt left no entry behind.
  ASSERT_EQ(AddAsyncCtrl(1), 0);
  uint8_t index = 0xEE;
  AsyncRegistry_FailAllocations(1, 0);
  EXPECT_EQ(AddAsyncSend2(1, 1, &index, 1, 0), 1);
  AsyncRegistry_FailAllocations(1, 0);
  EXPECT_EQ(AddAsyncRecv2(1, 1, &index, 1, 0), 1);
  EXPECT_EQ(index, 0xEE);
  // A failed entry must change neither the count nor the caller's index, or later blocks would get
  // shifted indexes.
  EXPECT_EQ(headCtrl->numSendBlocks, 0);
  EXPECT_TRUE(log.contains("AddAsyncSend: ELEMENT INVALID IN THE FILE"));
  EXPECT_TRUE(log.contains("AddAsyncRecv: ELEMENT INVALID IN THE FILE"));
  AddAsyncSend2(1, 1, &index, 1, 0);
  AddAsyncRecv2(1, 1, &index, 1, 0);
  int count = 0;
  int* widths = nullptr;
  int* params = nullptr;
  // The widths array is allocated and the one for the parameter counts fails; the call must still
  // report 1 and hand out no half result.
  AsyncRegistry_FailAllocations(1, 1);  // the second array
  EXPECT_EQ(GetAsyncSend(1, &count, &widths, &params), 1);
  AsyncRegistry_FailAllocations(1, 0);
  EXPECT_EQ(GetAsyncRecv(1, &count, &widths, &params), 1);
  EXPECT_EQ(widths, nullptr);
  EXPECT_TRUE(log.contains("GetAsyncSend: Problem Allocating memory"));
  EXPECT_TRUE(log.contains("GetAsyncRecv: Problem Allocating memory"));
}

TEST_F(Registry, A256thBlockOfAKindIsRefused) {
  ASSERT_EQ(AddAsyncCtrl(1), 0);
  uint8_t index = 0;
  // The Mult form allows the same id 5 each time. The indexes run from 0 to 254.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(AddAsyncSendMult(1, 1, &index, 5), 0);
  EXPECT_EQ(index, 254);
  VornTest::LogCapture log;
  index = 0xEE;
  // The count stops at 255, the largest value a byte holds. The refusal gives the same code and
  // text as a failed allocation and leaves the index untouched.
  EXPECT_EQ(AddAsyncSendMult(1, 1, &index, 5), 1);
  EXPECT_EQ(index, 0xEE);
  EXPECT_EQ(headCtrl->numSendBlocks, 255);
  EXPECT_TRUE(log.contains("AddAsyncSend: ELEMENT INVALID IN THE FILE"));
  EXPECT_EQ(AddAsyncRecvMult(1, 1, &index, 5), 0);  // the other kind counts apart
}

}  // namespace
