// The shared-memory server: its published object and reflected class, "connect" and its
// sessions, the framing of requests, replies and push frames as a client process writes and reads
// them, and the ends of a session (disconnect, a killed client, shutdown).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/collections/CollectionDescriptors.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/TypedMethod.h"
#include "platform/base/CallOrigin.h"
#include "platform/base/Event.h"
#include "tests/network/ring_support.h"
#include "tests/network/shm_session_support.h"
#include "tests/support/fresh_process.h"
#include "tests/support/scoped_mount.h"

using namespace std::chrono_literals;
using VornTest::ChildProcess;
using VornTest::request;

namespace {

// Runs a server inside the test process and raw clients as child processes, and compares what the
// clients print with what the server should have written. Most tests take the same path: send()
// stores request bytes in a file and returns the step that sends them, client() connects a session
// and starts a child with its steps, and the child's output is matched against replyLine().
// Sessions live on threads of the server, so whatever follows a client's exit is polled with
// eventually() instead of being checked once. The push tests add an object to the root whose
// setter records the values that arrive.
typedef SharedMemoryServer::Manager Manager;

// The limit of a single wait, not of a test: a test with several waits may take a multiple of it.
constexpr auto kWait = 20s;

// The predicate is tried before the clock is read, so it runs at least once even with a limit of
// zero. It is called repeatedly while session threads work, so it must only read state that may be
// read at the same time.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A session has two rings, one for each direction, and counts as cleaned up when neither has left
// a name behind.
bool ringsGone(const VornTest::ServerBench::Session& session) {
  return VornTest::ringLeftovers(session.tx).empty() && VornTest::ringLeftovers(session.rx).empty();
}

class ServerTest : public ::testing::Test {
 protected:
  // The raw client on a new session; the session is kept in last.
  ChildProcess* client(const std::vector<std::string>& steps) {
    // Overwritten by each call, so a test with a second client must copy last first if it still
    // needs the earlier session.
    last = bench.connect();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(last.status, STATUS_SUCCESS);
    clients.emplace_back(VornTest::startRawClient(last, steps));
    // The pointer stays valid when the vector grows, since only the owning unique_ptr is moved. It
    // ends with clients.clear().
    return clients.back().get();
  }
  // The counter gives each request a file of its own (r0, r1, ...). A client reads its files while
  // it runs, so reusing a name could change a step that is still to come.
  std::string send(const std::string& bytes) { return VornTest::sendStep(dir, "r" + std::to_string(files++), bytes); }

  // The reply line the raw client prints for a status and a text.
  static std::string replyLine(int status, const std::string& text) {
    // The status is the byte as the client reads it, so a failure (-1) is written as 255 in the
    // expectations. replyLine(0, "ok") starts with "reply 0 2 ".
    return "reply " + std::to_string(status) + " " + std::to_string(text.size()) + " " + VornTest::replyHash(text);
  }

  // Members are destroyed in reverse order, and the order matters: first the client processes,
  // then the directory with their step files, then the server and its delegates, and last the
  // commands those delegates may still be running.
  VornTest::TestCommands commands;
  VornTest::ServerBench bench;
  VornTest::TempDir dir;
  VornTest::ServerBench::Session last;
  std::vector<std::unique_ptr<ChildProcess>> clients;
  int files = 0;
};

// ---- the published object and its class ----

TEST_F(ServerTest, TheManagerIsTheRootsChildSharedMemoryAndTheMemorySearchIsRegisteredOnce) {
  Manager* manager = bench.manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->getParent(), &bench.root);
  EXPECT_EQ(manager->getName().toString(), String("root/shared_memory"));
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::MEMORY));
  // Taken after the fixture's server has registered its search, so an equal count below means that
  // the second server added none.
  const Integer searches = ObjectPtrsManager::getCallbacks().getCount();
  // A second server publishes its own object and registers nothing more.
  Objects other(String("other"));
  Vorn::SharedPtr<SharedMemoryServer> second(new SharedMemoryServer());
  second->initialize(&other, &bench.delegates, Link<PushConnectionsManager>());
  EXPECT_EQ(ObjectPtrsManager::getCallbacks().getCount(), searches);
  const Object* published = other.getObject(Name("other/shared_memory"));
  ASSERT_NE(published, nullptr);
  // The same order as in the fixture's destructor: the server is stopped before its published
  // object is taken out of the tree.
  second->shutdown();
  other.deleteObject(const_cast<Object*>(published));
}

