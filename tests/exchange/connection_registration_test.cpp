// Connection registration on the manager, the driver interfaces and the loopback exchanger
// "self", over a host that serves a small table of named, typed buffers as the model's points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "exchange/SyncExchangerManager.h"
#include "exchange/exchangers/LoopbackExchanger.h"
#include "exchange_types/StepTimings.h"
#include "framework/reflection/BitDescriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "tests/exchange/exchange_fixture.h"
#include "tests/exchange/manager_doubles.h"
#include "tests/support/test_support.h"

using namespace Vorn;
using VornTest::LogCapture;

namespace {

// The model's points: named buffers of one type each.
struct PointTable {
  // An entry borrows its storage: the vector or variable behind data must outlive the entry and
  // must not be resized into new storage, or later copies go through a stale pointer. The tests
  // assign new values of the same length for that reason.
  struct Entry {
    void* data;
    const Descriptor* type;
    Integer count;
  };
  // The element type T picks the descriptor, and the vector's length at this moment becomes the
  // point's element count. Adding a name a second time replaces its entry.
  template <class T>
  void add(const std::string& name, std::vector<T>& values) {
    points[name] = Entry{values.data(), DescriptorHelper<T>::getDescriptor(), static_cast<Integer>(values.size())};
  }
  // An unknown name yields a default result without data. A known one yields the address of
  // element 0 with the element type and count; picking out indices such as [3,1] is left to the
  // caller, so the table holds bare names.
  DataPoint::QueryResult lookup(const String& id) const {
    const auto found = points.find(ExchangeTest::text(id));
    if (found == points.end()) return DataPoint::QueryResult();
    return DataPoint::QueryResult(Instance(found->second.data, found->second.type), nullptr,
                                  SharedPtr<DataPoint::ExtraData>(), found->second.count);
  }
  // Tests also write here directly when a point needs a descriptor other than the one add would
  // derive from its C++ type, such as a single bit of a byte.
  std::map<std::string, Entry> points;
};

// The model host: its table, every lookup recorded with its direction.
struct Host {
  // The manager calls this through the callback bound in SetUp. The request is recorded before the
  // lookup, so names that are not found are recorded too.
  DataPoint::QueryResult point(const String& id, InOrOut::Type io) {
    asked.push_back(ExchangeTest::text(id) + (io == InOrOut::INPUT ? ":in" : ":out"));
    return table.lookup(id);
  }
  PointTable table;
  std::vector<std::string> asked;
};

// An exchanger serving its own table; the base makes the connections. It refuses the pair
// numbered refuseAt (0 first; -1 none).
class TableExchanger : public SyncExchanger {
 public:
  explicit TableExchanger(const ExchangerId& id) : SyncExchanger(id) {}
  // Recording each request lets a test check the direction asked for, and also that a second
  // request did not reach the exchanger at all.
  DataPoint::QueryResult getDataPoint(const DataPointId& id, InOrOut::Type io) override {
    asked.push_back(ExchangeTest::text(id) + (io == InOrOut::INPUT ? ":in" : ":out"));
    return table.lookup(id);
  }
  // Returning null is how an exchanger refuses a pair. Otherwise the base class does the work, so
  // the connections under test are the ordinary ones.
  Connection* executeCreateConnection(const ConnectionPoint& process, const DataPointInfo& info,
                                      const DataPoint::QueryResult& query, InOrOut::Type io,
                                      const Modifiers::Modifier& modifier) override {
    // The counter moves on every call, refused or not. With refuseAt 1 the first call compares 0
    // and goes through, and the second compares 1 and is refused.
    if (pairs++ == refuseAt) return nullptr;
    return SyncExchanger::executeCreateConnection(process, info, query, io, modifier);
  }
  PointTable table;
  std::vector<std::string> asked;
  int refuseAt = -1;
  // Counts over the exchanger's whole life and is not reset between registrations, so refuseAt
  // means the pair number since construction.
  int pairs = 0;
};

// Each item becomes one level of the id; the manager's texts join the levels with semicolons, so
// {"a", "b"} reads a;b.
ExchangerId idOf(std::initializer_list<const char*> items) {
  ExchangerId id;
  for (const char* item : items) id.pushBackItem(String(item));
  return id;
}

// Every test gets a fresh host and manager. Tests read the manager's lists and maps directly,
// because a return status alone would not show a connection left behind or made twice.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager reaches the model's points through Host::point. The registration callback is
    // left empty, so new connections go into the manager's own lists; one test installs a callback
    // later to see the other path.
    manager.initialize(SyncExchangerManager::GetDataPointFcn(&host, &Host::point),
                       SyncExchangerManager::ConnectionRegistrationFcn(), ThreadMode(ThreadModes::NON_UHP), String());
  }
  // An exchanger of the table kind under the items of id, owned by the manager.
  TableExchanger* addTable(std::initializer_list<const char*> items) {
    // The same id builds both the exchanger and the key it is stored under. Registrations look it
    // up by the full id, so the two must agree.
    const ExchangerId id = idOf(items);
    TableExchanger* exchanger = new TableExchanger(id);
    // The manager owns the exchanger from here on; the returned pointer is for looking inside and
    // must not be deleted by a test. EXPECT is used because the ASSERT macros need a function
    // returning void.
    EXPECT_EQ(manager.addSyncExchanger(SyncExchangerManager::getUniqueID(id), exchanger), STATUS_SUCCESS);
    return exchanger;
  }
  // Takes the loopback exchanger from the manager's factory lookup instead of constructing it, so
  // the factory's registration under "self" is tested as well. It returns null on failure, which
  // callers must check before using the pointer.
  LoopbackExchanger* addLoopback() {
    const ExchangerId id = idOf({"self"});
    SyncExchangerAbstractFactory* factory = SyncExchangerManager::getSyncExchangerFactory(id);
    EXPECT_NE(factory, nullptr);
    SyncExchanger* made = factory != nullptr ? factory->create(&manager, id) : nullptr;
    // A dynamic_cast of a null pointer gives null, so a missing factory, a failed creation and a
    // wrong type all end in the one check below.
    LoopbackExchanger* loop = dynamic_cast<LoopbackExchanger*>(made);
    EXPECT_NE(loop, nullptr);
    if (loop == nullptr) return nullptr;
    // Initialised before it is added, so the manager does not hold an exchanger that is not yet
    // ready.
    EXPECT_EQ(loop->initialize(&manager, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(manager.addSyncExchanger(String("self"), loop), STATUS_SUCCESS);
    return loop;
  }
  // One model step. Queued insertions and removals are applied first, so they already count for
  // this step's transfers. Inputs run before outputs, which is why a value written by a loop's
  // output half reaches its destination in the next step.
  void step() {
    manager.processRTCommands();
    manager.executeInputs();
    manager.executeOutputs();
  }
  // The number of connections listed under a registration's key. It gives 0 for a missing key as
  // well as for an empty list, so tests that need to tell these apart use hasKey.
  size_t listed(const std::string& key) {
    const auto found = manager.mConnectionMap.findItem(String(key.c_str()));
    return found == manager.mConnectionMap.getEnd() ? 0 : static_cast<size_t>(found->value.getCount());
  }
  bool hasKey(const std::string& key) {
    return manager.mConnectionMap.findItem(String(key.c_str())) != manager.mConnectionMap.getEnd();
  }

  // The order of these two members matters: they are destroyed in reverse, so the manager, which
  // holds a callback bound to host, goes first.
  Host host;
  SyncExchangerManager manager;
};

// ---- registration ----

TEST_F(Registration, AKeyOfTheThreeIdsAndARepeatMakesNoSecondConnection) {
  std::vector<F64> model(1), remote(1);
  host.table.add("m", model);
  TableExchanger* ex = addTable({"table"});
  ex->table.add("r", remote);
  ASSERT_EQ(manager.registerConnection(String("m"), idOf({"table"}), String("r"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(listed("m;table;r"), 1u);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 1);
  // Whatever the modifier or direction.
  Modifiers::Scale scale;
  scale.factor = 3.0;
  // The key is made of the process point, exchanger and remote point, not of the direction or
  // modifier. This call therefore finds the existing entry, reports success and changes nothing.
  EXPECT_EQ(manager.registerConnection(String("m"), idOf({"table"}), String("r"), InOrOut::INPUT, scale),
            STATUS_SUCCESS);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 1);
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(listed("m;table;r"), 1u);
  model[0] = 2.5;
  step();
  // With the second call's scale of 3 the result would be 7.5; 2.5 shows that the first
  // registration still stands as it was made.
  EXPECT_EQ(remote[0], 2.5);
}

TEST_F(Registration, FailuresGiveTheirMessagesInOrder) {
  std::vector<F64> model(1), remote(1);
  host.table.add("m", model);
  TableExchanger* ex = addTable({"a", "b", "c"});
  ex->table.add("r", remote);
  // One failing registration with the error messages it must log, in order. The number of messages
  // is checked too, so an extra one fails the case.
  struct Case {
    const char* process;
    std::vector<const char*> exchanger;
    const char* remotePoint;
    InOrOut::Type io;
    std::vector<std::string> messages;
  };
  // The first id is a mere prefix of the exchanger's a;b;c, which is not enough to find it. The
  // next two cases miss a point on the model's side and on the exchanger's side. In the last, both
  // names exist, but r has one element and [3] lies outside it, so no "could not find" message
  // appears.
  const std::vector<Case> cases = {
      {"m", {"a", "b"}, "r", InOrOut::INPUT,
       {"SyncExchanger : register connection impossible, SyncExchanger not found: a;b"}},
      {"missing[0]", {"a", "b", "c"}, "r", InOrOut::OUTPUT,
       {"SyncExchangerManager : Could not find datapoint missing[0] (OUTPUT) in missing",
        "SyncExchangerManager : Register connection failed, impossible resolve DataPoints"}},
      {"m", {"a", "b", "c"}, "nothing[0]", InOrOut::INPUT,
       {"SyncExchangerManager : Could not find datapoint nothing (OUTPUT) in a"}},
      {"m[0]", {"a", "b", "c"}, "r[3]", InOrOut::OUTPUT,
       {"SyncExchangerManager : Register connection failed, impossible resolve DataPoints"}},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the messages of earlier cases out of the count.
    LogCapture log;
    ExchangerId id;
    for (const char* item : c.exchanger) id.pushBackItem(String(item));
    EXPECT_EQ(manager.registerConnection(String(c.process), id, String(c.remotePoint), c.io), STATUS_FAILURE)
        << c.process;
    const std::vector<LogCapture::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), c.messages.size()) << c.process;
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_NE(entries[i].text.find(c.messages[i]), std::string::npos) << entries[i].text;
      EXPECT_EQ(entries[i].kind, VornPlatform::LogKind::Error) << entries[i].text;
    }
  }
  // A failed registration leaves neither a key nor a connection, whichever stage it failed at.
  EXPECT_EQ(manager.mConnectionMap.getCount(), 0);
  EXPECT_EQ(manager.mInputConnections.getCount() + manager.mOutputConnections.getCount(), 0);
  // The exchanger is asked in its own direction.
  EXPECT_NE(std::find(ex->asked.begin(), ex->asked.end(), "nothing:out"), ex->asked.end());
}

