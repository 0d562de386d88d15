// Each preset builds with the run-time checks it promises: the default build with the C
// library's fortified functions, the address-sanitizer build with the standard library's
// assertions, the thread-sanitizer build with the debug checks (the lock-free queues' one
// consumer) that NDEBUG would remove.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

#if defined(__SANITIZE_THREAD__)

TEST(BuildHardening, ThreadSanitizerBuildKeepsTheDebugChecks) {
#ifdef NDEBUG
  FAIL() << "NDEBUG is defined: the one-consumer check of the lock-free queues is compiled out";
#endif
}

#elif defined(__SANITIZE_ADDRESS__)

TEST(BuildHardeningDeath, AddressSanitizerBuildChecksContainerIndexes) {
  std::vector<int> values(2, 0);
  volatile size_t index = 5;
  EXPECT_DEATH(values[index] = 1, "__n < this->size()");
}

#elif defined(__OPTIMIZE__)

TEST(BuildHardeningDeath, DefaultBuildStopsAnOverflowingCopy) {
  char source[16] = "fifteen bytes..";
  char target[4];
  volatile size_t length = sizeof source;
  EXPECT_DEATH(
      {
        std::memcpy(target, source, length);
        std::printf("%c\n", target[0]);
      },
      "buffer overflow detected");
}

#endif

}  // namespace