TEST_F(ServerTest, TheClassIsRegisteredWithTwoMethodsAndNoField) {
  const Descriptor* d = Manager::getClassDescriptor();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(Manager::registrator);
  // Compares pointers: the lookup by name must give the very descriptor that the class returns,
  // not an equal one.
  EXPECT_EQ(Descriptors::get(String("SharedMemoryServer::Manager")), d);
  EXPECT_EQ(d->getClassName(), String("SharedMemoryServer::Manager"));
  EXPECT_EQ(d->getSuperclass(), Object::getClassDescriptor());
  EXPECT_EQ(d->structureType, 1);
  EXPECT_EQ(d->getFields().getCount(), 0);
  ASSERT_EQ(d->getMethods().getCount(), 2);
  EXPECT_EQ(d->getMethods().getIterator(0)->index, String("connect"));
  EXPECT_EQ(d->getMethods().getIterator(1)->index, String("getSupportedProtocol"));
  const Method* connect = d->getMethod(String("connect"));
  ASSERT_NE(connect, nullptr);
  const char* const types[] = {"I32", "U32", "Guid", "Guid", "String"};
  ASSERT_EQ(connect->getArguments().getCount(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    Argument* argument = connect->getArguments()[i]->createInstance();
    ASSERT_NE(argument, nullptr);
    // Only the version is passed as a value; the other four arguments are outputs that the caller
    // passes as pointers.
    EXPECT_EQ(argument->isValue(), i == 0);
    EXPECT_EQ(argument->getType()->getClassName(), String(types[i]));
    // createInstance hands over a new object on each call, and the test has to delete it.
    delete argument;
  }
  EXPECT_EQ(bench.manager()->getDescriptor(), d);
}

TEST_F(ServerTest, SetFromEmptyTextChangesNothingFromAManagerCopiesAndFromOtherTypesFails) {
  const Descriptor* d = Manager::getClassDescriptor();
  // This manager belongs to no tree, so it is released by deleteInstance at the end and not by the
  // root.
  Manager* copy = static_cast<Manager*>(d->createInstance());
  ASSERT_NE(copy, nullptr);
  // A new manager has no server.
  unsigned int id = 0;
  Guid tx, rx;
  // The old text shows that a failing connect also clears the error output.
  String error("stale");
  EXPECT_EQ(copy->connect(1, &id, &tx, &rx, &error), STATUS_FAILURE);
  EXPECT_TRUE(error.isEmpty());
  String empty;
  EXPECT_EQ(d->set(Instance(copy, d), Instance(&empty, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  // Still failing: the set from an empty text succeeded without giving the copy a server.
  EXPECT_EQ(copy->connect(1, &id, &tx, &rx, &error), STATUS_FAILURE);
  // From the published manager: the Object part and the server.
  EXPECT_EQ(d->set(Instance(copy, d), Instance(bench.manager(), d)), STATUS_SUCCESS);
  EXPECT_EQ(copy->getName(), bench.manager()->getName());
  // The copy reaches the same server as the published manager, which is why the session appears in
  // the count of bench.server.
  EXPECT_EQ(copy->connect(1, &id, &tx, &rx, &error), STATUS_SUCCESS);
  EXPECT_EQ(bench.server->getConnectionCount(), 1);
  I32 number = 3;
  EXPECT_EQ(d->set(Instance(copy, d), Instance(&number, DescriptorHelper<I32>::getDescriptor())), STATUS_FAILURE);
  d->deleteInstance(copy);
}

// ---- connect ----

TEST_F(ServerTest, GetSupportedProtocolAnswersOneToOne) {
  int minimum = 0, maximum = 0;
  // Both outputs travel as pointers through the reflected call, as in the fixture's connect().
  EXPECT_EQ(ObjectRef(*bench.manager()).call(String("getSupportedProtocol"), &minimum, &maximum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 1);
}

TEST_F(ServerTest, ConnectRefusesOtherVersionsAndOtherwiseAnswersSuccessiveIdsAndNewGuids) {
  // Session ids count from 1 in each process.
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    for (int version : {0, 2, -1}) {
      SCOPED_TRACE(version);
      const VornTest::ServerBench::Session refused = bench.connect(version);
      EXPECT_EQ(refused.status, STATUS_FAILURE);
      EXPECT_EQ(refused.error, String("InvalidProtocol"));
    }
    std::set<std::string> guids;
    for (unsigned int expected = 1; expected <= 3; ++expected) {
      const VornTest::ServerBench::Session session = bench.connect(1);
      ASSERT_EQ(session.status, STATUS_SUCCESS);
      EXPECT_EQ(session.id, expected);  // refused versions take no id
      EXPECT_TRUE(session.error.isEmpty());
      EXPECT_TRUE(session.tx.isWellFormed() && !session.tx.isNull());
      EXPECT_TRUE(session.rx.isWellFormed() && !session.rx.isNull());
      guids.insert(session.tx.uuid.get());
      guids.insert(session.rx.uuid.get());
      // No client opens these sessions, and they are counted all the same from the moment connect
      // returns.
      EXPECT_EQ(bench.server->getConnectionCount(), static_cast<Integer>(expected));
    }
    // Three sessions with two Guids each: a set of 6 means that none was handed out twice, neither
    // within a session nor between sessions.
    EXPECT_EQ(guids.size(), 6u);
    // A local caller takes the next id.
    unsigned int id = 0;
    Guid tx, rx;
    // Goes past the manager and its version check, yet draws from the same counter: 1 to 3 were
    // used above.
    EXPECT_EQ(bench.server->createNewConnection(id, tx, rx), STATUS_SUCCESS);
    EXPECT_EQ(id, 4u);
  });
}

TEST_F(ServerTest, ConnectWithAShortOrMistypedArgumentListCallsNothing) {
  const ObjectRef reference(*bench.manager());
  unsigned int id = 0;
  Guid tx, rx;
  String error;
  // Three arguments where the method takes five.
  EXPECT_EQ(reference.call(String("connect"), 1, &id, &tx), STATUS_FAILURE);
  EXPECT_EQ(reference.call(String("connect"), 1, id, &tx, &rx, &error), STATUS_FAILURE);  // a value for an output
  // The two refused calls were stopped before the method ran, otherwise a session would be listed.
  EXPECT_EQ(bench.server->getConnectionCount(), 0);
  // On an object of another class: -1.
  EXPECT_EQ(ObjectRef(bench.root).call(String("connect"), 1, &id, &tx, &rx, &error), STATUS_FAILURE);
}

TEST_F(ServerTest, ConnectFailsWithAnEmptyTextOnceTheServerStoppedOrIsGone) {
  // Two different states are tested: first a server that still exists but has stopped, then a
  // manager whose server has been destroyed. A caller sees the same answer in both.
  bench.server->shutdown();
  VornTest::ServerBench::Session session = bench.connect();
  EXPECT_EQ(session.status, STATUS_FAILURE);
  EXPECT_TRUE(session.error.isEmpty());
  bench.server = nullptr;  // the last reference: the server is gone
  session = bench.connect();
  EXPECT_EQ(session.status, STATUS_FAILURE);
  EXPECT_TRUE(session.error.isEmpty());
}

// ---- framing ----

TEST_F(ServerTest, RequestsOfEveryShapeReachTheCommandWhole) {
  std::vector<std::string> many{"describe"};
  // With "describe" this makes 255 strings, the highest count that fits into one byte. Lengths run
  // from 0 to 6, so empty strings stand between others: i = 7 gives "", i = 8 gives "i".
  for (int i = 1; i < 255; ++i) many.push_back(std::string(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26)));
  std::string longest(65535, '\0');
  // 65535 is the largest length that fits into two bytes. The factor 31 is odd, so the pattern
  // runs through all 256 byte values, zero included, before it repeats.
  for (size_t i = 0; i < longest.size(); ++i) longest[i] = static_cast<char>(i * 31 + 7);
  // The length is given because the literal contains a zero byte, at which the string would
  // otherwise end after "a".
  const std::string binary("a\0b\xff", 4);
  struct Case {
    const char* name;
    std::vector<std::string> strings;
  };
  const Case cases[] = {
      {"empty strings", {"describe", "", ""}},
      {"255 strings", many},
      {"a 65535-byte string", {"describe", longest}},
      {"raw bytes", {"describe", binary}},
  };
  std::vector<std::string> steps;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    steps.push_back(send(request(PacketFlags::CALL_COMMAND, c.strings)));
    steps.push_back("reply");
    // Builds the answer of "describe": the number of strings, their lengths, and the sum of all
    // bytes. The first case gives "3:8,0,0:833", where 833 is the sum of the letters of
    // "describe".
    std::string text = std::to_string(c.strings.size()) + ":";
    uint64_t sum = 0;
    for (size_t i = 0; i < c.strings.size(); ++i) {
      text += (i > 0 ? "," : "") + std::to_string(c.strings[i].size());
      // Read as unsigned, so that 0xff adds 255 also where char is signed.
      for (unsigned char byte : c.strings[i]) sum += byte;
    }
    expected.push_back(replyLine(0, text + ":" + std::to_string(sum)));
  }
  // All cases go through one session, so a request that was read too short or too long would also
  // spoil those after it.
  ChildProcess* raw = client(steps);
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(raw->waitForOutput(expected[i], kWait)) << raw->output();
  }
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
}

