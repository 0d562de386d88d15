// Registry writers from several threads at once (modules registering their types while the
// process starts): every registration lands, the entries stay sorted and unique.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "tests/framework/reflection_support.h"

namespace {

TEST(DescriptorsConcurrencyTest, ConcurrentRegistrationsAllLandInOrder) {
  Descriptors::get("");  // the registry itself is made on one thread
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        new Descriptor(String::format("T%0::Type%1", t, i));
        // A name every thread registers, and aliases.
        Descriptors::add("Shared", new Descriptor());
        Descriptors::addAliasTemplate(String::format("Alias%0_%1", t, i), "Shared");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> names = VornTest::registeredNames();
  EXPECT_EQ(names.size(), static_cast<size_t>(2 * kThreads * kEach + 1));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      ASSERT_NE(Descriptors::get(String::format("T%0::Type%1", t, i)), nullptr);
      ASSERT_NE(Descriptors::get(String::format("Alias%0_%1", t, i)), nullptr);
    }
  }
}

}  // namespace
