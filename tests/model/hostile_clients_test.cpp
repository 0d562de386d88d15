// The running example model against clients of its object API that a test bench must survive:
// a flood of shared-memory "connect" calls on a small /dev/shm, made over the model's HTTP API by
// a real client (cpp-httplib), the answers read by nlohmann::json where they are JSON.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/serialization/Serializer.h"
#include "network/shm/SharedMemoryServer.h"
#include "platform/base/Stream.h"
#include "tests/model/services_start.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<unsigned long long> updateCount(httplib::Client& http) {
  const auto answer = http.Get("/resources/root/services/Parameters/ParametersService&updateCount?format=json");
  if (!answer || answer->status != 200) return std::nullopt;
  const nlohmann::json value = nlohmann::json::parse(answer->body, nullptr, false);
  if (!value.is_object() || !value.contains("U64") || !value["U64"].is_number_unsigned()) return std::nullopt;
  return value["U64"].get<unsigned long long>();
}

// The arguments of a remote "connect" as the system's own client sends them: the version, then
// the outputs' places.
std::string connectArguments() {
  List<String> words;
  for (const char* word : {"1", "0", "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000", ""}) {
    words.pushBackItem(String(word));
  }
  Serializer serializer;
  MemoryStream stream;
  EXPECT_EQ(serializer.save(Instance(&words, DescriptorHelper<List<String>>::getDescriptor()), &stream, nullptr), STATUS_SUCCESS);
  return "json:" + std::string(reinterpret_cast<const char*>(stream.getData()), static_cast<size_t>(stream.getSize()));
}

// A flood of "connect" calls that nobody follows up, on a /dev/shm with room for a few sessions
// more than one client may leave pending: the calls beyond that bound are refused, the model
// steps on through it, and nothing is left in /dev/shm once it has ended.
TEST(HostileClients, AConnectFloodOnASmallDevShmIsRefusedAndTheModelStepsOn) {
  if (!VornTest::ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  const VornTest::ScopedMount small = VornTest::ScopedMount::tmpfs("/dev/shm", "48m");
  ASSERT_TRUE(small.ok()) << small.error();
  VornTest::TempDir dir;
  VornTest::ChildProcess child(VornTest::loneMaster(TARN_1_SM_EXECUTABLE, "2"), VornTest::autoRun("600"),
                               VornTest::modelDir(dir));
  ASSERT_TRUE(child.waitForOutput("RUN mode", 60s)) << child.output();
  httplib::Client http("127.0.0.1", 2525);
  http.set_connection_timeout(2);
  http.set_read_timeout(20);
  http.set_keep_alive(true);
  std::optional<unsigned long long> before;
  for (const auto end = Clock::now() + 30s; !before && Clock::now() < end && child.running();) {
    before = updateCount(http);
    if (!before) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(before) << child.output();

  const std::string arguments = connectArguments();
  int made = 0, refused = 0, bounded = 0;
  for (int i = 0; i < 200; ++i) {
    const auto answer = http.Patch("/resources/root/shared_memory!connect", arguments, "text/plain");
    ASSERT_TRUE(answer) << "call " << i << ": " << httplib::to_string(answer.error()) << "\n" << child.output();
    ASSERT_EQ(answer->status, 200) << answer->body;
    // The call's status on the first line, then its outputs ("4>" the error code).
    if (answer->body.rfind("0\n", 0) == 0) {
      ++made;
    } else {
      ++refused;
      if (answer->body.find("4>TooManyPendingSessions") != std::string::npos) ++bounded;
    }
  }
  EXPECT_EQ(made, SharedMemoryServer::MAX_PENDING_PER_PEER) << "the bound of one client's pending sessions";
  EXPECT_EQ(refused, 200 - made);
  EXPECT_EQ(bounded, refused);
  std::optional<unsigned long long> after;
  for (const auto end = Clock::now() + 30s; Clock::now() < end && child.running();) {
    after = updateCount(http);
    if (after && *after > *before) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(after) << child.output();
  EXPECT_GT(*after, *before) << "the model steps on";
  EXPECT_TRUE(child.running());
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(60s), 0) << child.output();
  EXPECT_EQ(VornTest::shmNamesContaining("vorn_"), std::vector<std::string>{});
}

}  // namespace