TEST_F(ServerTest, RepliesCarryTheStatusByteTheLengthAndTheTextAndAFailureKeepsTheSession) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    std::string line;
  };
  const Case cases[] = {
      {"success", {"echo", "one", "two"}, replyLine(0, "one|two")},
      {"failure", {"fail"}, replyLine(255, "failed")},
      {"empty text", {"silent"}, replyLine(0, "")},
      {"unknown", {"no-such-command"}, replyLine(255, "unknown command: no-such-command\n")},
      {"no string", {}, replyLine(255, "")},
      {"after the failures", {"echo", "still", "here"}, replyLine(0, "still|here")},
  };
  // The order of the cases matters: they share one session, and the last one succeeds only if the
  // failures before it left the session usable.
  std::vector<std::string> steps;
  for (const Case& c : cases) {
    steps.push_back(send(request(PacketFlags::CALL_COMMAND, c.strings)));
    steps.push_back("reply");
  }
  ChildProcess* raw = client(steps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(raw->waitForOutput(c.line, kWait)) << raw->output();
  }
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
}

TEST_F(ServerTest, AnEmptyResultIsFiveBytesStatusAndZeroLength) {
  // Two replies back to back, read as bytes: the first one must end after five.
  ChildProcess* raw = client({send(request(PacketFlags::CALL_COMMAND, {"silent"}) +
                                   request(PacketFlags::CALL_COMMAND, {"echo", "next"})),
                              "replies:2"});
  // Matches both lines as one text, so nothing may be printed between them. With one byte of
  // status and four of length, a first reply of any other size would shift the second one and
  // change its line.
  EXPECT_TRUE(raw->waitForOutput(replyLine(0, "") + " \n" + replyLine(0, "next"), kWait)) << raw->output();
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
}

