// The MEMORY search and the shared-memory object pointer: names of remote_peer resolved over its
// shared-memory server (and over a raw session server of this process, whose requests the test
// sees), the cache of communications with its negative entries, fields read and written and
// methods called through the pointer, and what a dead peer gives.
#include <gtest/gtest.h>

#include <thread>

#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/ObjectPtrSharedMemory.h"
#include "network/shm/SharedMemoryObjectsManager.h"
#include "tests/network/remote_support.h"
#include "tests/network/shm_client_support.h"

namespace {

using VornTest::closedPort;
using VornTest::LogCapture;
using VornTest::millisecondsSince;
using VornTest::RawServer;
using VornTest::ShmPeer;

// Null when the pointer is held by another kind of interface, so the tests use it as a type check
// as well. The result is borrowed and lasts only as long as an ObjectPtr keeps the interface.
ObjectPtrSharedMemory* shmOf(const ObjectPtr& pointer) {
  return dynamic_cast<ObjectPtrSharedMemory*>(pointer.ptrInterface.get());
}

// The Guids of a communication's command rings, as they name /dev/shm entries.
std::vector<std::string> ringNames(SharedMemoryCommunication& communication) {
  // The names are copied into strings, so they can still be looked up after the communication and
  // its rings are gone.
  return {communication.getClient().getTransmitStream().getQueue().getGuid().uuid.get(),
          communication.getClient().getReceiveStream().getQueue().getGuid().uuid.get()};
}

// Looks at least once, then every 20 ms until no entry contains one of the names or the time is
// over. It has to poll, since the other process may let go of the rings a little later than this
// one.
bool ringsGone(const std::vector<std::string>& names, int timeoutMs = 10000) {
  const long long start = MonotonicDeadline::nowNs();
  for (;;) {
    bool left = false;
    for (const std::string& name : names) left = left || !VornTest::shmNamesContaining(name).empty();
    if (!left) return true;
    if (millisecondsSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class ShmPointer : public ::testing::Test {
 protected:
  // The manager is one object shared by all tests of the process, so each test initializes it
  // again with the loopback address.
  void SetUp() override {
    VornTest::useLoopbackOnly();
    RemoteObjectsManager::registerSearch();
    manager().initialize(String("127.0.0.1"), nullptr);
  }
  void TearDown() override {
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }
  static SharedMemoryObjectsManager& manager() {
    return *SharedMemoryObjectsManager::sharedMemoryObjectsManager().get();
  }
  // Asks the manager directly, without the registered search callbacks; a test that wants the
  // callers' way goes through ObjectPtrsManager::getPointer.
  static bool resolve(const std::string& name, ObjectPtr& pointer) {
    return manager().getSharedMemoryPtr(Name(name.c_str()), pointer);
  }
};

TEST_F(ShmPointer, RegisterSearchRegistersOnceUnderMemory) {
  // Removes the search that SetUp registered, so the count of 1 below can only be the MEMORY
  // entry. The second registration, even with another host, adds nothing.
  ObjectPtrsManager::clearCallbacks();
  SharedMemoryObjectsManager::registerSearch(String("127.0.0.1"), nullptr);
  SharedMemoryObjectsManager::registerSearch(String("10.9.9.9"), nullptr);
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::MEMORY));
  EXPECT_EQ(ObjectPtrsManager::getCallbacks().getCount(), 1);
}

TEST_F(ShmPointer, ALoopbackNameOfThePeerResolvesAndAForeignHostDoesNot) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  ObjectPtr a;
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  ASSERT_NE(shmOf(a), nullptr);
  EXPECT_EQ(std::string(a.ptrInterface->getName().getFullName().get()), peer.name("root/a"));

  ObjectPtr foreign;
  // Uses the port of the live peer with a foreign host. If only the port were looked at, this name
  // would resolve.
  const std::string elsewhere = "10.1.2.3:" + std::to_string(peer.port()) + "/resources/root/a";
  EXPECT_FALSE(resolve(elsewhere, foreign));
  EXPECT_FALSE(foreign);

  // Through the search of object pointers, as callers reach it.
  SharedMemoryObjectsManager::registerSearch(String("127.0.0.1"), nullptr);
  const ObjectPtr found = ObjectPtrsManager::getPointer(Name(peer.name("root/b").c_str()),
                                                         ObjectPtrsManager::Protocol::MEMORY);
  ASSERT_TRUE(found);
  ASSERT_NE(shmOf(found), nullptr);
  // The pointer a is still held, so the second lookup, though it comes by another way, finds the
  // same communication and shares it.
  EXPECT_EQ(shmOf(found)->getCommunication().get(), shmOf(a)->getCommunication().get());
}

// Four requests are expected for three names: one "get" of the root as a probe when the
// communication is made, then one per name. The raw server records them, so an extra probe before
// b or c would change the list.
TEST_F(ShmPointer, TheFirstLookupProbesAndLaterOnesOfThatProcessOnlyLookUp) {
  RawServer raw;
  const std::string owner = "127.0.0.1:" + std::to_string(raw.port());
  const std::string rootName = owner + "/resources/root";
  std::vector<std::vector<std::string>> seen;
  std::thread server([&] {
    const std::map<std::string, std::string> names = {
        {rootName, "{\"Name\":\"" + rootName + "\"}"},
        {rootName + "/a", "{\"Name\":\"" + rootName + "/a\"}"},
        {rootName + "/b", "{\"String\":\"" + rootName + "/b\"}"},
        {rootName + "/c", "object not found: " + rootName + "/c"},
    };
    // Replies status 0 with the listed text for the first three requests. The fourth, i == 3, is
    // root/c: its name is known, but it gets status 255 with the "not found" text. A name not in
    // the table gets 255 and an empty text.
    for (int i = 0; i < 4; ++i) {
      const std::vector<std::string> request = raw.readRequest(10000);
      // Flag, "get", the object's name and "name" make four elements; anything else, such as an
      // empty result after the time-out, ends the server so that join returns.
      if (request.size() != 4) return;
      seen.push_back(request);
      const auto known = names.find(request[2]);
      raw.reply(known != names.end() && i != 3 ? 0 : 255, known != names.end() ? known->second : "");
    }
  });
  ObjectPtr a;
  ObjectPtr b;
  ObjectPtr c;
  EXPECT_TRUE(resolve(rootName + "/a", a));
  EXPECT_TRUE(resolve(rootName + "/b", b));
  EXPECT_FALSE(resolve(rootName + "/c", c));
  // Joined before seen is read, because the server thread fills it.
  server.join();
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"0", "get", rootName, "name"},
                                                          {"0", "get", rootName + "/a", "name"},
                                                          {"0", "get", rootName + "/b", "name"},
                                                          {"0", "get", rootName + "/c", "name"}}));
  ASSERT_TRUE(a && b);
  // The answer for b came as a "String" and the one for a as a "Name"; both forms are accepted as
  // the object's name.
  EXPECT_EQ(std::string(b.ptrInterface->getName().getFullName().get()), rootName + "/b");
  EXPECT_EQ(shmOf(a)->getCommunication().get(), shmOf(b)->getCommunication().get());
  EXPECT_FALSE(c);
}