TEST_F(Registration, RangesMakeOneConnectionPerPairUnderOneKeyAndUnregisteringTakesThemAll) {
  // Single elements: the connections of vectors and arrays come with the registration of every
  // type pair.
  std::vector<F64> model(2), remote(4);
  host.table.add("m", model);
  TableExchanger* ex = addTable({"t"});
  ex->table.add("r", remote);
  // Elements are paired by position: m[0] goes to r[3] and m[1] to r[1]. Both sides must therefore
  // select the same number of elements.
  ASSERT_EQ(manager.registerConnection(String("m[0:1]"), idOf({"t"}), String("r[3,1]"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  // The key holds the texts as they were written, ranges included, and lists both connections.
  // Unregistering must use the same texts.
  EXPECT_EQ(listed("m[0:1];t;r[3,1]"), 2u);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 2);
  // The exchanger's group keeps its own count beside the manager's list, so removal has to bring
  // both back down.
  EXPECT_EQ(ex->mDefaultOutputGroup.mConnectionsCount, 2);
  model = {1, 2};
  step();
  // The values 1 and 2 land at indices 3 and 1, and the elements outside the selection stay 0.
  EXPECT_EQ(remote, (std::vector<F64>{0, 2, 0, 1}));

  // A wrong direction removes nothing.
  EXPECT_EQ(manager.unregisterConnection(String("m[0:1]"), idOf({"t"}), String("r[3,1]"), InOrOut::INPUT),
            STATUS_FAILURE);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 2);
  ASSERT_EQ(manager.unregisterConnection(String("m[0:1]"), idOf({"t"}), String("r[3,1]"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_FALSE(hasKey("m[0:1];t;r[3,1]"));
  EXPECT_EQ(manager.mOutputConnections.getCount(), 0);
  EXPECT_EQ(ex->mDefaultOutputGroup.mConnectionsCount, 0);
  // The key went with the first removal, so a second one finds nothing and reports failure.
  EXPECT_EQ(manager.unregisterConnection(String("m[0:1]"), idOf({"t"}), String("r[3,1]"), InOrOut::OUTPUT),
            STATUS_FAILURE);
  // Registered again straight away: new connections.
  EXPECT_EQ(manager.registerConnection(String("m[0:1]"), idOf({"t"}), String("r[3,1]"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 2);
}

TEST_F(Registration, WhileTheModelRunsTheConnectionsComeAndGoAtTheHeadOfAStep) {
  std::vector<F64> model(2), remote(2);
  host.table.add("m", model);
  TableExchanger* ex = addTable({"t"});
  ex->table.add("r", remote);
  // Marks the model as running, which makes the manager queue changes to its connection lists
  // until processRTCommands instead of applying them at once.
  manager.mRunning = 1;
  ASSERT_EQ(manager.registerConnection(String("m[0:1]"), idOf({"t"}), String("r[1,0]"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  // Registration has succeeded, but its two insertions are still waiting in the queue.
  EXPECT_EQ(manager.mOutputConnections.getCount(), 0);
  model = {1, 2};
  step();
  // The insertions ran at the head of this step, so its outputs already moved the values: m[0]
  // into r[1] and m[1] into r[0].
  EXPECT_EQ(remote, (std::vector<F64>{2, 1}));
  ASSERT_EQ(manager.unregisterConnection(String("m[0:1]"), idOf({"t"}), String("r[1,0]"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  // The key goes at once, the connections with the next step: one removal each.
  EXPECT_FALSE(hasKey("m[0:1];t;r[1,0]"));
  EXPECT_EQ(manager.mOutputConnections.getCount(), 2);
  EXPECT_EQ(manager.mQueuedCommands, 2);  // the two insertions, run, were reclaimed first
  model = {5, 6};
  step();
  // The removals ran before the outputs of this step, so 5 and 6 were not sent and the old values
  // remain.
  EXPECT_EQ(remote, (std::vector<F64>{2, 1}));
  EXPECT_EQ(manager.mOutputConnections.getCount(), 0);
  manager.mRunning = 0;
  // Commands that have run still count as queued until they are reclaimed, so the count drops to
  // zero with this call and not with the step.
  manager.cleanupRTCommands();
  EXPECT_EQ(manager.mQueuedCommands, 0);
}

TEST_F(Registration, APairTheExchangerRefusesUndoesTheRegistration) {
  std::vector<F64> model(3), remote(3);
  host.table.add("m", model);
  TableExchanger* ex = addTable({"t"});
  ex->table.add("r", remote);
  // Pair 0 succeeds and pair 1 is refused, so one connection already exists when the registration
  // fails and has to be undone.
  ex->refuseAt = 1;
  LogCapture log;
  EXPECT_EQ(manager.registerConnection(String("m[0:1]"), idOf({"t"}), String("r[0,2]"), InOrOut::INPUT),
            STATUS_FAILURE);
  EXPECT_EQ(log.count("no connection from m[1] to r[2] in t"), 1u);
  EXPECT_FALSE(hasKey("m[0:1];t;r[0,2]"));
  // Both calls come before the counts are read, so that any command still queued has taken effect
  // and the counts show the settled state.
  manager.processRTCommands();
  manager.cleanupRTCommands();
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(ex->mDefaultInputGroup.mConnectionsCount, 0);
  // Not kept half made: registered anew, it is whole.
  ex->refuseAt = -1;
  // A key left over from the failed attempt would make this a repeat, which succeeds without
  // making anything. The two connections counted next show that it did real work.
  EXPECT_EQ(manager.registerConnection(String("m[0:1]"), idOf({"t"}), String("r[0,2]"), InOrOut::INPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(manager.mInputConnections.getCount(), 2);
}

TEST_F(Registration, ConnectionsTheHostTookOverAreNotUnregistered) {
  std::vector<F64> model(1), remote(1);
  host.table.add("m", model);
  // Plays a host that takes connections over: it keeps each pointer and answers success, so the
  // connection belongs to the host and not to the manager's lists.
  struct Taker {
    Status offer(const ConnectionPoint&, Connection* c, InOrOut::Type) {
      taken.push_back(c);
      return STATUS_SUCCESS;
    }
    std::vector<Connection*> taken;
  } taker;
  manager.mConnectionRegistrationFcn = SyncExchangerManager::ConnectionRegistrationFcn(&taker, &Taker::offer);
  TableExchanger* ex = addTable({"t"});
  ex->table.add("r", remote);
  ASSERT_EQ(manager.registerConnection(String("m"), idOf({"t"}), String("r"), InOrOut::INPUT), STATUS_SUCCESS);
  ASSERT_EQ(taker.taken.size(), 1u);
  // The connection is not in the manager's input list, so there is nothing it can remove. It
  // reports failure and keeps the key.
  EXPECT_EQ(manager.unregisterConnection(String("m"), idOf({"t"}), String("r"), InOrOut::INPUT), STATUS_FAILURE);
  EXPECT_TRUE(hasKey("m;t;r"));
  // The taker owns what it accepted, so the test deletes it.
  for (Connection* c : taker.taken) delete c;
  // The map's entry still refers to the connection just deleted, so it is emptied before the
  // fixture takes the manager down.
  manager.mConnectionMap.clear();
}

TEST_F(Registration, JsonModifierText) {
  std::vector<F64> model(1), a(1), b(1);
  host.table.add("m", model);
  TableExchanger* ex = addTable({"t"});
  ex->table.add("a", a);
  ex->table.add("b", b);
  // The direction arrives as a number here, and 1 stands for an output, as the output count at the
  // end of the test confirms. An empty modifier text means a plain copy.
  EXPECT_EQ(manager.remoteRegisterConnectionWithModifier(String("m"), idOf({"t"}), String("a"), 1, String()),
            STATUS_SUCCESS);
  EXPECT_EQ(manager.remoteRegisterConnectionWithModifier(String("m"), idOf({"t"}), String("b"), 1,
                                                         String("{\"Vorn::Modifiers::Scale\":{\"factor\":4}}")),
            STATUS_SUCCESS);
  model[0] = 1.5;
  step();
  EXPECT_EQ(a[0], 1.5);
  // The factor read from the text is applied: 1.5 * 4 = 6.
  EXPECT_EQ(b[0], 6.0);
  // A text cut short, a type name that is not known and a text that is not JSON. The remote point
  // is written a[0] on purpose: m;t;a is already registered, and repeating that key would succeed
  // before the modifier could matter.
  for (const char* bad : {"{\"Vorn::Modifiers::Scale\":{\"factor\":", "{\"NoSuchThing\":{}}", "not json"}) {
    EXPECT_EQ(manager.remoteRegisterConnectionWithModifier(String("m"), idOf({"t"}), String("a[0]"), 1, String(bad)),
              STATUS_FAILURE)
        << bad;
  }
  // A number that is no direction is refused, and again the a[0] spelling keeps the repeat rule
  // out of the way.
  EXPECT_EQ(manager.remoteRegisterConnection(String("m"), idOf({"t"}), String("a[0]"), 7), STATUS_FAILURE);
  EXPECT_EQ(manager.mConnectionMap.getCount(), 2);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 2);
}

TEST_F(Registration, WithoutAHostEveryModelPointIsMissing) {
  SyncExchangerManager alone;
  ExchangeTest::initializeAlone(alone);
  EXPECT_FALSE(alone.getQueryResultInProcess(DataPointInfo(String("m")), InOrOut::INPUT).hasData());
  // Even the empty result carries a count of 1, so callers must test hasData and not the count.
  EXPECT_EQ(alone.getQueryResultInProcess(DataPointInfo(String("m")), InOrOut::INPUT).numDataPoint, 1);
  EXPECT_FALSE(alone.getConnectionPointInProcess(DataPointInfo(String("m")), InOrOut::INPUT).hasData());
}

// ---- driver interfaces ----

TEST_F(Registration, ADriverPointGetsItsRoomOnceForEitherDirection) {
  std::vector<F64> served(1);
  std::vector<StepTimings> text(1);
  TableExchanger* drv = addTable({"drv", "x", "y"});
  drv->table.add("p", served);
  drv->table.add("s", text);
  const ConnectionPoint first =
      manager.getDataPointInstance(DataPointInfo(String("DriverInterface{drv;x;y}.p")), InOrOut::INPUT);
  ASSERT_TRUE(first.hasData());
  // The point's room is storage of the manager's own, with the type the exchanger reports, and not
  // the exchanger's memory.
  EXPECT_NE(first.instance.instance, served.data());
  const ConnectionPoint again =
      manager.getDataPointInstance(DataPointInfo(String("DriverInterface{drv;x;y}.p")), InOrOut::OUTPUT);
  EXPECT_EQ(again.instance.instance, first.instance.instance);
  // The exchanger was asked once, for the first direction. The second call found the room already
  // made, which is why both directions share one address.
  EXPECT_EQ(drv->asked, std::vector<std::string>{"p:in"});
  ASSERT_EQ(manager.mDriverInterfaceManager.mDriverMap.getCount(), 1);
  EXPECT_EQ(ExchangeTest::text(manager.mDriverInterfaceManager.mDriverMap.getBegin()->index), "drv;x;y");
  // A structure is kept as doubles.
  const ConnectionPoint asDoubles =
      manager.getDataPointInstance(DataPointInfo(String("DriverInterface{drv;x;y}.s")), InOrOut::OUTPUT);
  ASSERT_TRUE(asDoubles.hasData());
  EXPECT_EQ(asDoubles.instance.descriptor, DescriptorHelper<F64>::getDescriptor());
  EXPECT_EQ(asDoubles.itemDescriptor, DescriptorHelper<F64>::getDescriptor());
  // Malformed braces, an unknown exchanger, an unknown point: the empty point.
  for (const char* bad : {"DriverInterface}drv;x;y{.p", "DriverInterface{drv;x;y", "DriverInterface{drv;x;y}",
                          "DriverInterface{drv;x;y}.", "DriverInterface{nobody}.p", "DriverInterface{drv;x;y}.q"}) {
    EXPECT_FALSE(manager.getDataPointInstance(DataPointInfo(String(bad)), InOrOut::INPUT).hasData()) << bad;
  }
  // canCreate false makes nothing.
  EXPECT_FALSE(manager.mDriverInterfaceManager
                   .getConnectionPointInDriverInterface(DataPointInfo(String("fresh")), idOf({"drv", "x", "y"}),
                                                        InOrOut::INPUT, false)
                   .hasData());
  EXPECT_FALSE(manager.mDriverInterfaceManager
                   .getConnectionPointInDriverInterface(DataPointInfo(String("p")), idOf({"other"}), InOrOut::INPUT,
                                                        false)
                   .hasData());
  EXPECT_EQ(manager.mDriverInterfaceManager.mDriverMap.getCount(), 1);
}

TEST_F(Registration, ARegisteredDriverPointUsesTheRegistrationsExchanger) {
  std::vector<F64> served(1), remote(1);
  TableExchanger* drv = addTable({"drv"});
  drv->table.add("p", served);
  drv->table.add("r", remote);
  // The braces name another exchanger: registration takes its own.
  ASSERT_EQ(manager.registerConnection(String("DriverInterface{elsewhere}.p"), idOf({"drv"}), String("r"),
                                       InOrOut::INPUT),
            STATUS_SUCCESS);
  // With canCreate false this lookup cannot make the room itself, so finding it under drv shows
  // that the registration made it there and not under elsewhere.
  const ConnectionPoint room =
      manager.mDriverInterfaceManager.getConnectionPointInDriverInterface(DataPointInfo(String("p")), idOf({"drv"}),
                                                                          InOrOut::INPUT, false);
  ASSERT_TRUE(room.hasData());
  remote[0] = 9.0;
  step();
  // As an input, r is copied into the driver point's room during the step.
  EXPECT_EQ(*static_cast<F64*>(room.instance.instance), 9.0);
}

// ---- the loopback exchanger ----

TEST_F(Registration, ALoopFeedsTheInputOneStepLater) {
  std::vector<F64> out(1), in(1, -1.0);
  host.table.add("out", out);
  host.table.add("in", in);
  ASSERT_NE(addLoopback(), nullptr);
  // One registration makes two halves: an output from out into a buffer and an input from that
  // buffer into in. Both hang on the one key.
  ASSERT_EQ(manager.registerConnection(String("out"), idOf({"self"}), String("in"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 1);
  EXPECT_EQ(manager.mInputConnections.getCount(), 1);
  // Before the first write: zeros.
  manager.executeInputs();
  // The -1 that in started with is gone, so the input half did run and read a zeroed buffer, not
  // one left unset.
  EXPECT_EQ(in[0], 0.0);
  out[0] = 1.5;
  manager.executeOutputs();
  // The output has only filled the buffer; the destination changes when the inputs run next.
  EXPECT_EQ(in[0], 0.0);
  manager.executeInputs();
  EXPECT_EQ(in[0], 1.5);
  // Unregistered: neither half runs any more.
  ASSERT_EQ(manager.unregisterConnection(String("out"), idOf({"self"}), String("in"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 0);
  EXPECT_EQ(manager.mInputConnections.getCount(), 0);
  out[0] = 7.0;
  step();
  // Two steps, because a surviving output half would fill the buffer in the first and a surviving
  // input half would deliver 7 in the second.
  step();
  EXPECT_EQ(in[0], 1.5);
}

TEST_F(Registration, TheFirstHalfConvertsAndModifiesTheSecondCopies) {
  std::vector<F32> src(1);
  std::vector<F64> dst(1), scaledSrc(1), scaledDst(1);
  host.table.add("src", src);
  host.table.add("dst", dst);
  host.table.add("scaledSrc", scaledSrc);
  host.table.add("scaledDst", scaledDst);
  LoopbackExchanger* loop = addLoopback();
  ASSERT_NE(loop, nullptr);
  // An input: the registered point is the destination. The buffer has the destination's type.
  ASSERT_EQ(manager.registerConnection(String("dst"), idOf({"self"}), String("src"), InOrOut::INPUT), STATUS_SUCCESS);
  // Eight bytes is the size of the F64 destination; a buffer of the F32 source's type would have
  // taken 4.
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 8);
  Modifiers::Scale scale;
  scale.factor = 2.0;
  ASSERT_EQ(manager.registerConnection(String("scaledSrc"), idOf({"self"}), String("scaledDst"), InOrOut::OUTPUT,
                                       scale),
            STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 16);
  src[0] = 0.5f;
  scaledSrc[0] = 1.25;
  // Inputs run first and copy zeros, then the outputs fill the buffers, so after this step the
  // results are in the buffers but not yet in the destinations.
  step();
  // The buffers hold the converted and the scaled value, once: the second halves copy them.
  const F64* buffers = static_cast<const F64*>(loop->mExchangedData.mPages[0]);
  EXPECT_EQ(buffers[0], 0.5);
  EXPECT_EQ(buffers[1], 2.5);
  step();
  EXPECT_EQ(dst[0], 0.5);
  // 1.25 * 2 = 2.5. A modifier applied in both halves would give 5.
  EXPECT_EQ(scaledDst[0], 2.5);
  // The converting half is the output (from src), the copy the input (into dst).
  ASSERT_EQ(manager.unregisterConnection(String("dst"), idOf({"self"}), String("src"), InOrOut::INPUT),
            STATUS_SUCCESS);
  ASSERT_EQ(manager.unregisterConnection(String("scaledSrc"), idOf({"self"}), String("scaledDst"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(manager.mOutputConnections.getCount() + manager.mInputConnections.getCount(), 0);
  // A source type the factory has no creator for: nothing is reserved, nothing handed over.
  unsigned char odd[2] = {};
  // Written straight into the table to give the point a descriptor that add could not derive from
  // a C++ type.
  host.table.points["odd"] = PointTable::Entry{odd, ExchangeTest::unregroupedType(), 1};
  EXPECT_EQ(manager.registerConnection(String("odd"), idOf({"self"}), String("dst"), InOrOut::OUTPUT),
            STATUS_FAILURE);
  // The index has not moved from 16, so the refusal comes before any buffer is taken; space taken
  // first would have stayed in use.
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 16);
  EXPECT_EQ(manager.mOutputConnections.getCount() + manager.mInputConnections.getCount(), 0);
}

TEST_F(Registration, LoopBuffersPackByPages) {
  // 512 doubles fill a page; the next buffer opens another.
  std::vector<std::vector<F64>> values(514, std::vector<F64>(1));
  for (size_t i = 0; i < values.size(); ++i) host.table.add("p" + std::to_string(i), values[i]);
  LoopbackExchanger* loop = addLoopback();
  ASSERT_NE(loop, nullptr);
  for (int i = 0; i < 512; ++i) {
    ASSERT_EQ(manager.registerConnection(String(("p" + std::to_string(i)).c_str()), idOf({"self"}), String("p513"),
                                         InOrOut::OUTPUT),
              STATUS_SUCCESS);
  }
  EXPECT_EQ(loop->mExchangedData.mPages.getCount(), 1);
  // The index is the offset within the newest page: 512 * 8 = 4096 fills the page, and the next
  // buffer starts a second page and leaves the index at 8.
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 4096);
  ASSERT_EQ(manager.registerConnection(String("p512"), idOf({"self"}), String("p513"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mPages.getCount(), 2);
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 8);
}

// Points of several doubles loop as one value: 3 doubles as a vector in a buffer of 24 bytes, 256
// as a run in a buffer of 2048 bytes, two of which share a page; a third opens the next page.
// Optimised, the loops of each shape still move every element one step later.
TEST_F(Registration, VectorAndRunLoopsPackByPagesAndMoveEveryElement) {
  std::vector<F64> vectorOut(3), vectorIn(3, -1.0), secondVectorOut(3), secondVectorIn(3, -1.0);
  std::vector<std::vector<F64>> runOuts(3, std::vector<F64>(256)), runIns(3, std::vector<F64>(256, -1.0));
  host.table.add("vo", vectorOut);
  host.table.add("vi", vectorIn);
  host.table.add("vo2", secondVectorOut);
  host.table.add("vi2", secondVectorIn);
  for (size_t k = 0; k < 3; ++k) {
    host.table.add("ro" + std::to_string(k), runOuts[k]);
    host.table.add("ri" + std::to_string(k), runIns[k]);
  }
  LoopbackExchanger* loop = addLoopback();
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(manager.registerConnection(String("vo"), idOf({"self"}), String("vi"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 24);
  ASSERT_EQ(manager.registerConnection(String("vo2"), idOf({"self"}), String("vi2"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 48);
  // A 2048-byte buffer still fits behind the two vectors; the next one does not, and opens a
  // page that it shares with the one after it.
  ASSERT_EQ(manager.registerConnection(String("ro0"), idOf({"self"}), String("ri0"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mPages.getCount(), 1);
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 48 + 2048);
  ASSERT_EQ(manager.registerConnection(String("ro1"), idOf({"self"}), String("ri1"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mPages.getCount(), 2);
  // The first page was filled to 2096 and another 2048 would reach 4144, past 4096. A buffer is
  // not split, so the rest of that page stays unused.
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 2048);
  ASSERT_EQ(manager.registerConnection(String("ro2"), idOf({"self"}), String("ri2"), InOrOut::OUTPUT), STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mPages.getCount(), 2);
  // 2048 + 2048 is exactly 4096, which still fits, so no third page is opened.
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 4096);
  EXPECT_EQ(manager.mOutputConnections.getCount(), 5);
  EXPECT_EQ(manager.mInputConnections.getCount(), 5);

  // The second round repeats the transfers after optimising, on the same buffers, so merging must
  // keep both the layout and the values already stored.
  for (const bool optimized : {false, true}) {
    SCOPED_TRACE(optimized ? "optimised" : "as registered");
    if (optimized) {
      manager.optimizeAllConnections();
      // One connection per shape and direction.
      EXPECT_EQ(manager.mOutputConnections.getCount(), 2);
      EXPECT_EQ(manager.mInputConnections.getCount(), 2);
    }
    // Before this round's outputs the inputs read the buffers as the last round left them (zeros
    // before the first).
    const std::vector<F64> lastVector = optimized ? vectorOut : std::vector<F64>(3, 0.0);
    const std::vector<F64> lastRun = optimized ? runOuts[2] : std::vector<F64>(256, 0.0);
    const double base = optimized ? 1000.0 : 0.0;
    for (int i = 0; i < 3; ++i) {
      // The second vector counts down where the first counts up, and the three runs lie 10000
      // apart while each spans only 127.5. A swapped element or a swapped loop therefore shows as
      // a wrong value.
      vectorOut[i] = base + 1.0 + i;
      secondVectorOut[i] = base - 1.0 - i;
    }
    for (size_t k = 0; k < 3; ++k) {
      for (size_t i = 0; i < 256; ++i) runOuts[k][i] = base + 0.5 * static_cast<double>(i) + 10000.0 * static_cast<double>(k);
    }
    // The sources are new but the buffers are not, so the inputs must deliver the previous round's
    // values.
    manager.executeInputs();
    EXPECT_EQ(vectorIn, lastVector);
    EXPECT_EQ(runIns[2], lastRun);
    manager.executeOutputs();
    manager.executeInputs();
    EXPECT_EQ(vectorIn, vectorOut);
    EXPECT_EQ(secondVectorIn, secondVectorOut);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(runIns[k], runOuts[k]) << "run " << k;
  }
}

TEST_F(Registration, LoopFailuresMakeNothing) {
  std::vector<F64> out(1);
  std::vector<F64> big(513);
  std::vector<F64> page(512);
  host.table.add("out", out);
  host.table.add("big", big);
  host.table.add("page", page);
  LoopbackExchanger* loop = addLoopback();
  ASSERT_NE(loop, nullptr);
  // The loopback exchanger answers with the model's own points, so a name the host lacks is
  // unknown here too.
  EXPECT_FALSE(loop->getDataPoint(String("unknown"), InOrOut::INPUT).hasData());
  EXPECT_EQ(manager.registerConnection(String("out"), idOf({"self"}), String("unknown"), InOrOut::OUTPUT),
            STATUS_FAILURE);
  // A point of 513 doubles needs a buffer larger than a page: no buffer, no half, and the pair
  // the exchanger refused is named.
  {
    LogCapture log;
    // 513 * 8 = 4104 bytes, 8 more than a page holds, and a buffer has to lie within one page.
    EXPECT_EQ(manager.registerConnection(String("big"), idOf({"self"}), String("big"), InOrOut::OUTPUT),
              STATUS_FAILURE);
    EXPECT_EQ(log.count("no connection from big to big in self"), 1u);
  }
  // The size is refused before a page is allocated, so not even an empty one remains.
  EXPECT_TRUE(loop->mExchangedData.mPages.isEmpty());
  EXPECT_EQ(manager.mOutputConnections.getCount() + manager.mInputConnections.getCount(), 0);
  EXPECT_EQ(manager.mConnectionMap.getCount(), 0);
  // 512 doubles fill a page exactly.
  ASSERT_EQ(manager.registerConnection(String("page"), idOf({"self"}), String("page"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  EXPECT_EQ(loop->mExchangedData.mPages.getCount(), 1);
  EXPECT_EQ(loop->mExchangedData.mCurrentIndex, 4096);
  ASSERT_EQ(manager.unregisterConnection(String("page"), idOf({"self"}), String("page"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  manager.processRTCommands();
  // The handshakes do nothing, in any order.
  loop->readyToReceive(&loop->mDefaultInputGroup);
  // This one is even given no group at all.
  loop->waitUntilSendDone(nullptr);
  loop->readyToSend(&loop->mDefaultOutputGroup);
  loop->waitUntilReceiveDone(&loop->mDefaultInputGroup);
  EXPECT_EQ(loop->mDefaultInputGroup.mConnectionsCount, 0);
  EXPECT_EQ(loop->mDefaultInputGroup.mProcessedCount, 0);
}

TEST_F(Registration, AMergedRegistrationIsNotDisconnectedAndTheOthersGoOn) {
  std::vector<F64> o1(1), o2(1), o3(1), i1(1), i2(1), i3(1);
  host.table.add("o1", o1);
  host.table.add("o2", o2);
  host.table.add("o3", o3);
  host.table.add("i1", i1);
  host.table.add("i2", i2);
  host.table.add("i3", i3);
  ASSERT_NE(addLoopback(), nullptr);
  ASSERT_EQ(manager.registerConnection(String("o1"), idOf({"self"}), String("i1"), InOrOut::OUTPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.registerConnection(String("o2"), idOf({"self"}), String("i2"), InOrOut::OUTPUT), STATUS_SUCCESS);
  ASSERT_EQ(manager.registerConnection(String("o3"), idOf({"self"}), String("i3"), InOrOut::OUTPUT), STATUS_SUCCESS);
  manager.optimizeAllConnections();
  ASSERT_EQ(manager.mOutputConnections.getCount(), 1);
  ASSERT_EQ(manager.mInputConnections.getCount(), 1);
  // Every entry names the consolidated connection.
  for (auto entry = manager.mConnectionMap.getBegin(); entry != manager.mConnectionMap.getEnd(); ++entry) {
    // A loop's entry lists its output half first. After merging, the three entries share that one
    // connection, so it can no longer be removed on behalf of a single entry.
    EXPECT_EQ(entry->value[0], manager.mOutputConnections[0]);
  }
  LogCapture log;
  // Removing the merged connection would stop o1 and o3 as well, so the request is refused and the
  // key stays, with all three pairs still moving.
  EXPECT_EQ(manager.unregisterConnection(String("o2"), idOf({"self"}), String("i2"), InOrOut::OUTPUT),
            STATUS_FAILURE);
  EXPECT_EQ(log.count("also moves other values"), 1u);
  EXPECT_TRUE(hasKey("o2;self;i2"));
  o1[0] = 1;
  o2[0] = 2;
  o3[0] = 3;
  step();
  // The first step fills the buffers and the second delivers them.
  step();
  EXPECT_EQ(i1[0], 1);
  EXPECT_EQ(i2[0], 2);
  EXPECT_EQ(i3[0], 3);
  // Clearing everything does work on merged connections, because no other pair has to be kept
  // running.
  manager.clearAllConnections();
  EXPECT_EQ(manager.mConnectionMap.getCount(), 0);
}

}  // namespace

namespace {

// The manager's initialisation registers every type pair: a model double into an exchanger's
// I16, a model byte into an exchanger's Boolean and a model double into one bit of an exchanger's
// byte through a threshold connect and transfer.
TEST_F(Registration, TheManagersInitialisationRegistersEveryTypePair) {
  std::vector<F64> value(1), level(1);
  std::vector<U8> byte(1);
  host.table.add("value", value);
  host.table.add("level", level);
  host.table.add("byte", byte);
  TableExchanger* ex = addTable({"table"});
  std::vector<I16> word(1);
  // Held as a raw byte so that the test can see exactly what is stored, including a value other
  // than 0 or 1.
  U8 flag = 0;  // a Boolean's byte
  // The top bit is set beforehand, so that a write to the whole byte instead of the one bit would
  // be noticed.
  U8 bits = 0x80;
  ex->table.add("word", word);
  ex->table.points["flag"] = PointTable::Entry{&flag, DescriptorHelper<Boolean>::getDescriptor(), 1};
  // Position 2 is the bit of value 0x04.
  ex->table.points["bit"] = PointTable::Entry{&bits, PositionedBitDescriptor::getPositionDescriptor(2), 1};
  ASSERT_EQ(manager.registerConnection(String("value"), idOf({"table"}), String("word"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  ASSERT_EQ(manager.registerConnection(String("byte"), idOf({"table"}), String("flag"), InOrOut::OUTPUT),
            STATUS_SUCCESS);
  Modifiers::Threshold threshold;
  threshold.threshold = 0.5;
  ASSERT_EQ(manager.registerConnection(String("level"), idOf({"table"}), String("bit"), InOrOut::OUTPUT, threshold),
            STATUS_SUCCESS);
  value[0] = -1234.75;
  byte[0] = 7;
  level[0] = 0.5;
  step();
  // The fraction is dropped towards zero; rounding down would give -1235.
  EXPECT_EQ(word[0], -1234);
  // Any nonzero byte becomes 1; a plain byte copy would leave 7.
  EXPECT_EQ(flag, 1);
  // A level equal to the threshold counts as on: 0x80 with 0x04 set is 0x84.
  EXPECT_EQ(bits, 0x84);
  level[0] = 0.25;
  step();
  // Below the threshold the bit is cleared again, and its neighbour 0x80 is untouched.
  EXPECT_EQ(bits, 0x80);
}

}  // namespace
