// Values set on the parameter service from several threads while the model thread steps: each
// thread's values reach the model's memory in the order it set them, and none is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/infrastructure/parameters_bridge_fixture.h"

namespace {

using VornTest::dataPoint;
using VornTest::ParametersRoot;

TEST(BridgeConcurrency, ValuesSetFromOtherThreadsArriveInOrderWhileStepsRun) {
  constexpr int kProducers = 4;
  constexpr U64 kValues = 20000;
  Service* const service = ParametersRoot::service();
  ASSERT_NE(service, nullptr);
  static U64 model[kProducers] = {};
  for (int p = 0; p < kProducers; ++p) {
    ASSERT_EQ(createRealTimeParameter(dataPoint(("threads/" + std::to_string(p)).c_str(), &model[p])), STATUS_SUCCESS);
  }
  void* const callback = getParameterUpdateCallback();
  ASSERT_NE(callback, nullptr);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::atomic<int> finished{0};
  std::atomic<bool> timedOut{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      const String name(("threads/" + std::to_string(p)).c_str());
      for (U64 v = 1; v <= kValues && !timedOut.load(); ++v) {
        const String text(std::to_string(v).c_str());
        // A full queue refuses the value; it is set again once the model thread made room.
        while (service->call(String("setValue"), name, text) != STATUS_SUCCESS) {
          if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            break;
          }
          std::this_thread::yield();
        }
      }
      finished.fetch_add(1);
    });
  }

  U64 seen[kProducers] = {};
  bool ordered = true;
  unsigned long long time = 0;
  for (;;) {
    const bool allSet = finished.load() == kProducers;
    time += 50;
    ASSERT_EQ(updateRealTimeParameters(callback, &time), 0);
    for (int p = 0; p < kProducers; ++p) {
      if (model[p] < seen[p]) ordered = false;
      seen[p] = model[p];
    }
    if (allSet || std::chrono::steady_clock::now() > deadline) break;
  }
  for (std::thread& t : producers) t.join();
  ASSERT_FALSE(timedOut.load()) << "the producers did not get their values queued in time";
  EXPECT_TRUE(ordered) << "a value went back to an older one";
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(model[p], kValues) << "producer " << p;
}

}  // namespace
