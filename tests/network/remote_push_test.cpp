// Push connections of remote object pointers. Against a server process (remote_peer): pushed
// values arrive in the remote field in order and none lost, a value that breaks in mid-frame
// and a connection that was closed cost nothing to the other connections of the stream, and a server killed mid-push fails the
// push. Against a server in this process, whose requests a seam counts: the opening and closing
// exchanges, one push stream per server, and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/ObjectPtrRemote.h"
#include "network/remote/PushConnectionRemote.h"
#include "network/remote/RemoteObjectsManager.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/network/http_test_root.h"
#include "tests/network/push_tally.h"
#include "tests/network/push_test_types.h"
#include "tests/network/remote_support.h"
#include "tests/network/served_root.h"

namespace {

using namespace std::chrono_literals;
using VornPushTest::Tally;
using VornPushTest::waitTally;
using VornTest::Peer;
using VornTest::RequestSeam;

const Descriptor* f64() { return DescriptorHelper<F64>::getDescriptor(); }
const Descriptor* i32() { return DescriptorHelper<I32>::getDescriptor(); }

ObjectPtrRemote* remoteOf(const ObjectPtr& pointer) { return dynamic_cast<ObjectPtrRemote*>(pointer.ptrInterface.get()); }

class RemotePush : public ::testing::Test {
 protected:
  void SetUp() override {
    List<String> loopback;
    loopback.pushBackItem(String("127.0.0.1"));
    NetworkInterfaceManager::edit()->setPublicIpList(loopback);
    // The server's manager is found through the pointer search, as any object.
    ObjectPtrsManager::clearCallbacks();
    RemoteObjectsManager::registerSearch();
  }
  void TearDown() override {
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }

  static ObjectPtr resolve(const std::string& name) {
    ObjectPtr pointer;
    RemoteObjectsManager::remoteObjectsManager().get()->getRemotePtr(Name(name.c_str()), pointer);
    return pointer;
  }
  static Vorn::SharedPtr<PushConnection> open(const ObjectPtr& pointer, const char* field, const Descriptor* type) {
    return Vorn::SharedPtr<PushConnection>(pointer.ptrInterface->openPushConnection(String(field), type));
  }
};

Status push(PushConnection& connection, std::vector<double> values, const Descriptor* type = f64()) {
  return connection.push(InstanceList(values.data(), sizeof(double), static_cast<Integer>(values.size()), type));
}

std::vector<double> range(double first, int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(first + i);
  return values;
}

// ---- against the server process ----

TEST_F(RemotePush, PushedValuesArriveInTheRemoteFieldInOrderAndNoneLost) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr tally = resolve(peer.name("root/t1"));
  ASSERT_TRUE(tally);
  const Vorn::SharedPtr<PushConnection> connection = open(tally, "value", f64());
  ASSERT_TRUE(connection);
  EXPECT_TRUE(remoteOf(tally)->getRemoteCommunication()->getPushClient().getIsConnected());

  const int frames = 100;
  for (int i = 0; i < frames; ++i) ASSERT_EQ(push(*connection, range(1 + 100.0 * i, 100)), STATUS_SUCCESS);
  ASSERT_EQ(push(*connection, {}), STATUS_SUCCESS);  // writes nothing
  ASSERT_EQ(push(*connection, {10001}), STATUS_SUCCESS);
  const Tally counts = waitTally(tally, 10001);
  EXPECT_EQ(counts.received, 10001);
  EXPECT_EQ(counts.sum, 10001.0 * 10002.0 / 2);
  EXPECT_EQ(counts.disorder, 0);
}

