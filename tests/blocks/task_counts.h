// Counts of this process's threads and descriptors for the device tests that check a stopped
// device leaves none behind.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace BlocksTest {

inline int countEntries(const char* folder) {
  int n = 0;
  if (DIR* const dir = opendir(folder)) {
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
  }
  return n;
}

// A thread joined a moment ago can stay listed in /proc/self/task for a moment after the join
// returns: a count taken for comparison waits until two reads 20 ms apart agree, and a count
// expected back waits for it up to 2 s.
inline int settledTaskCount() {
  // The thread sanitizer starts a thread of its own once the process makes its first: one made
  // and joined here keeps that thread out of the count that follows.
  std::thread([] {}).join();
  int seen = countEntries("/proc/self/task");
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int again = countEntries("/proc/self/task");
    if (again == seen) break;
    seen = again;
  }
  return seen;
}

inline int taskCountBackTo(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int seen = countEntries("/proc/self/task");
  while (seen != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    seen = countEntries("/proc/self/task");
  }
  return seen;
}

}  // namespace BlocksTest
