// Push connections of shared-memory object pointers against remote_peer's shared-memory server:
// values pushed into a remote field arrive in order and none lost, a value that breaks in
// mid-frame writes nothing, a closed connection pushes nothing, connections closed right after
// their last push cost the others nothing, the push channel's rings leave
// /dev/shm with the communication; closing twice calls "close" once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/objects/Link.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/ObjectPtrSharedMemory.h"
#include "network/shm/PushConnectionSharedMemory.h"
#include "network/shm/SharedMemoryObjectsManager.h"
#include "tests/network/push_tally.h"
#include "tests/network/push_test_types.h"
#include "tests/network/shm_client_support.h"

namespace {

using VornPushTest::Tally;
using VornPushTest::waitTally;
using VornTest::millisecondsSince;
using VornTest::ShmPeer;

const Descriptor* f64() { return DescriptorHelper<F64>::getDescriptor(); }

// Gives null when the pointer holds another kind of interface. The callers use the result at once
// without a check, so they pass only pointers that came from resolve().
ObjectPtrSharedMemory* shmOf(const ObjectPtr& pointer) {
  return dynamic_cast<ObjectPtrSharedMemory*>(pointer.ptrInterface.get());
}

// The vector is taken by value, so the InstanceList points at storage that lives until the push
// returns. The step between values is sizeof(double) whatever the type, so type must describe
// something laid out as a double.
Status push(PushConnection& connection, std::vector<double> values, const Descriptor* type = f64()) {
  return connection.push(InstanceList(values.data(), sizeof(double), static_cast<Integer>(values.size()), type));
}

// The Guids of the rings of both channels of a communication.
std::vector<std::string> ringNames(SharedMemoryCommunication& communication) {
  // Two clients with two streams each make four names. They have to be collected while the
  // communication is alive, since ringsGone() is asked about them after it has been let go.
  std::vector<std::string> names;
  for (SharedMemoryClient* client : {&communication.getClient(), &communication.getPushClient().getClient()}) {
    names.push_back(client->getTransmitStream().getQueue().getGuid().uuid.get());
    names.push_back(client->getReceiveStream().getQueue().getGuid().uuid.get());
  }
  return names;
}

bool ringsGone(const std::vector<std::string>& names) {
  const long long start = MonotonicDeadline::nowNs();
  for (;;) {
    bool left = false;
    // Once one name is found, the || skips the search for the rest of this pass. A true result
    // therefore means that a single pass searched for every name and found none.
    for (const std::string& name : names) left = left || !VornTest::shmNamesContaining(name).empty();
    if (!left) return true;
    // The limit is checked after a look, so the names are looked for at least once, then about
    // every 20 ms for 10 seconds.
    if (millisecondsSince(start) > 10000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The object behind a connection whose "close" calls are counted.
class CloseCounter : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    // The method is registered under the name "close", so that a connection can call it on its
    // object by name; the counter then shows how often that happened.
    return ClassDescriptor<CloseCounter>::get("ShmPushTest::CloseCounter", &Object::getClassDescriptor, [](Descriptor& d) {
      MethodBuilder close;
      close.create(&CloseCounter::close);
      d.addMethod("close", close);
    });
  }
  Status close() {
    ++closed;
    return STATUS_SUCCESS;
  }
  int closed = 0;
};

class ShmPush : public ::testing::Test {
 protected:
  // The callbacks and the manager are reached through static calls and so outlive a single test;
  // the callbacks are cleared both before and after each one to start from the same state.
  void SetUp() override {
    VornTest::useLoopbackOnly();
    ObjectPtrsManager::clearCallbacks();
    RemoteObjectsManager::registerSearch();
    SharedMemoryObjectsManager::sharedMemoryObjectsManager().get()->initialize(String("127.0.0.1"), nullptr);
  }
  void TearDown() override {
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }
  // What the lookup call returns is dropped: a name that cannot be resolved shows as an empty
  // pointer, which each caller checks before using it.
  static ObjectPtr resolve(const std::string& name) {
    ObjectPtr pointer;
    SharedMemoryObjectsManager::sharedMemoryObjectsManager().get()->getSharedMemoryPtr(Name(name.c_str()), pointer);
    return pointer;
  }
  // The connection belongs to the returned pointer and ends with its last reference. A refused
  // open shows as an empty pointer, not as a status.
  static Vorn::SharedPtr<PushConnection> open(const ObjectPtr& pointer, const char* field, const Descriptor* type) {
    return Vorn::SharedPtr<PushConnection>(pointer.ptrInterface->openPushConnection(String(field), type));
  }
};

TEST_F(ShmPush, PushedValuesArriveInTheRemoteFieldInOrderAndNoneLost) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  ObjectPtr tally = resolve(peer.name("root/t1"));
  ASSERT_TRUE(tally);
  Vorn::SharedPtr<PushConnection> connection = open(tally, "value", f64());
  ASSERT_TRUE(connection);
  EXPECT_TRUE(shmOf(tally)->getCommunication()->getPushClient().isConnected());

  // 1 to 5000 go one value per push and 5001 to 6000 in a single push. The tally must see both
  // forms as one sequence: 6000 values, none out of order, with the sum 6000 * 6001 / 2 =
  // 18003000.
  for (int i = 1; i <= 5000; ++i) ASSERT_EQ(push(*connection, {static_cast<double>(i)}), STATUS_SUCCESS) << i;
  std::vector<double> batch;
  for (int i = 5001; i <= 6000; ++i) batch.push_back(i);
  ASSERT_EQ(push(*connection, batch), STATUS_SUCCESS);
  ASSERT_EQ(push(*connection, {}), STATUS_SUCCESS);  // writes nothing
  const Tally counts = waitTally(tally, 6000);
  EXPECT_EQ(counts.received, 6000);
  EXPECT_EQ(counts.sum, 6000.0 * 6001.0 / 2);
  EXPECT_EQ(counts.disorder, 0);

  const std::vector<std::string> rings = ringNames(*shmOf(tally)->getCommunication());
  // The connection was opened over the tally's communication, so both references are dropped
  // before the rings are looked for.
  connection = nullptr;
  tally = nullptr;
  EXPECT_TRUE(ringsGone(rings));
}

TEST_F(ShmPush, ABrokenValueOrAClosedConnectionWritesNothingAndTheOtherConnectionsGoOn) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr first = resolve(peer.name("root/t1"));
  const ObjectPtr second = resolve(peer.name("root/t2"));
  ASSERT_TRUE(first && second);
  const Vorn::SharedPtr<PushConnection> steady = open(first, "value", f64());
  const Vorn::SharedPtr<PushConnection> closed = open(second, "value", f64());
  ASSERT_TRUE(steady && closed);
  // A connection to the second tally whose values go through a type that breaks on negative
  // values after writing half of one.
  const ObjectPtr manager = resolve(peer.name("root/push_connections_manager"));
  ASSERT_TRUE(manager);
  ObjectPtr serverConnection;
  unsigned int id = 0;
  // The server is told f64, while this side later wraps the returned object and id in a connection
  // that uses flakyF64. Opening by hand allows the two types to differ; open() passes one type for
  // the connection.
  ASSERT_EQ((*manager).call("openConnection", Name(peer.name("root/t2").c_str()), String("value"), Link<Descriptor>(f64()),
                            &serverConnection, &id),
            STATUS_SUCCESS);
  ASSERT_TRUE(serverConnection);
  const Vorn::SharedPtr<PushConnection> flaky(
      new PushConnectionSharedMemory(serverConnection, id, shmOf(second)->getCommunication(), VornPushTest::flakyF64()));
  ASSERT_EQ(push(*steady, {1, 2}), STATUS_SUCCESS);
  // The 5 converts and the -1 breaks in the middle, yet the 5 must not arrive either: a push goes
  // out whole or not at all. Had it arrived, the second tally would count 2 values with the sum
  // 13.
  EXPECT_EQ(push(*flaky, {5, -1, 6}, VornPushTest::flakyF64()), STATUS_FAILURE);
  closed->close();
  // The other side would end the channel at a frame for a closed connection.
  EXPECT_EQ(push(*closed, {7}), STATUS_FAILURE);
  // Pushes on both remaining connections after the two failures show that the channel still works
  // and that its framing was not disturbed.
  ASSERT_EQ(push(*steady, {3}), STATUS_SUCCESS);
  ASSERT_EQ(push(*flaky, {8}, VornPushTest::flakyF64()), STATUS_SUCCESS);
  const Tally counts = waitTally(first, 3);
  EXPECT_EQ(counts.received, 3);
  EXPECT_EQ(counts.sum, 6);
  // Only the 8 counts here. A 7 from the closed connection would raise the sum to 15.
  const Tally other = waitTally(second, 1);
  EXPECT_EQ(other.received, 1);
  EXPECT_EQ(other.sum, 8);
}