TEST_F(ServerTest, ANoResultCommandRunsAndWritesNoReply) {
  ChildProcess* raw = client({send(request(PacketFlags::NO_RESULT, {"record", "quiet"})), "quiet:300",
                              send(request(PacketFlags::CALL_COMMAND, {"record", "loud"})), "reply"});
  EXPECT_TRUE(raw->waitForOutput("quiet\n", kWait)) << raw->output();
  EXPECT_TRUE(raw->waitForOutput(replyLine(0, "ok"), kWait)) << raw->output();
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
  // The list shows that the first command did run although nothing was sent back. It is complete
  // by now, since the reply to "loud" came after both.
  EXPECT_EQ(commands.recorded(), (std::vector<std::string>{"quiet", "loud"}));
}

TEST_F(ServerTest, TheCommandsOfOneSessionRunInArrivalOrder) {
  // Sixty requests in one write, some without reply: they span several packets.
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 60; ++i) {
    // Every third request (0, 3, ... 57) asks for no reply. That makes 20 of the 60, and the
    // remaining 40 are the replies the client waits for.
    const uint8_t flags = i % 3 == 0 ? PacketFlags::NO_RESULT : PacketFlags::CALL_COMMAND;
    bytes += request(flags, {"record", std::to_string(i)});
    expected.push_back(std::to_string(i));
  }
  // The quiet step after the 40 replies would notice one too many, such as a reply to a request
  // that wanted none.
  ChildProcess* raw = client({send(bytes), "replies:40", "quiet:200"});
  EXPECT_TRUE(raw->waitForOutput("quiet\n", kWait)) << raw->output();
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
  EXPECT_EQ(commands.recorded(), expected);
}

// ---- push mode ----

