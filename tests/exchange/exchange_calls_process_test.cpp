// Calls by name to another process of the node, as an exchanger makes them: the peer
// (exchange_calls_peer, started by each test in this process's private /dev/shm and network)
// serves a core's manager and a published client; this process reaches them through the
// shared-memory object pointers that the exchangers' own search gives, and gets each output back
// in its own variables. Every argument object a call makes is counted and must be gone after it,
// whatever the call answered.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "exchange/exchangers/subsystem/SubSystemExchanger.h"
#include "exchange/exchangers/subsystem/SubSystemExchangerFactory.h"
#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/InstanceText.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/GlobalRoot.h"
#include "network/shm/ObjectPtrSharedMemory.h"
#include "tests/exchange/calls_model.h"
#include "tests/support/test_support.h"

// Reaches the private call path of references, which deletes the argument objects it is given.
class ObjectCallsAccess {
 public:
  static Status callMethod(const ObjectRef& reference, const String& name, List<const Argument*>& arguments) {
    return reference.callMethod(name, arguments);
  }
};

namespace {

using namespace std::chrono_literals;
using ExchangeTest::text;

constexpr auto kBound = 30s;

int gMade = 0;
int gDeleted = 0;

// An argument object of the kinds ObjectRef::call makes, counted.
template <class Base>
class Counted : public Base {
 public:
  template <class T>
  explicit Counted(T* data) : Base(data) {
    ++gMade;
  }
  ~Counted() override { ++gDeleted; }
};

template <class T>
const Argument* value(const T& data) {
  return new Counted<TypedArgumentValue<T>>(&data);
}
template <class T>
const Argument* output(T* data) {
  return new Counted<TypedArgumentPointer<T>>(data);
}

// The call with counted arguments; every one of them must be deleted by the call.
Status countedCall(const ObjectPtr& target, const char* name, std::vector<const Argument*> made) {
  const int before = gDeleted;
  List<const Argument*> arguments;
  for (const Argument* argument : made) arguments.pushBackItem(argument);
  const Status status = ObjectCallsAccess::callMethod(*target, String(name), arguments);
  EXPECT_EQ(arguments.getCount(), 0) << name;
  EXPECT_EQ(gDeleted - before, static_cast<int>(made.size())) << name << ": argument objects left";
  EXPECT_EQ(gMade, gDeleted) << name;
  return status;
}

// An exchanger end that reads a peer's extra data as the subsystem exchangers do.
class ReadingEnd : public SubSystemExchanger {
 public:
  ReadingEnd() : SubSystemExchanger(ExchangeTest::idOf({"subsystem"})) {}
  Status connect(SyncExchangerManager*, const ObjectRef&, const Vorn::ExchangerId&) override { return STATUS_FAILURE; }
  Status activate(SyncExchangerManager*, const Guid&) override { return STATUS_FAILURE; }
  Status getBufferData(const Descriptor*, int, Instance&, List<String>&) override { return STATUS_FAILURE; }
};

class CallsAcross : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VornTest::hasPrivateShm()) GTEST_SKIP() << "needs the private /dev/shm and network of a root test process";
    handle = GlobalRoot::initialize();
    ASSERT_TRUE(handle);
    peer = std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{VORN_CALLS_PEER, "NON_UHP"},
                                                    std::map<std::string, std::string>{}, "", true);
    std::vector<std::string> names;
    ASSERT_TRUE(peer->waitForMatch("peer ready (\\S+) (\\S+) (\\S+)\n", kBound, &names)) << peer->output();
    manager = find(names[0]);
    client = find(names[1]);
    future = find(names[2]);
    gMade = gDeleted = 0;
  }
  void TearDown() override {
    if (!peer) return;
    manager = client = future = ObjectPtr();
    EXPECT_TRUE(peer->writeInput("end\n"));
    EXPECT_EQ(peer->wait(kBound), 0) << peer->output();
    EXPECT_NE(peer->output().find("peer done"), std::string::npos) << peer->output();
  }
  // The peer's object through the search the exchangers use: a shared-memory pointer.
  static ObjectPtr find(const std::string& name) {
    const ObjectPtr found = SubSystemExchanger::findPeerObject(Name(String(name.c_str())));
    EXPECT_TRUE(found) << name;
    EXPECT_NE(dynamic_cast<ObjectPtrSharedMemory*>(found.ptrInterface.get()), nullptr) << name;
    return found;
  }

  Vorn::SharedPtr<BaseGlobalRoot> handle;
  std::unique_ptr<VornTest::ChildProcess> peer;
  ObjectPtr manager;
  ObjectPtr client;
  ObjectPtr future;
};