TEST_F(ShmPush, ConnectionsClosedRightAfterTheirLastPushCostTheOtherConnectionsNothing) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr steadyTally = resolve(peer.name("root/t1"));
  ASSERT_TRUE(steadyTally);
  const Vorn::SharedPtr<PushConnection> steady = open(steadyTally, "value", f64());
  ASSERT_TRUE(steady);
  // The other process may read a connection's "close", or the next open's sweep, before its frame.
  const int failed = VornPushTest::openPushAndRelease(
      3, 30,
      [&] {
        // The tally is resolved anew on each call and its pointer is dropped on return, so only
        // the connection is handed on. The check comes first because open() dereferences the
        // pointer.
        const ObjectPtr tally = resolve(peer.name("root/t2"));
        return tally ? open(tally, "value", f64()) : Vorn::SharedPtr<PushConnection>();
      },
      [](PushConnection& connection, double value) { return push(connection, {value}); });
  EXPECT_EQ(failed, 0);
  std::vector<double> values;
  for (int i = 1; i <= 100; ++i) values.push_back(i);
  // The steady connection was opened before all the short ones and is used only now, so a channel
  // ended by one of their frames would show here as a failed push or as missing values; 1 to 100
  // add up to 5050.
  ASSERT_EQ(push(*steady, values), STATUS_SUCCESS);
  const Tally counts = waitTally(steadyTally, 100);
  EXPECT_EQ(counts.received, 100);
  EXPECT_EQ(counts.sum, 100.0 * 101.0 / 2);
  EXPECT_TRUE(shmOf(steadyTally)->getCommunication()->getPushClient().isConnected());
}