TEST_F(ShmPointer, OnlyANameOrTextAnswerToTheLookupResolves) {
  RawServer raw;
  const std::string rootName = "127.0.0.1:" + std::to_string(raw.port()) + "/resources/root";
  const std::string asked = rootName + "/odd";
  const std::string other = rootName + "/other";
  // Each reply is sent with status 0, so only its content decides. A number, an object with
  // another type, an array, an empty string and text that is not JSON must all be rejected.
  struct Case {
    std::string reply;
    std::string resolved;  // empty: nothing resolves
  };
  const std::vector<Case> cases = {
      {"5", ""},
      {"{\"I32\":5}", ""},
      {"[\"" + asked + "\"]", ""},
      {"{\"String\":\"\"}", ""},
      {"not json", ""},
      {"{\"String\":\"" + asked + "\"}", asked},
      // The pointer's name is the other process's answer, not the name asked for.
      {"{\"Name\":\"" + other + "\"}", other},
  };
  std::thread server([&] {
    // The probe and the lookup of root/a, then one lookup per case.
    raw.readRequest(10000);
    raw.reply(0, "{\"Name\":\"" + rootName + "\"}");
    raw.readRequest(10000);
    raw.reply(0, "{\"Name\":\"" + rootName + "/a\"}");
    // The server and the test below walk the same list in the same order, one request per case. A
    // second request for one case would shift every later reply.
    for (const Case& c : cases) {
      if (raw.readRequest(10000).size() != 4) return;
      raw.reply(0, c.reply);
    }
  });
  ObjectPtr a;  // keeps the communication, so each case is one lookup on it
  EXPECT_TRUE(resolve(rootName + "/a", a));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    ObjectPtr pointer;
    EXPECT_EQ(resolve(asked, pointer), !c.resolved.empty());
    // The pointer is tested too, so a failed expectation above does not lead to the use of an
    // empty pointer here.
    if (!c.resolved.empty() && pointer) {
      EXPECT_EQ(std::string(pointer.ptrInterface->getName().getFullName().get()), c.resolved);
    }
  }
  server.join();
}