TEST_F(RemotePush, ABrokenValueOrAClosedConnectionWritesNothingAndTheOtherConnectionsGoOn) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr first = resolve(peer.name("root/t1"));
  const ObjectPtr second = resolve(peer.name("root/t2"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  const Vorn::SharedPtr<PushConnection> steady = open(first, "value", f64());
  const Vorn::SharedPtr<PushConnection> closed = open(second, "value", f64());
  ASSERT_TRUE(steady);
  ASSERT_TRUE(closed);
  // A connection to the second tally whose values go through a type that breaks on negative
  // values after writing half of one.
  const ObjectPtr manager = resolve(peer.name("root/push_connections_manager"));
  ASSERT_TRUE(manager);
  ObjectPtr serverConnection;
  Natural id = 0;
  ASSERT_EQ((*manager).call("openConnection", Name(peer.name("root/t2").c_str()), String("value"), Link<Descriptor>(f64()),
                            &serverConnection, &id),
            STATUS_SUCCESS);
  ASSERT_TRUE(serverConnection);
  const Vorn::SharedPtr<PushConnection> flaky(
      new PushConnectionRemote(serverConnection, id, remoteOf(second)->getRemoteCommunication(), VornPushTest::flakyF64()));

  const Descriptor* breaking = VornPushTest::flakyF64();
  ASSERT_EQ(push(*steady, range(1, 100)), STATUS_SUCCESS);
  EXPECT_EQ(push(*flaky, {1, 2, -1, 3}, breaking), STATUS_FAILURE);
  closed->close();
  // The server would end the stream of every connection at a frame for a closed one.
  EXPECT_EQ(push(*closed, {7}), STATUS_FAILURE);
  ASSERT_EQ(push(*steady, range(101, 100)), STATUS_SUCCESS);
  ASSERT_EQ(push(*flaky, {10, 20}, breaking), STATUS_SUCCESS);
  EXPECT_TRUE(remoteOf(first)->getRemoteCommunication()->getPushClient().getIsConnected());

  const Tally steadyCounts = waitTally(first, 200);
  EXPECT_EQ(steadyCounts.received, 200);
  EXPECT_EQ(steadyCounts.sum, 200.0 * 201.0 / 2);
  EXPECT_EQ(steadyCounts.disorder, 0);
  const Tally flakyCounts = waitTally(second, 2);
  EXPECT_EQ(flakyCounts.received, 2);
  EXPECT_EQ(flakyCounts.sum, 30.0);
}

TEST_F(RemotePush, ConnectionsClosedRightAfterTheirLastPushCostTheOtherConnectionsNothing) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr steadyTally = resolve(peer.name("root/t1"));
  ASSERT_TRUE(steadyTally);
  const Vorn::SharedPtr<PushConnection> steady = open(steadyTally, "value", f64());
  ASSERT_TRUE(steady);
  // The server may read a connection's "close", or the next open's sweep, before its frame.
  const int failed = VornPushTest::openPushAndRelease(
      3, 30,
      [&] {
        const ObjectPtr tally = resolve(peer.name("root/t2"));
        return tally ? open(tally, "value", f64()) : Vorn::SharedPtr<PushConnection>();
      },
      [](PushConnection& connection, double value) { return push(connection, {value}); });
  EXPECT_EQ(failed, 0);
  ASSERT_EQ(push(*steady, range(1, 100)), STATUS_SUCCESS);
  const Tally counts = waitTally(steadyTally, 100);
  EXPECT_EQ(counts.received, 100);
  EXPECT_EQ(counts.sum, 100.0 * 101.0 / 2);
  EXPECT_TRUE(remoteOf(steadyTally)->getRemoteCommunication()->getPushClient().getIsConnected());
}

TEST_F(RemotePush, AServerKilledMidPushFailsThePushAndDropsTheStream) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr tally = resolve(peer.name("root/t1"));
  ASSERT_TRUE(tally);
  const Vorn::SharedPtr<PushConnection> connection = open(tally, "value", f64());
  ASSERT_TRUE(connection);
  ASSERT_EQ(push(*connection, range(1, 100)), STATUS_SUCCESS);
  ASSERT_EQ(waitTally(tally, 100).received, 100);
  peer.kill();

  // The first writes may still be taken by the socket; a later one fails.
  bool failed = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (double next = 101; !failed && std::chrono::steady_clock::now() < deadline; next += 100) {
    failed = push(*connection, range(next, 100)) == STATUS_FAILURE;
    if (!failed) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(failed);
  RemotePushCommunication& stream = remoteOf(tally)->getRemoteCommunication()->getPushClient();
  EXPECT_FALSE(stream.getIsConnected());
  EXPECT_EQ(push(*connection, {1}), STATUS_FAILURE);
  EXPECT_FALSE(open(tally, "value", f64()));
}

TEST_F(RemotePush, AServerThatStopsReadingFailsThePushWithinTheSendTimeOut) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr tally = resolve(peer.name("root/t1"));
  ASSERT_TRUE(tally);
  const Vorn::SharedPtr<PushConnection> connection = open(tally, "value", f64());
  ASSERT_TRUE(connection);
  RemotePushCommunication& stream = remoteOf(tally)->getRemoteCommunication()->getPushClient();
  stream.setSendTimeOut(300);
  ASSERT_EQ(push(*connection, range(1, 100)), STATUS_SUCCESS);
  ASSERT_EQ(waitTally(tally, 100).received, 100);

  // The server stops reading: once the socket's buffers are full a write waits for it, at most
  // the send time-out.
  peer.signal(SIGSTOP);
  std::atomic<bool> failed{false};
  std::atomic<bool> ended{false};
  std::thread pusher([&] {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    for (double next = 101; !failed && std::chrono::steady_clock::now() < deadline; next += 100) {
      failed = push(*connection, range(next, 100)) == STATUS_FAILURE;
    }
    ended = true;
  });
  const auto bound = std::chrono::steady_clock::now() + 20s;
  while (!ended && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(10ms);
  const bool endedInTime = ended;
  peer.kill();  // a write still waiting ends with the peer
  pusher.join();
  EXPECT_TRUE(endedInTime);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(stream.getIsConnected());
}

