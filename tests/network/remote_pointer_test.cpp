// Remote object pointers against a server in another process (remote_peer) over loopback: the
// resolution and its connection cache, fields read and written at both API versions, method
// calls, and what a dead server gives. The call-answer reader is tested on its own from a table.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/serialization/JsonEncoder.h"
#include "network/remote/CallAnswer.h"
#include "network/remote/ObjectPtrRemote.h"
#include "network/remote/RemoteObjectsManager.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/network/http_test_root.h"
#include "tests/network/remote_support.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::closedPort;
using VornTest::Peer;

ObjectPtrRemote* remoteOf(const ObjectPtr& pointer) { return dynamic_cast<ObjectPtrRemote*>(pointer.ptrInterface.get()); }

class RemotePointer : public ::testing::Test {
 protected:
  void SetUp() override {
    List<String> loopback;
    loopback.pushBackItem(String("127.0.0.1"));
    NetworkInterfaceManager::edit()->setPublicIpList(loopback);
  }
  void TearDown() override { NetworkInterfaceManager::edit()->refresh(); }

  bool resolve(const std::string& name, ObjectPtr& pointer) {
    return RemoteObjectsManager::remoteObjectsManager().get()->getRemotePtr(Name(name.c_str()), pointer);
  }
};

TEST_F(RemotePointer, RegisterSearchRegistersOnceAndKeepsAnotherSearch) {
  ObjectPtrsManager::clearCallbacks();
  RemoteObjectsManager::registerSearch();
  RemoteObjectsManager::registerSearch();
  ObjectPtrsManager::CallbackMap callbacks = ObjectPtrsManager::getCallbacks();
  ASSERT_EQ(callbacks.getCount(), 1);
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::REMOTE));
  ObjectPtrsManager::clearCallbacks();
}

TEST_F(RemotePointer, AResolutionAsksTheServerForTheNameAndSharesTheConnection) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  ObjectPtr a;
  ObjectPtr b;
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  ASSERT_TRUE(resolve(peer.name("root/b"), b));
  ASSERT_NE(remoteOf(a), nullptr);
  EXPECT_EQ(std::string(a.ptrInterface->getName().getFullName().get()), peer.name("root/a"));
  EXPECT_EQ(remoteOf(a)->getObjectPath(), String("/resources/root/a"));
  EXPECT_EQ(remoteOf(a)->getRemoteCommunication().get(), remoteOf(b)->getRemoteCommunication().get());

  // With every pointer gone the connection goes; the key stays and the next one connects anew.
  Vorn::WeakPtr<RemoteCommunication> first(remoteOf(a)->getRemoteCommunication());
  a = nullptr;
  b = nullptr;
  EXPECT_FALSE(first.lock());
  const String owner = Name(peer.name("root/a").c_str()).getOwnerName();
  EXPECT_TRUE(RemoteObjectsManager::remoteObjectsManager().get()->hasKey(owner));
  ASSERT_TRUE(resolve(peer.name("root/a"), a));
  I32 count = 0;
  EXPECT_EQ((*a).get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, 7);
}

TEST_F(RemotePointer, TheSearchOfObjectPointersFindsTheRemoteObject) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  ObjectPtrsManager::clearCallbacks();
  RemoteObjectsManager::registerSearch();
  const ObjectPtr found = ObjectPtrsManager::getPointer(Name(peer.name("root/b").c_str()), ObjectPtrsManager::Protocol::ALL);
  ObjectPtrsManager::clearCallbacks();
  ASSERT_TRUE(found);
  EXPECT_NE(remoteOf(found), nullptr);
}

TEST_F(RemotePointer, NamesThatResolveNothing) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  ObjectPtr pointer;
  // Unknown on the server (404): the key stays, with nothing alive behind it.
  EXPECT_FALSE(resolve(peer.name("root/missing"), pointer));
  EXPECT_FALSE(pointer);
  EXPECT_TRUE(RemoteObjectsManager::remoteObjectsManager().get()->hasKey(
      Name(peer.name("root/missing").c_str()).getOwnerName()));
  // No server there: false, and nothing cached.
  const std::string nowhere = "127.0.0.1:" + std::to_string(closedPort()) + "/resources/root/a";
  EXPECT_FALSE(resolve(nowhere, pointer));
  EXPECT_FALSE(pointer);
  EXPECT_FALSE(RemoteObjectsManager::remoteObjectsManager().get()->hasKey(Name(nowhere.c_str()).getOwnerName()));
  // No owner or no path.
  EXPECT_FALSE(resolve("/resources/root/a", pointer));
  EXPECT_FALSE(resolve("127.0.0.1:" + std::to_string(peer.port()), pointer));
}