// A target whose I32 goes through a setter that keeps every value (from the session thread).
class Gauge : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Gauge>::get("ShmPushTest::Gauge", &Object::getClassDescriptor, [](Descriptor& d) {
      if (Field* field = d.addField("value", VORN_FIELD_PLACE(Gauge, value))) {
        // With the setter in place a pushed value goes to setValue, which leaves the member itself
        // unchanged. Tests therefore read values() and not value.
        field->setCustomSetter<I32, Gauge>(&Gauge::setValue);
      }
    });
  }
  // The value is recorded before it is judged, so a refused one appears in the list too. The lock
  // is needed because the session thread writes while the test thread reads.
  Status setValue(const I32& v) {
    std::lock_guard<std::mutex> hold(mMutex);
    seen.push_back(v);
    return v < 0 ? STATUS_FAILURE : STATUS_SUCCESS;
  }
  // Returns a copy made under the lock, so the caller can compare it while further values arrive.
  std::vector<int32_t> values() const {
    std::lock_guard<std::mutex> hold(mMutex);
    return seen;
  }
  void clearValues() {
    std::lock_guard<std::mutex> hold(mMutex);
    seen.clear();
  }

  I32 value = 0;

 private:
  mutable std::mutex mMutex;
  std::vector<int32_t> seen;
};

class PushTest : public ServerTest {
 protected:
  PushTest() { gauge = bench.root.createChildObject<Gauge>(Name("gauge")); }
  // The order protects the gauge: the clients go first, then shutdown ends the session threads
  // that could still call its setter, and only then is it deleted. The fixture's own shutdown
  // follows later on the same server, so a second call has to be harmless.
  ~PushTest() override {
    clients.clear();
    if (bench.server) bench.server->shutdown();
    bench.root.deleteObject(gauge);
  }
  Natural open() {
    ObjectPtr pointer;
    Natural id = 0;
    // Opened through the reflected method and by name. The id it yields is what the client puts
    // into its push frames.
    EXPECT_EQ(ObjectRef(*bench.push)
                  .call(String("openConnection"), Name("root/gauge"), String("value"),
                        Link<Descriptor>(DescriptorHelper<I32>::getDescriptor()), &pointer, &id),
              STATUS_SUCCESS);
    EXPECT_NE(id, 0u);
    return id;
  }
  // The length is explicit because the second byte is zero; built from the bare literal the string
  // would hold one byte.
  static std::string switchPush() { return std::string("\x80\x00", 2); }

  Gauge* gauge;
};

TEST_F(PushTest, ValuesReachAnOpenConnectionAndTheEndOfABatchKeepsPushMode) {
  const Natural id = open();
  using VornTest::i32Values;
  using VornTest::pushFrame;
  // Neither the frame with a count of 0 nor the one with id 0xFFFFFFFF carries values, and neither
  // may end push mode. The 3 proves it, since it is sent in a later write on the same session.
  ChildProcess* raw = client({send(switchPush() + pushFrame(id, 2, i32Values({1, 2})) + pushFrame(id, 0) +
                                   pushFrame(id, 1, i32Values({-5})) +  // refused by the setter, decoded whole
                                   pushFrame(0xFFFFFFFFu, 7)),
                              "quiet:100", send(pushFrame(id, 1, i32Values({3}))), "wait-closed:300"});
  EXPECT_TRUE(raw->waitForOutput("still open\n", kWait)) << raw->output();
  // The client learns nothing about its values being stored, so the test waits for the fourth one
  // before it compares the order.
  EXPECT_TRUE(eventually([&] { return gauge->values().size() == 4; }));
  EXPECT_EQ(gauge->values(), (std::vector<int32_t>{1, 2, -5, 3}));
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
  EXPECT_TRUE(eventually([&] { return bench.server->getConnectionCount() == 0; }));
}

