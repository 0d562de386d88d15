// Tracked allocation: the tag table, release by delete or Memory::release, refused sizes.
#include <gtest/gtest.h>

#include <new>

#include "platform/base/Memory.h"
#include "tests/support/test_support.h"

namespace {

struct Sample {
  int a = 1;
  double b = 2.0;
};

bool failEverything(MemSize) { return true; }

TEST(Memory, CreateNewCountsEachAllocationUnderItsTag) {
  const std::string tag = VornTest::uniqueName("Sample's descriptor");
  for (int i = 0; i < 3; ++i) {
    void* memory = createNew(sizeof(Sample), 1, tag.c_str(), "Common/Framework/Descriptors", 40);
    ASSERT_NE(memory, nullptr);
    Sample* sample = new (memory) Sample;
    EXPECT_EQ(sample->a, 1);
    if (i == 0) {
      delete sample;  // createNew memory may go back through delete
    } else {
      sample->~Sample();
      Memory::release(memory);
    }
  }
  const Memory::TagStatistics statistics = Memory::getTagStatistics(tag.c_str());
  EXPECT_EQ(statistics.allocations, 3u);
  EXPECT_EQ(statistics.bytes, 3u * sizeof(Sample));
  EXPECT_EQ(statistics.failures, 0u);
  EXPECT_EQ(Memory::getTagStatistics("never used tag").allocations, 0u);
}

TEST(Memory, CreateNewOfSeveralBlocksGivesOneBlockOfTheTotalSize) {
  auto* values = static_cast<int*>(createNew(sizeof(int), 1000, "ints", __FILE__, __LINE__));
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < 1000; ++i) values[i] = i;  // the sanitizers check the extent
  EXPECT_EQ(values[999], 999);
  Memory::release(values);
}

TEST(Memory, ImpossibleRequestsGiveNullAndAnErrorLine) {
  struct Case {
    unsigned size;
    int count;
  };
  const Case cases[] = {{16, -1}, {0xFFFFFFFFu, 0x7FFFFFFF}};
  const std::string tag = VornTest::uniqueName("refused");
  for (const Case& c : cases) {
    VornTest::LogCapture log;
    EXPECT_EQ(createNew(c.size, c.count, tag.c_str(), "Common/System/Test", 12), nullptr);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].kind, VornPlatform::LogKind::Error);
    EXPECT_TRUE(log.contains(tag)) << log.texts()[0];
    EXPECT_TRUE(log.contains("Common/System/Test, line 12")) << log.texts()[0];
  }
  EXPECT_EQ(Memory::getTagStatistics(tag.c_str()).failures, 2u);
}

TEST(Memory, FailureHookMakesAllocationsFail) {
  Memory::setFailureHook(failEverything);
  VornTest::LogCapture log;
  EXPECT_EQ(createNew(8, 1, "hooked", __FILE__, __LINE__), nullptr);
  EXPECT_EQ(Memory::allocate(8), nullptr);
  Memory::setFailureHook(nullptr);
  void* memory = Memory::allocate(8);
  EXPECT_NE(memory, nullptr);
  Memory::release(memory);
}

}  // namespace