TEST_F(ShmPush, ATypeWithoutBinaryFormIsRefusedAndAFieldThatIsNotThereGivesNone) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  const ObjectPtr a = resolve(peer.name("root/a"));
  ASSERT_TRUE(a);
  EXPECT_FALSE(open(a, "list", DescriptorHelper<List<I32>>::getDescriptor()));
  EXPECT_FALSE(open(a, "level", nullptr));
  // Both refusals above must come before the push channel is connected. This check has to stand
  // ahead of the next open, whose type is valid and which may therefore get as far as connecting.
  EXPECT_FALSE(shmOf(a)->getCommunication()->getPushClient().isConnected());
  EXPECT_FALSE(open(a, "nothing", f64()));
}

TEST_F(ShmPush, ClosingTwiceCallsCloseOnce) {
  CloseCounter counter;
  // No peer stands behind this communication. The connections below call the local counter, so the
  // test needs no second process, and the counter must outlive them because it is read after they
  // are gone.
  const Vorn::SharedPtr<SharedMemoryCommunication> communication(new SharedMemoryCommunication(nullptr));
  {
    Vorn::SharedPtr<PushConnectionSharedMemory> connection(
        new PushConnectionSharedMemory(ObjectPtr(&counter), 3, communication, f64()));
    connection->close();
    connection->close();
    EXPECT_EQ(counter.closed, 1);
    EXPECT_FALSE(connection->isConnected());
  }
  EXPECT_EQ(counter.closed, 1);  // the destructor does not close again
  {
    Vorn::SharedPtr<PushConnectionSharedMemory> connection(
        new PushConnectionSharedMemory(ObjectPtr(&counter), 4, communication, f64()));
  }
  EXPECT_EQ(counter.closed, 2);  // the destructor closes one left open
}

}  // namespace
