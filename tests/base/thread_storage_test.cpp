/*
 * Checks that a value set in a ThreadStorage is seen only by the thread that set it, that a new
 * thread starts from null, and that two storages stay independent.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/ThreadStorage.h"

namespace {

TEST(ThreadStorage, EachThreadHasItsOwnValue) {
  ThreadStorage storage;
  ThreadStorage other;
  int mine = 0, theirs = 0;
  EXPECT_EQ(storage.getValue(), nullptr);
  storage.setValue(&mine);
  other.setValue(&theirs);
  void* seenByThread = &mine;
  std::thread thread([&] {
    seenByThread = storage.getValue();
    storage.setValue(&theirs);
  });
  thread.join();
  EXPECT_EQ(seenByThread, nullptr);
  EXPECT_EQ(storage.getValue(), &mine);
  EXPECT_EQ(other.getValue(), &theirs);
}

}  // namespace
