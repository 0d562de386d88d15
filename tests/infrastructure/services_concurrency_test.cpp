// The registry used from several threads at once: first requests of one service, and a request
// that goes straight to a plug-in while a remote write activates the same declaration.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/infrastructure/registry_fixture.h"

namespace {

using VornTest::counter;

class ServicesConcurrency : public VornTest::RegistryFixture {
 protected:
  Services* loaded() {
    install(VORN_PLUGIN_GOOD, "libParameters.so");
    Services* registry = makeRegistry();
    EXPECT_EQ(registry->load(), STATUS_SUCCESS);
    return registry;
  }
};

// Every thread gets the one instance, made and initialised once: the others wait for the attempt
// that runs without the registry's lock.
TEST_F(ServicesConcurrency, FirstRequestsOnManyThreadsShareOneInstance) {
  Services* registry = loaded();
  constexpr int kThreads = 6;
  std::vector<Service*> got(kThreads, nullptr);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      got[static_cast<size_t>(t)] = registry->getService("Parameters/Plain");
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(got[0], nullptr);
  for (Service* service : got) EXPECT_EQ(service, got[0]);
  EXPECT_EQ(counter(got[0], "initialized"), 1);
}

// A request made of the plug-in itself reads the declaration under the registry's lock, as the
// write of "activated" on the command thread changes it.
TEST_F(ServicesConcurrency, ADirectRequestAndAnActivationOfOneDeclarationAgree) {
  Services* registry = loaded();
  Plugin* plugin = registry->findPlugin("Parameters", 10);
  ASSERT_NE(plugin, nullptr);
  ServiceInfo* info = plugin->getServiceInfo("Plain");
  ASSERT_NE(info, nullptr);
  Service* requested = nullptr;
  std::thread request([&] {
    bool firstGet = false;
    requested = plugin->getService("Plain", firstGet);
  });
  EXPECT_EQ(info->setActivated(true), STATUS_SUCCESS);
  request.join();
  ASSERT_NE(requested, nullptr);
  const std::lock_guard<std::recursive_mutex> held(registry->getLock());
  EXPECT_EQ(requested, info->getInstance());
  EXPECT_EQ(counter(requested, "initialized"), 1);
}

}  // namespace