// A closed connection's frames may still come after its close (which travels apart from them):
// they are dropped and the session goes on. An id never given ends it.
TEST_F(PushTest, AnUnknownIdEndsTheSessionAndAClosedOnesFramesAreDropped) {
  const Natural id = open();
  const Natural closed = open();
  ASSERT_EQ(bench.push->use(closed).get()->close(), STATUS_SUCCESS);
  using VornTest::i32Values;
  using VornTest::pushFrame;
  struct Case {
    const char* name;
    Natural id;
    const char* wait;  // the closing one is seen at once; the other stays open as long
    const char* outcome;
    std::vector<int32_t> values;
  };
  // Each client sends 10, then 11 and 13 for the id in question, then 12. The unknown id ends the
  // session at the second frame, so 12 is not delivered. For the closed id both values are skipped
  // whole and the next frame is still read from its start, which leaves 10 and 12.
  const Case cases[] = {{"unknown", 999, "wait-closed:20000", "server closed\n", {10}},
                        {"closed", closed, "wait-closed:500", "still open\n", {10, 12}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clients.clear();
    // Both cases push into the same gauge, so the first one's values must be gone before the
    // second begins.
    gauge->clearValues();
    ChildProcess* raw = client({send(switchPush() + pushFrame(id, 1, i32Values({10})) +
                                     pushFrame(c.id, 2, i32Values({11, 13})) + pushFrame(id, 1, i32Values({12}))),
                                c.wait});
    EXPECT_TRUE(raw->waitForOutput(c.outcome, kWait)) << raw->output();
    EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
    EXPECT_TRUE(eventually([&] { return bench.server->getConnectionCount() == 0; }));
    EXPECT_TRUE(eventually([&] { return gauge->values() == c.values; })) << gauge->values().size();
  }
}

// ---- the ends of a session ----

TEST_F(ServerTest, ADisconnectFollowedByTheClientsCloseEndsAndUnlistsTheSession) {
  ChildProcess* raw = client({send(request(PacketFlags::CALL_COMMAND, {"echo", "bye"})), "reply", "disconnect"});
  EXPECT_TRUE(raw->waitForOutput("disconnected\n", kWait)) << raw->output();
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
  EXPECT_TRUE(eventually([&] { return bench.server->getConnectionCount() == 0; }));
  // Polled on its own, because the names of the rings may disappear later than the entry in the
  // session list.
  EXPECT_TRUE(eventually([&] { return ringsGone(last); }));
}

TEST_F(ServerTest, AKilledClientEndsItsSessionThroughTheMonitorsAndLeavesNothingInDevShm) {
  ChildProcess* raw = client({send(request(PacketFlags::CALL_COMMAND, {"echo", "alive"})), "reply", "hold"});
  // The kill must wait for this line: it shows that the client has opened the session, and a
  // client that never came is a different case.
  ASSERT_TRUE(raw->waitForOutput("holding\n", kWait)) << raw->output();
  EXPECT_EQ(bench.server->getConnectionCount(), 1);
  // SIGKILL cannot be caught, so the client has no chance to disconnect and the server must notice
  // the loss by itself.
  raw->signal(SIGKILL);
  // A child ended by a signal is reported as 128 plus its number, here 137.
  EXPECT_EQ(raw->wait(kWait), 128 + SIGKILL);
  EXPECT_TRUE(eventually([&] { return bench.server->getConnectionCount() == 0; }));
  EXPECT_TRUE(eventually([&] { return ringsGone(last); }));
}

TEST_F(ServerTest, ASessionWhoseClientNeverComesEndsWhenItsRingsStopWaitingForIt) {
  const VornTest::ServerBench::Session session = bench.connect();
  ASSERT_EQ(session.status, STATUS_SUCCESS);
  EXPECT_EQ(bench.server->getConnectionCount(), 1);
  // The rings' monitors wait their accept time-out for the opener (shortened for these tests).
  EXPECT_TRUE(eventually([&] { return bench.server->getConnectionCount() == 0; },
                         std::chrono::milliseconds(SharedCircularQueueBase::acceptTimeoutMs()) + kWait));
  // Only connect was called, so no other process holds these rings and the server's side alone has
  // to remove them.
  EXPECT_TRUE(eventually([&] { return ringsGone(session); }));
}

TEST_F(ServerTest, ShutdownEndsEverySessionRefusesConnectAndTheServerLivesUntilItsLastSessionGoes) {
  ChildProcess* first = client({"hold"});
  // Copied because the next call of client() replaces last.
  const VornTest::ServerBench::Session firstSession = last;
  ChildProcess* second = client({"wait-closed:20000"});
  ASSERT_TRUE(first->waitForOutput("holding\n", kWait));
  ASSERT_TRUE(second->waitForOutput("opened\n", kWait));
  // A weak pointer shows whether the server still exists without keeping it alive.
  Vorn::WeakPtr<SharedMemoryServer> weak(bench.server);
  bench.server->shutdown();
  // Every session thread has unregistered by the time shutdown returns.
  EXPECT_EQ(bench.server->getConnectionCount(), 0);
  EXPECT_EQ(bench.connect().status, STATUS_FAILURE);
  EXPECT_TRUE(second->waitForOutput("server closed\n", kWait)) << second->output();
  EXPECT_EQ(second->wait(kWait), 0);
  bench.server = nullptr;
  // Released by the root: gone once the sessions have dropped their references.
  EXPECT_TRUE(eventually([&] { return !weak.lock(); }));
  // This client holds until it is killed, so the leftovers of its rings are checked after that.
  first->kill();
  EXPECT_TRUE(eventually([&] { return ringsGone(firstSession) && ringsGone(last); }));
}

TEST_F(ServerTest, AServerReleasedWhileASessionRunsServesItUntilTheClientLeaves) {
  // The half second of silence puts the request after the moment when the test has dropped its
  // references.
  ChildProcess* raw = client({"quiet:500", send(request(PacketFlags::CALL_COMMAND, {"echo", "served"})), "reply",
                              "disconnect"});
  Vorn::WeakPtr<SharedMemoryServer> weak(bench.server);
  Vorn::SharedPtr<SharedMemoryServer> keep = bench.server;
  bench.server = nullptr;  // the fixture's reference; keep is the root's
  keep = nullptr;
  EXPECT_TRUE(weak.lock()) << "the session keeps the server";
  EXPECT_TRUE(raw->waitForOutput(replyLine(0, "served"), kWait)) << raw->output();
  EXPECT_EQ(raw->wait(kWait), 0) << raw->output();
  // The reference held by the session was the last one, so the server goes away when the session
  // ends.
  EXPECT_TRUE(eventually([&] { return !weak.lock(); }));
}

// ---- sessions never opened, a full /dev/shm, a ring cut short ----

// "connect" leaves rings and threads waiting for a client that may never come: a caller may hold
// a few such sessions, and all callers together a few more; an opened session counts no more.
TEST_F(ServerTest, PendingSessionsAreBoundedPerCallerAndInAll) {
  const auto connectAs = [this](const char* address) {
    // The origin applies while this object lives, which covers the connect in the return statement
    // and ends with the lambda.
    const CallOrigin::Scope origin(inet_addr(address));
    return bench.connect();
  };
  std::vector<VornTest::ServerBench::Session> firstCaller;
  for (int i = 0; i < SharedMemoryServer::MAX_PENDING_PER_PEER; ++i) {
    firstCaller.push_back(connectAs("10.0.0.1"));
    ASSERT_EQ(firstCaller.back().status, STATUS_SUCCESS) << i;
  }
  {
    // Scoped: the log must not outlive it while session threads log.
    VornTest::LogCapture log;
    const VornTest::ServerBench::Session refused = connectAs("10.0.0.1");
    EXPECT_EQ(refused.status, STATUS_FAILURE);
    EXPECT_EQ(refused.error, String("TooManyPendingSessions"));
    EXPECT_TRUE(log.contains("SharedMemoryServer: connect from 10.0.0.1 refused: 8 sessions of it and 8 in all are not "
                             "opened yet (at most 8 and 32)"));
  }
  // Other callers fill what is left of the bound in all.
  const char* const others[] = {"10.0.0.2", "10.0.0.3", "10.0.0.4"};
  // Three more callers with 8 sessions each bring the total to 4 * 8 = 32. The sessions have no
  // clients, so the counts below rely on this being done before the rings stop waiting.
  for (const char* other : others) {
    for (int i = 0; i < SharedMemoryServer::MAX_PENDING_PER_PEER; ++i) {
      ASSERT_EQ(connectAs(other).status, STATUS_SUCCESS) << other << " " << i;
    }
  }
  EXPECT_EQ(bench.server->getPendingCount(), SharedMemoryServer::MAX_PENDING);
  // This caller has no pending session of its own, so it is the bound for all callers that refuses
  // it.
  EXPECT_EQ(connectAs("10.0.0.5").error, String("TooManyPendingSessions"));
  EXPECT_EQ(bench.connect().error, String("TooManyPendingSessions")) << "this process's own callers too";
  // A session that its client opens is no longer pending: its caller may ask again.
  std::unique_ptr<ChildProcess> opener(VornTest::startRawClient(firstCaller.front(), {"hold"}));
  ASSERT_TRUE(opener->waitForOutput("holding\n", kWait)) << opener->output();
  EXPECT_TRUE(eventually([&] { return bench.server->getPendingCount() == SharedMemoryServer::MAX_PENDING - 1; }));
  EXPECT_EQ(bench.server->getPendingCount(inet_addr("10.0.0.1")), SharedMemoryServer::MAX_PENDING_PER_PEER - 1);
  // One opened session leaves 7 pending for this caller and 31 in all, so exactly one more fits
  // under both bounds.
  EXPECT_EQ(connectAs("10.0.0.1").status, STATUS_SUCCESS);
  // The opened session is no longer pending but still connected: 32 pending and 1 opened make 33.
  EXPECT_EQ(bench.server->getConnectionCount(), SharedMemoryServer::MAX_PENDING + 1);
}

// A /dev/shm too full for a ring: "connect" fails with a log line and leaves nothing, the process
// lives, and once there is room again sessions are served.
TEST_F(ServerTest, AConnectThatFindsDevShmFullFailsAndLeavesNothing) {
  if (!VornTest::ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  // A small /dev/shm, 1 MiB of it left free.
  const VornTest::ScopedMount small = VornTest::ScopedMount::tmpfs("/dev/shm", "16m");
  ASSERT_TRUE(small.ok()) << small.error();
  const int filler = ::open("/dev/shm/filler", O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0);
  // Reserves 15 of the 16 MiB for real; a file that was merely extended with ftruncate would be
  // sparse and take no room. The call returns the error number itself, hence the comparison with
  // 0.
  ASSERT_EQ(posix_fallocate(filler, 0, 15 << 20), 0);
  VornTest::LogCapture log;
  const VornTest::ServerBench::Session session = bench.connect();
  EXPECT_EQ(session.status, STATUS_FAILURE);
  EXPECT_TRUE(log.contains("bytes of shared memory cannot be had (No space left on device)"));
  EXPECT_EQ(bench.server->getConnectionCount(), 0);
  // The mount is new and holds only the filler, so any ring name found here would come from the
  // failed connect.
  EXPECT_EQ(VornTest::shmNamesContaining("vorn_"), std::vector<std::string>{});
  ::close(filler);
  // Both the close and the unlink are needed: the space is given back once neither a descriptor
  // nor a name refers to the file.
  ASSERT_EQ(::unlink("/dev/shm/filler"), 0);
  const VornTest::ServerBench::Session served = bench.connect();
  EXPECT_EQ(served.status, STATUS_SUCCESS);
  EXPECT_FALSE(VornTest::ringLeftovers(served.tx).empty());
}

// A client that cuts a ring of its session short (ftruncate) ends that session only: the
// server reads zeros instead of faulting, drops the session and serves the next one.
TEST_F(ServerTest, ARingCutShortByItsClientEndsThatSessionAndTheServerServesOn) {
  ChildProcess* holder = client({"hold"});
  ASSERT_TRUE(holder->waitForOutput("holding\n", kWait)) << holder->output();
  // Kept because the client started at the end of the test replaces last.
  const VornTest::ServerBench::Session cut = last;
  {
    VornTest::LogCapture log;
    const int fd = shm_open((std::string("/vorn_shm_") + cut.tx.uuid.get()).c_str(), O_RDWR | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The mappings of both processes stay as they are, but no page of the file is left behind
    // them.
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ::close(fd);
    // The session's reader waits on the ring's event: woken, it reads the ring.
    NamedEventPosix(String(cut.tx.uuid).append("__avail"), false).setSignal();
    EXPECT_TRUE(eventually([&] { return bench.server->getConnectionCount() == 0; }));
    EXPECT_TRUE(eventually([&] { return log.contains("the other process cut its shared memory short; the ring is closed"); }));
  }
  // A new session in the same server process: its reply shows that the cut ring harmed neither the
  // process nor the handling of commands.
  ChildProcess* next = client({send(request(PacketFlags::CALL_COMMAND, {"echo", "still", "here"})), "reply", "disconnect"});
  EXPECT_TRUE(next->waitForOutput(replyLine(0, "still|here"), kWait)) << next->output();
  EXPECT_EQ(next->wait(kWait), 0) << next->output();
  // The holder still has the cut session open, so it is ended before the names of its rings are
  // expected to be gone.
  holder->kill();
  EXPECT_TRUE(eventually([&] { return ringsGone(cut); }));
}

}  // namespace