TEST_F(CallsAcross, GetDataPointLeavesTheLinkOnThisProcesssDescriptorOfThatName) {
  ASSERT_TRUE(client);
  Link<Descriptor> type(DescriptorHelper<I32>::getDescriptor());
  int count = 7;
  // Unknown: -1, the peer's empty link arrives as an empty text, the count as its initial 0.
  EXPECT_EQ((*client).call(String("getDataPoint"), String("absent"), 0, &type, &count), STATUS_FAILURE);
  EXPECT_EQ(type.get(), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ((*client).call(String("getDataPoint"), String("speed"), 0, &type, &count), STATUS_SUCCESS);
  EXPECT_EQ(type.get(), DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(count, 1);
  EXPECT_EQ((*client).call(String("getDataPoint"), String("torque"), 1, &type, &count), STATUS_SUCCESS);
  ASSERT_NE(type.get(), nullptr);
  EXPECT_EQ(type.get(), Descriptors::get(String("Vector<F64,4>")));
  EXPECT_EQ(count, 1);
  // The peer is still there for the next call.
  EXPECT_EQ((*client).call(String("validateDataPoint"), String("speed"), 1), STATUS_SUCCESS);
  EXPECT_EQ((*client).call(String("validateDataPoint"), String("absent"), 1), STATUS_FAILURE);
}

TEST_F(CallsAcross, TheThreadModeArrivesByItsNameAndAnUnknownNameIsUnknown) {
  ASSERT_TRUE(manager);
  ASSERT_TRUE(future);
  ThreadModes mode(ThreadModes::UHP);
  EXPECT_EQ((*manager).call(String("getCurrentThreadMode"), &mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, ThreadModes::NON_UHP);
  // As the subsystem factory asks.
  ThreadModes asked(ThreadModes::UHP);
  EXPECT_EQ(getRemoteThreadMode(*manager, asked), STATUS_SUCCESS);
  EXPECT_EQ(asked, ThreadModes::NON_UHP);
  // A peer of a later version answers a mode this build has no name for.
  ThreadModes later(ThreadModes::UHP);
  EXPECT_EQ((*future).call(String("getCurrentThreadMode"), &later), STATUS_SUCCESS);
  EXPECT_EQ(later, ThreadModes::UNKNOWN);
}

TEST_F(CallsAcross, RequestSyncExchangerWithAnEmptyListIsRefusedAndAnIdIsMade) {
  ASSERT_TRUE(manager);
  const List<String> none;
  String sent("not yet");
  TypedArgumentValue<List<String>>(&none).serialize(true, sent);
  EXPECT_EQ(text(sent), "[]");
  EXPECT_EQ((*manager).call(String("requestSyncExchanger"), none), STATUS_FAILURE);
  EXPECT_EQ((*manager).call(String("requestSyncExchanger"), ExchangeTest::idOf({"callsproc", "asked", "NON_UHP"})),
            STATUS_SUCCESS);
  EXPECT_EQ((*manager).call(String("requestSyncExchanger"), ExchangeTest::idOf({"nofactory", "x"})), STATUS_FAILURE);
}

TEST_F(CallsAcross, ExtraDataWithLineEndsLoadsBackEqual) {
  ASSERT_TRUE(client);
  String json;
  EXPECT_EQ((*client).call(String("getSerializedExtraData"), String("torque"), 0, &json), STATUS_SUCCESS);
  const ExchangeCalls::NoteExtraData expected(String(ExchangeCalls::kNote), 2.5);
  String local;
  instanceToString(Instance(const_cast<ExchangeCalls::NoteExtraData*>(&expected), expected.getDescriptor()), local);
  EXPECT_EQ(text(json), text(local));
  String nothing("left alone");
  EXPECT_EQ((*client).call(String("getSerializedExtraData"), String("speed"), 0, &nothing), STATUS_SUCCESS);
  EXPECT_EQ(text(nothing), "");

  // Through the exchangers' own reading: a new object of the derived class, equal field by field.
  ReadingEnd end;
  end.mRemoteClient = client;
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extra;
  ASSERT_EQ(end.getRemoteExtraData(String("torque"), Vorn::InOrOut::OUTPUT, extra), STATUS_SUCCESS);
  ASSERT_TRUE(extra);
  const auto* const note = dynamic_cast<const ExchangeCalls::NoteExtraData*>(extra.get());
  ASSERT_NE(note, nullptr) << text(extra->getDescriptor()->getClassName());
  EXPECT_EQ(text(note->note), ExchangeCalls::kNote);
  EXPECT_EQ(note->gain, 2.5);
  end.mRemoteClient = ObjectPtr();
}

TEST_F(CallsAcross, EveryArgumentObjectIsDeletedAfterEachCallFailedOnesIncluded) {
  ASSERT_TRUE(client);
  ASSERT_TRUE(manager);
  const String known("speed");
  const String unknown("absent");
  const int in = 0;
  Link<Descriptor> type;
  int count = 0;
  ThreadModes mode;
  String extra;
  const List<String> none;
  struct Case {
    const char* what;
    Status status;
    Status expected;
  };
  const Case cases[] = {
      {"known point", countedCall(client, "getDataPoint", {value(known), value(in), output(&type), output(&count)}),
       STATUS_SUCCESS},
      {"unknown point", countedCall(client, "getDataPoint", {value(unknown), value(in), output(&type), output(&count)}),
       STATUS_FAILURE},
      {"too few arguments", countedCall(client, "getDataPoint", {value(known), value(in)}), STATUS_FAILURE},
      {"too many arguments", countedCall(client, "validateDataPoint", {value(known), value(in), value(in)}),
       STATUS_FAILURE},
      {"no such method", countedCall(client, "noSuchMethod", {value(known)}), STATUS_FAILURE},
      {"another class's method", countedCall(manager, "getDataPoint", {value(known), value(in), output(&type), output(&count)}),
       STATUS_FAILURE},
      {"thread mode", countedCall(manager, "getCurrentThreadMode", {output(&mode)}), STATUS_SUCCESS},
      {"empty request", countedCall(manager, "requestSyncExchanger", {value(none)}), STATUS_FAILURE},
      {"extra data", countedCall(client, "getSerializedExtraData", {value(known), value(in), output(&extra)}),
       STATUS_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(gMade, 23);
  EXPECT_EQ(gDeleted, 23);
  EXPECT_EQ(mode, ThreadModes::NON_UHP);
}

}  // namespace