// The failed first lookup leaves an entry for this owner that cannot communicate. Later lookups
// are answered from it without a new attempt, so they fail even when a process now listens on the
// port.
TEST_F(ShmPointer, APortWithoutAProcessFailsAndKeepsFailingOnceOneListensThere) {
  const int port = closedPort();
  const std::string name = "127.0.0.1:" + std::to_string(port) + "/resources/root/a";
  ObjectPtr pointer;
  EXPECT_FALSE(resolve(name, pointer));
  ShmPeer late(port);
  // The peer must have got this very port, or the second lookup would fail merely because nobody
  // listens; its output is shown if it did not.
  ASSERT_EQ(late.port(), port) << late.output();
  LogCapture log;
  EXPECT_FALSE(resolve(name, pointer));
  EXPECT_FALSE(pointer);
  EXPECT_TRUE(log.texts().empty());
  // findCommunication looks up the entry for the owner part of the name. The entry is present
  // although no object pointer holds it, unlike a working one, which goes with its last pointer.
  const Vorn::SharedPtr<SharedMemoryCommunication> cached = manager().findCommunication(Name(name.c_str()).getOwnerName());
  ASSERT_TRUE(cached);
  EXPECT_FALSE(cached->canCommunicate());
}

// The process answers but has no such object. This must not leave the negative entry that an
// unreachable process leaves, or root/a would fail as well.
TEST_F(ShmPointer, AnObjectTheProcessDoesNotHaveIsNotFound) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  ObjectPtr missing;
  EXPECT_FALSE(resolve(peer.name("root/nothing"), missing));
  EXPECT_FALSE(missing);
  // The communication stays usable for the objects that are there.
  ObjectPtr a;
  EXPECT_TRUE(resolve(peer.name("root/a"), a));
}

TEST_F(ShmPointer, AfterTheLastPointerTheCommunicationEndsAndTheNextLookupOpensNewRings) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  const String owner = Name(peer.name("root/a").c_str()).getOwnerName();
  ObjectPtr a;
  ObjectPtr b;
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  ASSERT_TRUE(resolve(peer.name("root/b"), b));
  // Names and connection id are taken while the communication is alive, to compare them with those
  // of the next one.
  const std::vector<std::string> first = ringNames(*shmOf(a)->getCommunication());
  const unsigned int firstId = shmOf(a)->getCommunication()->getClient().getConnectionId();
  a = nullptr;
  // b still holds the communication after a is released. Once b goes too, the lookup finds
  // nothing: the manager's own entry does not keep the communication alive.
  EXPECT_TRUE(manager().findCommunication(owner));
  b = nullptr;
  EXPECT_FALSE(manager().findCommunication(owner));
  EXPECT_TRUE(ringsGone(first));

  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  const std::vector<std::string> second = ringNames(*shmOf(a)->getCommunication());
  // A new communication has its own ring names and connection id; reading the count of 7 then
  // shows that the new rings really carry requests.
  EXPECT_NE(second, first);
  EXPECT_NE(shmOf(a)->getCommunication()->getClient().getConnectionId(), firstId);
  I32 count = 0;
  EXPECT_EQ((*a).get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, 7);
  a = nullptr;
  EXPECT_TRUE(ringsGone(second));
}

// Records which of the three callbacks selectInterface called, so the test can see the kind of
// pointer without a cast.
class Selected : public ObjectPtr::SelectorInterface {
 public:
  void onLocal() override { kind = "local"; }
  void onSharedMemory() override { kind = "shared memory"; }
  void onHttp() override { kind = "http"; }
  std::string kind;
};

