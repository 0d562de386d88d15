// The push route from raw loopback sockets: after its fixed 200 the connection's frames set the
// fields of their push connections; the frame rules end the stream where the next frame could
// not be found, and step over the frames of a closed connection; several streams at once each
// deliver their own values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/reflection/DescriptorHelper.h"
#include "tests/network/http_test_root.h"
#include "tests/network/raw_client.h"

namespace {

using namespace std::chrono_literals;
using namespace VornTest;

const std::string kPushRequest = "PUT /push/any HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n";
constexpr Natural kPrevious = 0xFFFFFFFFu;

template <class T>
void appendBytes(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

template <class T>
std::string frame(Natural id, const std::vector<T>& values) {
  std::string out;
  appendBytes(out, id);
  appendBytes(out, static_cast<Natural>(values.size()));
  for (T value : values) appendBytes(out, value);
  return out;
}

const Descriptor* f64() { return DescriptorHelper<F64>::getDescriptor(); }
const Descriptor* i32() { return DescriptorHelper<I32>::getDescriptor(); }

class PushRouteTest : public ::testing::Test {
 protected:
  PushRouteTest() {
    gauge = root.addGauge("a");
    levelId = root.openPush("root/a", "level", f64());
    countId = root.openPush("root/a", "count", i32());
    watchedId = root.openPush("root/a", "watched", i32());
  }
  // Once every connection thread ended (their registry's lock orders their writes before the
  // reads of the test).
  bool connectionsEnded() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (root.server->getConnectionCount() > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  TestRoot root;
  Gauge* gauge = nullptr;
  Natural levelId = 0;
  Natural countId = 0;
  Natural watchedId = 0;
};

TEST_F(PushRouteTest, FramesSentWithTheRequestAndAfterItSetTheFields) {
  ASSERT_NE(levelId, 0u);
  ASSERT_NE(countId, 0u);
  Client client(root.port());
  // The first frames come in the request's own segment: the request reader holds them.
  ASSERT_TRUE(client.send(kPushRequest + frame<F64>(levelId, {1.5}) + frame<F64>(kPrevious, {2.5, 3.5})));
  ASSERT_EQ(client.read(kPushAccepted.size()), kPushAccepted);
  // Later frames come from the socket; one is split over two writes.
  const std::string split = frame<I32>(countId, {-7, 42});
  ASSERT_TRUE(client.send(split.substr(0, 6)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(client.send(split.substr(6) + frame<F64>(levelId, {}) + frame<F64>(kPrevious, {9.25})));
  // No answer is written on a push stream.
  EXPECT_EQ(client.read(1, 200ms), "");
  client.close();
  ASSERT_TRUE(connectionsEnded());
  EXPECT_EQ(gauge->level, 9.25);
  EXPECT_EQ(gauge->count, 42);
}

TEST_F(PushRouteTest, AFrameWhoseSuccessorCannotBeFoundClosesTheStream) {
  struct Case {
    const char* what;
    std::string frames;
    F64 level;  // the value once the stream ended
  };
  const Natural unknown = 999;
  const Case cases[] = {
      {"the previous frame's connection before any frame", frame<F64>(kPrevious, {1.0}), 0.0},
      {"an id the manager does not hold", frame<F64>(levelId, {2.0}) + frame<F64>(unknown, {3.0}), 2.0},
      {"a value cut short", frame<F64>(levelId, {4.0}) + frame<F64>(levelId, {5.0}).substr(0, 12), 4.0},
      {"a header cut short", frame<F64>(levelId, {6.0}) + std::string("\x01\x00", 2), 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gauge->level = 0;
    Client client(root.port());
    ASSERT_TRUE(client.send(kPushRequest + c.frames));
    ASSERT_EQ(client.read(kPushAccepted.size()), kPushAccepted);
    // A cut frame waits for its rest a bounded time, then the server closes.
    EXPECT_TRUE(client.closedWithin(20s));
    ASSERT_TRUE(connectionsEnded());
    EXPECT_EQ(gauge->level, c.level);
  }
}

// Its peer closes a connection on another connection than the stream, so the close can come
// before the connection's last frames.
TEST_F(PushRouteTest, AClosedConnectionsFramesAreDroppedAndTheStreamGoesOn) {
  Client client(root.port());
  ASSERT_TRUE(client.send(kPushRequest + frame<F64>(levelId, {1.0}) + frame<I32>(watchedId, {1})));
  ASSERT_EQ(client.read(kPushAccepted.size()), kPushAccepted);
  ASSERT_TRUE(gauge->waitWatched(1));
  // Closed through its reflected method, as its peer does.
  PushConnectionsManager::Use use = root.manager->use(levelId);
  ASSERT_TRUE(use);
  (void)use.get()->close();
  use.release();
  ASSERT_TRUE(client.send(frame<F64>(levelId, {2.0, 3.0}) + frame<F64>(kPrevious, {4.0}) + frame<I32>(watchedId, {2})));
  EXPECT_TRUE(gauge->waitWatched(2));
  EXPECT_FALSE(client.closedWithin(100ms));
  client.close();
  ASSERT_TRUE(connectionsEnded());
  EXPECT_EQ(gauge->level, 1.0);
}

TEST_F(PushRouteTest, TwoStreamsAtOnceEachDeliverTheirOwnValues) {
  Gauge* other = root.addGauge("b");
  const Natural otherId = root.openPush("root/b", "level", f64());
  ASSERT_NE(otherId, 0u);
  constexpr int kFrames = 2000;
  const auto stream = [&](Natural id, F64 base) {
    Client client(root.port());
    ASSERT_TRUE(client.send(kPushRequest));
    ASSERT_EQ(client.read(kPushAccepted.size()), kPushAccepted);
    for (int i = 1; i <= kFrames; ++i) {
      ASSERT_TRUE(client.send(frame<F64>(id, {base + i, base + i + 0.5})));
    }
  };
  std::thread first(stream, levelId, 0.0);
  std::thread second(stream, otherId, 100000.0);
  first.join();
  second.join();
  ASSERT_TRUE(connectionsEnded());
  EXPECT_EQ(gauge->level, kFrames + 0.5);
  EXPECT_EQ(other->level, 100000.0 + kFrames + 0.5);
}

// A peer that sends the head of a frame and then its value a byte every 500 ms holds nobody
// else's pushes: another stream's values land within 100 ms meanwhile.
TEST_F(PushRouteTest, APeerThatTricklesAFrameDoesNotStallTheOtherStreams) {
  Client slow(root.port());
  const std::string slowFrame = frame<F64>(levelId, {7.5});
  ASSERT_TRUE(slow.send(kPushRequest + slowFrame.substr(0, 8)));
  ASSERT_EQ(slow.read(kPushAccepted.size()), kPushAccepted);
  std::thread trickle([&] {
    for (size_t i = 8; i < slowFrame.size(); ++i) {
      std::this_thread::sleep_for(500ms);
      if (!slow.send(slowFrame.substr(i, 1))) break;
    }
  });
  Client normal(root.port());
  ASSERT_TRUE(normal.send(kPushRequest));
  ASSERT_EQ(normal.read(kPushAccepted.size()), kPushAccepted);
  std::this_thread::sleep_for(700ms);  // the slow frame is under way
  for (I32 value = 1; value <= 5; ++value) {
    SCOPED_TRACE(value);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(normal.send(frame<I32>(watchedId, {value})));
    ASSERT_TRUE(gauge->waitWatched(value));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 100ms);
    std::this_thread::sleep_for(300ms);
  }
  trickle.join();
  EXPECT_FALSE(slow.closedWithin(200ms));
  slow.close();
  normal.close();
  ASSERT_TRUE(connectionsEnded());
  EXPECT_EQ(gauge->level, 7.5) << "the trickled frame lands once whole";
}

TEST_F(PushRouteTest, AServerThatStopsEndsItsStreams) {
  Client client(root.port());
  ASSERT_TRUE(client.send(kPushRequest + frame<F64>(levelId, {1.0}) + frame<I32>(watchedId, {1})));
  ASSERT_EQ(client.read(kPushAccepted.size()), kPushAccepted);
  ASSERT_TRUE(gauge->waitWatched(1));
  const auto begin = std::chrono::steady_clock::now();
  root.server->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(HttpServer::SHUTDOWN_WAIT_MS));
  EXPECT_TRUE(client.closedWithin(5s));
  EXPECT_EQ(root.server->getConnectionCount(), 0);
  EXPECT_EQ(gauge->level, 1.0);
}

}  // namespace
