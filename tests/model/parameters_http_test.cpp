// While the example model runs, its parameter service counts the steps it served: read over the
// model's HTTP API by a real client (cpp-httplib) and its answer read by nlohmann::json.
#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "tests/model/services_start.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "updateCount" of the service as the master root on 2525 serves it; nothing while the model
// does not answer (yet).
std::optional<unsigned long long> updateCount() {
  httplib::Client http("127.0.0.1", 2525);
  http.set_connection_timeout(2);
  http.set_read_timeout(10);
  const auto answer = http.Get("/resources/root/services/Parameters/ParametersService&updateCount?format=json");
  if (!answer || answer->status != 200) return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(answer->body, nullptr, false);
  if (!value.is_object() || !value.contains("U64") || !value["U64"].is_number_unsigned()) {
    ADD_FAILURE() << answer->body;
    return std::nullopt;
  }
  return value["U64"].get<unsigned long long>();
}

TEST(ParametersOverHttp, TheUpdateCountGrowsWithTheSteps) {
  VornTest::TempDir dir;
  // Real time on the operating-system timer: the run lasts until it is interrupted.
  VornTest::ChildProcess child(VornTest::loneMaster(TARN_1_SM_EXECUTABLE, "2"), VornTest::autoRun("600"),
                               VornTest::modelDir(dir));
  ASSERT_TRUE(child.waitForOutput("RUN mode", 60s)) << child.output();
  std::optional<unsigned long long> first;
  for (const auto end = Clock::now() + 30s; !first && Clock::now() < end && child.running();) {
    first = updateCount();
    if (!first) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(first) << child.output();
  EXPECT_GT(*first, 0u);
  std::optional<unsigned long long> later;
  for (const auto end = Clock::now() + 30s; Clock::now() < end && child.running();) {
    std::this_thread::sleep_for(50ms);
    later = updateCount();
    if (later && *later > *first) break;
  }
  ASSERT_TRUE(later) << child.output();
  EXPECT_GT(*later, *first);
  // The service as another process reads it: its counters, but not the address of its delegate.
  httplib::Client http("127.0.0.1", 2525);
  http.set_read_timeout(10);
  const auto service = http.Get("/resources/root/services/Parameters/ParametersService?format=json");
  ASSERT_TRUE(service) << child.output();
  EXPECT_EQ(service->status, 200);
  const nlohmann::json fields = nlohmann::json::parse(service->body, nullptr, false);
  ASSERT_FALSE(fields.is_discarded()) << service->body;
  EXPECT_NE(service->body.find("updateCount"), std::string::npos) << service->body;
  EXPECT_EQ(service->body.find("UpdateCallback"), std::string::npos) << service->body;
  const auto address = http.Get("/resources/root/services/Parameters/ParametersService&UpdateCallback?format=json");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->status, 404) << address->body;
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(60s), 0) << child.output();
}

}  // namespace
