// GlobalRoot::get() on other threads while the owner publishes the root and withdraws it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/probe_root.h"

namespace {

using VornTest::ProbeRoot;
using ProbeHandle = TypedGlobalRoot<ProbeRoot>;

// Four reader threads poll GlobalRoot::get() without pause while the test thread publishes a
// ProbeRoot and then drops its owner, for twenty rounds. The atomics order the phases: every
// reader must have found the root and read its marker, then every reader must have given up using
// it, and only then is the owner released. The readers keep polling through the withdrawal and are
// joined before the shutdown count is read.
TEST(GlobalRootConcurrencyTest, ReadersSeeTheRootWholeOrNotAtAll) {
  constexpr int kReaders = 4;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    ProbeRoot::reset();
    std::atomic<bool> mayUse{true};
    std::atomic<bool> stop{false};
    std::atomic<int> sawRoot{0};
    std::atomic<int> stoppedUsing{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
      readers.emplace_back([&] {
        bool counted = false;
        bool usingRoot = true;
        while (!stop.load()) {
          // Clearing mayUse alone is not enough, since a reader that loaded it as true may still
          // be reading marker. This acknowledgement comes before the next get(), and usingRoot
          // never turns true again in the round, so the root can be destroyed once all four have
          // counted.
          if (usingRoot && !mayUse.load()) {
            usingRoot = false;
            stoppedUsing.fetch_add(1);
          }
          Root* const root = GlobalRoot::get();
          // A reader finding the root sees what was built before it was published.
          if (root != nullptr && usingRoot) {
            EXPECT_EQ(static_cast<ProbeRoot*>(root)->marker, ProbeRoot::kMarker);
            if (!counted) sawRoot.fetch_add(1);
            counted = true;
          }
        }
      });
    }
    Vorn::SharedPtr<BaseGlobalRoot> owner = BaseGlobalRoot::initializeAs<ProbeHandle>();
    ASSERT_TRUE(owner);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sawRoot.load() < kReaders && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(sawRoot.load(), kReaders);
    // From here the readers only look for the root while its owner withdraws it.
    mayUse.store(false);
    while (stoppedUsing.load() < kReaders && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // FAIL returns from the test, and destroying a joinable std::thread terminates the process, so
    // the readers are joined first.
    if (stoppedUsing.load() < kReaders) {
      stop.store(true);
      for (auto& reader : readers) reader.join();
      FAIL() << "a reader stalled";
    }
    owner = nullptr;
    EXPECT_EQ(GlobalRoot::get(), nullptr);
    stop.store(true);
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(ProbeRoot::shutdowns, 1);
  }
}

}  // namespace
