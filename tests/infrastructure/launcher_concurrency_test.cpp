// The launcher's thread polls "running" while a text command writes it from another thread.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "infrastructure/services/ServiceLauncher.h"
#include "tests/infrastructure/test_root.h"

namespace {

using VornTest::RootTest;

// "running" written false by a remote "set" while the launcher's thread polls it.
TEST_F(RootTest, ARemoteWriteOfRunningEndsTheLauncher) {
  Services* registry = mRoot.getServices();
  auto linkedService = [&] {
    const std::lock_guard<std::recursive_mutex> held(registry->getLock());
    return registry->mainService.get();
  };
  std::atomic<bool> done{false};
  Status launched = STATUS_FAILURE;
  std::thread launcher([&] {
    launched = ServiceLauncher::launch(&mRoot, Path("/data"), "Parameters/MainForever");
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && linkedService() == nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Vorn::MainExecution* forever = linkedService();
  EXPECT_NE(forever, nullptr);
  auto [status, answer] = command("set root/services/Parameters/MainForever running false");
  EXPECT_EQ(status, STATUS_SUCCESS) << answer;
  while (std::chrono::steady_clock::now() < deadline && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(done);
  // Never leave the thread running: a launcher that missed the write is stopped here.
  if (!done && forever != nullptr) forever->stop();
  launcher.join();
  EXPECT_EQ(launched, STATUS_SUCCESS);
  EXPECT_EQ(linkedService(), nullptr);
}

}  // namespace