TEST_F(RemotePointer, OnlyANameOrTextAnswerToTheNameRequestResolves) {
  // A server of this process whose answers to the name request a seam chooses.
  VornTest::TestRoot server;
  ASSERT_NE(server.manager, nullptr);
  VornTest::RequestSeam seam;
  seam.install(*server.server);
  const std::string request = "GET /resources/root/odd&name";
  const std::string asked = server.fullName("root/odd");
  const std::string other = server.fullName("root/other");
  struct Case {
    std::string body;
    std::string resolved;  // empty: nothing resolves
  };
  const Case cases[] = {
      {"5", ""},
      {"{\"I32\":5}", ""},
      {"[\"" + asked + "\"]", ""},
      {"{\"String\":\"\"}", ""},
      {"not json", ""},
      {"{\"String\":\"" + asked + "\"}", asked},
      // The pointer's name is the server's answer, not the name asked for.
      {"{\"Name\":\"" + other + "\"}", other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    seam.answer(request, 200, c.body, true);
    ObjectPtr pointer;
    EXPECT_EQ(resolve(asked, pointer), !c.resolved.empty());
    if (!c.resolved.empty() && pointer) {
      EXPECT_EQ(std::string(pointer.ptrInterface->getName().getFullName().get()), c.resolved);
      EXPECT_EQ(remoteOf(pointer)->getObjectPath(), String("/resources/root/odd"));
    }
  }
  EXPECT_GE(seam.count(request), static_cast<int>(std::size(cases)));
}

// The fields of root/a read and written from this process at the peer's highest version.
class RemoteFields : public RemotePointer, public ::testing::WithParamInterface<int> {};

TEST_P(RemoteFields, RoundTripBetweenTheProcesses) {
  Peer peer(GetParam());
  ASSERT_NE(peer.port(), 0);
  ObjectPtr pointer;
  ASSERT_TRUE(resolve(peer.name("root/a"), pointer));
  EXPECT_EQ(remoteOf(pointer)->getRemoteCommunication()->getProtocolVersion(), GetParam());
  const ObjectRef a = *pointer;

  I32 count = 0;
  ASSERT_EQ(a.get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, 7);
  count = -123456;
  ASSERT_EQ(pointer.ptrInterface->setValue("count", Instance(&count, DescriptorHelper<I32>::getDescriptor())), STATUS_SUCCESS);
  count = 0;
  ASSERT_EQ(a.get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, -123456);

  F64 level = 0;
  ASSERT_EQ(a.get("level", level), STATUS_SUCCESS);
  EXPECT_EQ(level, 2.5);
  level = 0.1;
  ASSERT_EQ(pointer.ptrInterface->setValue("level", Instance(&level, DescriptorHelper<F64>::getDescriptor())), STATUS_SUCCESS);
  level = 0;
  ASSERT_EQ(a.get("level", level), STATUS_SUCCESS);
  EXPECT_EQ(level, 0.1);

  List<I32> list;
  ASSERT_EQ(a.get("list", list), STATUS_SUCCESS);
  ASSERT_EQ(list.getCount(), 3);
  EXPECT_EQ(list[2], 3);
  // A list is written item by item.
  I32 item = -5;
  ASSERT_EQ(pointer.ptrInterface->setValue("list/1", Instance(&item, DescriptorHelper<I32>::getDescriptor())), STATUS_SUCCESS);
  list.clear();
  ASSERT_EQ(a.get("list", list), STATUS_SUCCESS);
  ASSERT_EQ(list.getCount(), 3);
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], -5);
  EXPECT_EQ(list[2], 3);

  // A link is read through: "other" names root/b, then, written with the name of root/a, that one.
  I32 linked = -1;
  ASSERT_EQ(a.get("other/count", linked), STATUS_SUCCESS);
  EXPECT_EQ(linked, 0);
  String self(peer.name("root/a").c_str());
  ASSERT_EQ(pointer.ptrInterface->setValue("other", Instance(&self, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  ASSERT_EQ(a.get("other/count", linked), STATUS_SUCCESS);
  EXPECT_EQ(linked, -123456);

  // A field the object does not have.
  EXPECT_EQ(a.get("nothing", count), STATUS_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(Versions, RemoteFields, ::testing::Values(2, 1));

TEST_F(RemotePointer, AWriteAtVersionOnePutsTheThreadsEncoderVersionBack) {
  Peer peer(1);
  ASSERT_NE(peer.port(), 0);
  ObjectPtr pointer;
  ASSERT_TRUE(resolve(peer.name("root/a"), pointer));
  JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V0);
  I32 count = 3;
  EXPECT_EQ(pointer.ptrInterface->setValue("count", Instance(&count, DescriptorHelper<I32>::getDescriptor())), STATUS_SUCCESS);
  EXPECT_EQ(JsonFileFormat::getThreadEncoderVersionToUse(), JsonFileFormat::V0);
  JsonFileFormat::forceThreadEncoderVersion(JsonFileFormat::V1);
}

TEST_F(RemotePointer, MethodsRunInTheOtherProcess) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  ObjectPtr pointer;
  ASSERT_TRUE(resolve(peer.name("root/a"), pointer));
  const ObjectRef a = *pointer;
  I32 result = 0;
  EXPECT_EQ(a.call("scale", I32(3), &result), STATUS_SUCCESS);
  EXPECT_EQ(result, 21);
  // The method's own refusal comes back as its status.
  EXPECT_EQ(a.call("scale", I32(0), &result), STATUS_FAILURE);
  EXPECT_EQ(a.call("missing", I32(0)), STATUS_FAILURE);
}

TEST_F(RemotePointer, AMultiLineTextGoesToAMethodAndComesBackWhole) {
  Peer peer(2);
  ASSERT_NE(peer.port(), 0);
  ObjectPtr pointer;
  ASSERT_TRUE(resolve(peer.name("root/t1"), pointer));
  const String text("first line\nsecond \\ line\r\nthird \"quoted\"\n");
  String echoed;
  ASSERT_EQ((*pointer).call("echo", text, &echoed), STATUS_SUCCESS);
  EXPECT_EQ(echoed, text);
}

TEST_F(RemotePointer, ADeadServerFailsEveryOperationAndARestartedOneResolvesAgain) {
  auto peer = std::make_unique<Peer>(2);
  const int port = peer->port();
  ASSERT_NE(port, 0);
  ObjectPtr pointer;
  ASSERT_TRUE(resolve(peer->name("root/a"), pointer));
  const std::string name = peer->name("root/a");
  peer->kill();

  I32 count = 5;
  const Instance value(&count, DescriptorHelper<I32>::getDescriptor());
  EXPECT_EQ(pointer.ptrInterface->getValue("count", value), STATUS_FAILURE);
  EXPECT_EQ(pointer.ptrInterface->setValue("count", value), STATUS_FAILURE);
  I32 result = 0;
  EXPECT_EQ((*pointer).call("scale", I32(2), &result), STATUS_FAILURE);
  {
    TypedArgumentValue<I32> factor(&count);
    List<const Argument*> arguments;
    arguments.pushBackItem(&factor);
    EXPECT_EQ(pointer.ptrInterface->callMethodAsync("scale", arguments), STATUS_SUCCESS);
  }
  ObjectPtr other;
  EXPECT_FALSE(resolve(name, other));

  peer = std::make_unique<Peer>(2, port);
  ASSERT_EQ(peer->port(), port);
  ASSERT_TRUE(resolve(name, other));
  ASSERT_EQ((*other).get("count", count), STATUS_SUCCESS);
  EXPECT_EQ(count, 7);
}

// ---- the answer of a call ----

TEST(CallAnswer, ReadsTheStatusAndTheOutputs) {
  struct Case {
    const char* answer;
    Status status;
    I32 first;   // the first argument after the call (starts at 1)
    I32 second;  // the second (starts at 2)
  };
  const Case cases[] = {
      {"0\n", 0, 1, 2},             // status only: outputs as they were
      {"0", 0, 1, 2},               // without its line end
      {"-1\n", -1, 1, 2},           // the method's failure
      {"x\n", -1, 1, 2},            // a status that is no number
      {"0\n1>5\n", 0, 1, 5},        // one output
      {"0\n0>8\n1>9\n", 0, 8, 9},   // both
      {"3\n1>5", 3, 1, 5},          // the status is the method's, the last line without its end
      {"0\n0>8\n7>9\n", -1, 8, 2},  // an index out of range: the earlier output stays
      {"0\n-1>9\n", -1, 1, 2},
      {"0\n0>8\n5\n", -1, 8, 2},    // a line without '>'
      {"0\n>5\n", -1, 1, 2},        // no index
      {"", -1, 1, 2},               // no line at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    I32 first = 1;
    I32 second = 2;
    TypedArgumentPointer<I32> one(&first);
    TypedArgumentPointer<I32> two(&second);
    List<const Argument*> arguments;
    arguments.pushBackItem(&one);
    arguments.pushBackItem(&two);
    EXPECT_EQ(CallAnswer::apply(String(c.answer), arguments), c.status);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

TEST(CallAnswer, AnOutputTextComesWholeWithItsLineEndsAndBackslashes) {
  String text;
  TypedArgumentPointer<String> output(&text);
  List<const Argument*> arguments;
  arguments.pushBackItem(&output);
  EXPECT_EQ(CallAnswer::apply(String("0\n0>first\\r\\nsecond\\\\end \\x\n"), arguments), STATUS_SUCCESS);
  EXPECT_EQ(text, String("first\r\nsecond\\end \\x"));
}

}  // namespace