TEST_F(ShmPointer, FieldsAndMethodsGoThroughThePointer) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  ObjectPtr a;
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  Selected selected;
  a.ptrInterface->selectInterface(&selected);
  EXPECT_EQ(selected.kind, "shared memory");

  I32 count = 0;
  F64 level = 0;
  EXPECT_EQ((*a).get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, 7);
  EXPECT_EQ((*a).get("level", level), STATUS_SUCCESS);
  EXPECT_EQ(level, 2.5);

  I32 written = 11;
  EXPECT_EQ(a.ptrInterface->setValue(String("count"), Instance(&written, DescriptorHelper<I32>::getDescriptor())),
            STATUS_SUCCESS);
  // The write asks for no reply, so its success says only that it was sent. The read follows it on
  // the same channel and returns 11, which shows that the peer has applied it.
  EXPECT_EQ((*a).get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, 11);

  I32 result = 0;
  EXPECT_EQ((*a).call(String("scale"), I32(3), &result), STATUS_SUCCESS);
  // The peer multiplies its count by the argument: 11, as written above, times 3 is 33.
  EXPECT_EQ(result, 33);
  // The method's own refusal comes back as its status.
  EXPECT_EQ((*a).call(String("scale"), I32(0), &result), STATUS_FAILURE);

  // A field that is not there: the server's refusal is no value, and it is reported.
  LogCapture log;
  I32 none = 3;
  EXPECT_EQ((*a).get("nothing", none), STATUS_FAILURE);
  // A failed read leaves the caller's variable as it was, here 3.
  EXPECT_EQ(none, 3);
  EXPECT_TRUE(log.contains("getRemoteValue(name, value)"));

  const List<const Argument*> noArguments;
  // Called without the argument that scale was given above, and still STATUS_SUCCESS: an
  // asynchronous call does not report what the method made of it. The read after it must get its
  // own answer and not one meant for this call.
  EXPECT_EQ(a.ptrInterface->callMethodAsync(String("scale"), noArguments), STATUS_SUCCESS);
  EXPECT_EQ((*a).get("count", count), STATUS_SUCCESS);  // the channel is still in step

  const std::vector<std::string> rings = ringNames(*shmOf(a)->getCommunication());
  a = nullptr;
  EXPECT_TRUE(ringsGone(rings));
}

// Bounded (10 s): both rings of the pointer's client closed by their monitors.
void waitUntilBothRingsSawThePeerDie(const ObjectPtr& pointer) {
  SharedMemoryClient& client = shmOf(pointer)->getCommunication()->getClient();
  const long long start = MonotonicDeadline::nowNs();
  // Goes on while either ring is open, so both must be closed. Nothing is returned when the time
  // runs out; the expectations after the call then fail instead.
  while ((client.getTransmitStream().isOpen() || client.getReceiveStream().isOpen()) && millisecondsSince(start) < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(ShmPointer, AFailedReadOrWriteIsReportedWithItsCheck) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  ObjectPtr a;
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  I32 value = 1;
  const Instance instance(&value, DescriptorHelper<I32>::getDescriptor());
  LogCapture log;
  EXPECT_EQ(a.ptrInterface->getValue(String("nothing"), instance), STATUS_FAILURE);
  // The status, the checked expression, the function signature, the file and the line are all part
  // of the compared text, so a change to any of them in the logged message breaks this test.
  EXPECT_TRUE(log.contains("Check failed (status -1): getRemoteValue(name, value), function Status "
                           "ObjectPtrSharedMemory::getValue(const String &, const Instance &), file "
                           "Common/Network/SharedMemory/ObjectPtrSharedMemory, line 74"));
  peer.kill();
  // Until the rings' monitors see the death, a write without reply still goes into the ring.
  waitUntilBothRingsSawThePeerDie(a);
  // With the rings closed the write can no longer be queued, so it fails at once and logs its own
  // check, which differs from that of the read.
  EXPECT_EQ(a.ptrInterface->setValue(String("count"), instance), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("Check failed (status -1): setRemoteValue(name, value), function Status "
                           "ObjectPtrSharedMemory::setValue(const String &, const Instance &), file "
                           "Common/Network/SharedMemory/ObjectPtrSharedMemory, line 79"));
}

TEST_F(ShmPointer, ADeadPeerFailsEveryExchangeThroughThePointer) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  ObjectPtr a;
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  const std::vector<std::string> rings = ringNames(*shmOf(a)->getCommunication());
  peer.kill();
  I32 value = 1;
  const Instance instance(&value, DescriptorHelper<I32>::getDescriptor());
  LogCapture log;
  // The read goes first because it needs a reply and so cannot succeed with a dead peer. A write
  // sent straight after the kill could still land in the ring and report success.
  EXPECT_EQ(a.ptrInterface->getValue(String("count"), instance), STATUS_FAILURE);
  EXPECT_EQ(a.ptrInterface->setValue(String("count"), instance), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("setRemoteValue(name, value)"));
  I32 result = 0;
  EXPECT_EQ((*a).call(String("scale"), I32(2), &result), STATUS_FAILURE);
  const List<const Argument*> noArguments;
  // Even with the peer dead this gives STATUS_SUCCESS, so its status must not be taken as proof
  // that the call arrived.
  EXPECT_EQ(a.ptrInterface->callMethodAsync(String("scale"), noArguments), STATUS_SUCCESS);
  // Both rings' monitors have seen the peer die (a side that closes before its monitor did
  // leaves the dead creator's names behind).
  waitUntilBothRingsSawThePeerDie(a);
  a = nullptr;
  EXPECT_TRUE(ringsGone(rings));
}

}  // namespace