// ---- against a server in this process ----

class LocalServerPush : public RemotePush {
 protected:
  void SetUp() override {
    RemotePush::SetUp();
    server = std::make_unique<VornTest::TestRoot>([](const String& name) -> Objects* { return new VornTest::ServedRoot(name); });
    ASSERT_NE(server->manager, nullptr);
    seam.install(*server->server);
    // The root registers the search of its own objects; here they are reached over HTTP alone.
    ObjectPtrsManager::clearCallbacks();
    RemoteObjectsManager::registerSearch();
    gauge = server->addGauge("g");
    pointer = resolve(server->fullName("root/g"));
    ASSERT_TRUE(pointer);
  }
  void TearDown() override {
    pointer = nullptr;
    server.reset();
    RemotePush::TearDown();
  }
  static std::string managerNameRequest() { return "GET /resources/root/push_connections_manager&name"; }

  RequestSeam seam;
  std::unique_ptr<VornTest::TestRoot> server;
  VornTest::Gauge* gauge = nullptr;
  ObjectPtr pointer;
};

TEST_F(LocalServerPush, ConnectionsToOneServerShareOneStreamAndEachClosesOnce) {
  const Vorn::SharedPtr<PushConnection> one = open(pointer, "watched", i32());
  const Vorn::SharedPtr<PushConnection> two = open(pointer, "watched", i32());
  ASSERT_TRUE(one);
  ASSERT_TRUE(two);
  EXPECT_EQ(seam.countEnding("!openConnection"), 2);
  EXPECT_EQ(seam.count("PUT /push/"), 1);

  I32 value = 5;
  ASSERT_EQ(one->push(InstanceList(&value, sizeof(value), 1, i32())), STATUS_SUCCESS);
  EXPECT_TRUE(gauge->waitWatched(5));
  value = 9;
  ASSERT_EQ(two->push(InstanceList(&value, sizeof(value), 1, i32())), STATUS_SUCCESS);
  EXPECT_TRUE(gauge->waitWatched(9));

  one->close();
  one->close();
  EXPECT_EQ(seam.countEnding("!close"), 1);
  // The server refuses frames for a closed connection and ends the stream; the other sees it.
  two->close();
  EXPECT_EQ(seam.countEnding("!close"), 2);
}

TEST_F(LocalServerPush, AServerWithoutAManagerGivesNoConnectionAndALaterOpenTriesAgain) {
  seam.answer(managerNameRequest(), 404, "object not found\n", true);
  EXPECT_FALSE(open(pointer, "watched", i32()));
  EXPECT_GE(seam.count(managerNameRequest()), 1);
  EXPECT_EQ(seam.countEnding("!openConnection"), 0);
  EXPECT_EQ(seam.count("PUT /push/"), 0);

  seam.stopAnswering(managerNameRequest());

  const Vorn::SharedPtr<PushConnection> connection = open(pointer, "watched", i32());
  ASSERT_TRUE(connection);
  EXPECT_EQ(seam.count("PUT /push/"), 1);
}

TEST_F(LocalServerPush, ARefusedStreamGivesNoConnectionClosesTheOpenedOneAndALaterOpenTriesAgain) {
  seam.answer("PUT /push/", 503, "busy");
  EXPECT_FALSE(open(pointer, "watched", i32()));
  EXPECT_EQ(seam.count("PUT /push/"), 1);
  EXPECT_EQ(seam.countEnding("!close"), 1);
  EXPECT_FALSE(remoteOf(pointer)->getRemoteCommunication()->getPushClient().getIsConnected());

  const Vorn::SharedPtr<PushConnection> connection = open(pointer, "watched", i32());
  ASSERT_TRUE(connection);
  EXPECT_EQ(seam.count("PUT /push/"), 2);
  I32 value = 11;
  ASSERT_EQ(connection->push(InstanceList(&value, sizeof(value), 1, i32())), STATUS_SUCCESS);
  EXPECT_TRUE(gauge->waitWatched(11));
}

TEST_F(LocalServerPush, ATypeWithoutBinaryFormIsRefusedBeforeAnyRequest) {
  const int before = seam.total();
  EXPECT_FALSE(open(pointer, "list", DescriptorHelper<List<I32>>::getDescriptor()));
  EXPECT_FALSE(open(pointer, "watched", nullptr));
  EXPECT_EQ(seam.total(), before);
  // A field the object does not have: the server's manager answers no connection.
  EXPECT_FALSE(open(pointer, "nothing", i32()));
  EXPECT_EQ(seam.count("PUT /push/"), 0);
}

}  // namespace
