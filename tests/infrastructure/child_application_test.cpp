// Child applications against the helper's child and owner modes: the hand-over through shared
// memory and a named event, the remote "stop", the end with the owner, and the hand-over
// through the shared debugger (peer on 2125 in a network of the test process's own).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/Descriptors.h"
#include "infrastructure/ChildApplication.h"
#include "infrastructure/debugger/SharedDebugger.h"
#include "network/remote/RemoteObjectsManager.h"
#include "tests/infrastructure/fixed_ports.h"
#include "tests/infrastructure/manual_clock.h"

namespace {

using namespace std::chrono_literals;
using Owner = ChildApplication::Owner;
using Clock = std::chrono::steady_clock;

const Path kHelper(VORN_INFRA_HELPER);

// The report file of the children started by a test (VORN_CHILD_REPORT), removed at the end.
class ChildReport {
 public:
  ChildReport() {
    char name[] = "/tmp/vorn_child_report_XXXXXX";
    // mkstemp rewrites the XXXXXX in place, so name holds the real path only after this call. The
    // descriptor is closed at once because the file is used by path from here on.
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    mPath = name;
    // The environment is copied when a process starts, so a ChildReport has to exist before the
    // child whose lines it is meant to collect.
    setenv("VORN_CHILD_REPORT", mPath.c_str(), 1);
  }
  ~ChildReport() {
    unsetenv("VORN_CHILD_REPORT");
    unlink(mPath.c_str());
  }
  std::vector<std::string> lines() const {
    std::ifstream in(mPath);
    std::vector<std::string> result;
    // The whole file is read afresh on each call, so a line caught half written is simply seen
    // complete on the next poll.
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  // Whether the line was reported within the time-out.
  bool waitFor(const std::string& line, std::chrono::milliseconds timeout) const {
    const auto end = Clock::now() + timeout;
    // The check comes before the clock, so the file is read at least once even with a time-out of
    // zero.
    do {
      for (const std::string& each : lines()) {
        if (each == line) return true;
      }
      std::this_thread::sleep_for(10ms);
    } while (Clock::now() < end);
    return false;
  }
  std::string value(const std::string& key) const {
    for (const std::string& each : lines()) {
      // rfind with position 0 is a prefix test, and the added space keeps a key from matching a
      // longer one: "owner" finds "owner 42" and gives "42". The first match wins, and a key that
      // was not reported gives an empty string.
      if (each.rfind(key + " ", 0) == 0) return each.substr(key.size() + 1);
    }
    return "";
  }

 private:
  std::string mPath;
};

// Reaps a child of this process within the time-out: its exit status, -1 when it did not end.
int reap(int pid, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  do {
    int status = 0;
    // An exit status is returned as it is and a death by signal as 128 plus its number, so SIGKILL
    // gives 137 and cannot be mistaken for a normal end with 0 or 1.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  } while (Clock::now() < end);
  // A child that outlives the time-out is killed and then waited for without WNOHANG, so that no
  // process or zombie is left for the next test.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}


// The cast is unchecked: pass only a remote that came from the Owner::start overload taking a
// program, not one from Owner::start() without arguments. The pointer is borrowed and lasts as
// long as the remote.
Owner::NeedToStart* launched(const Vorn::SharedPtr<Owner::Remote>& remote) {
  return static_cast<Owner::NeedToStart*>(remote.get());
}

// The remote "stop" of the server at address: its status, and how long the call took.
std::pair<Status, std::chrono::milliseconds> stopRemotely(const String& address) {
  RemoteObjectsManager::registerSearch();
  ObjectPtr server = ObjectPtrsManager::getPointer(Name(address), ObjectPtrsManager::Protocol::REMOTE);
  // A failed lookup also reports 0ms, so the duration means something only together with a
  // successful status.
  if (!server) return {STATUS_FAILURE, 0ms};
  const auto since = Clock::now();
  const Status status = (*server).call("stop");
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since)};
}

// Every test in a loopback network of its own, whose names carry the loopback address.
class ChildApplicationTest : public VornTest::FixedPortsTest {};

TEST_F(ChildApplicationTest, TheLaunchedChildGetsItsWordsAndHandsOverItsServer) {
  ChildReport report;
  // The double quotes group two words into one and disappear, while the semicolon, $HOME, the star
  // and the single quotes must arrive unchanged, which shows that no shell expands the line.
  auto remote = Owner::start(kHelper, "child serve \"two words\" semi;colon $HOME * 'q'", 0);
  ASSERT_TRUE(remote);
  String address;
  ASSERT_EQ(remote->waitRemoteServer(address), STATUS_SUCCESS);
  EXPECT_TRUE(std::regex_match(address.get(), std::regex("127\\.0\\.0\\.1:\\d+/resources/root/child_server")))
      << address.get();
  ASSERT_TRUE(report.waitFor("serving", 10s));
  std::vector<std::string> words;
  for (const std::string& line : report.lines()) {
    if (line.rfind("word ", 0) == 0) words.push_back(line.substr(5));
  }
  EXPECT_EQ(words, (std::vector<std::string>{"two words", "semi;colon", "$HOME", "*", "'q'"}));
  EXPECT_EQ(report.value("owner"), std::to_string(getpid()));  // 0 means this process
  EXPECT_TRUE(std::regex_match(report.value("guid"), std::regex("[0-9A-Fa-f-]{36}"))) << report.value("guid");
  // A second wait has nothing left to read.
  String again("kept");
  // "kept" is a marker: a failed wait must leave the caller's string as it was.
  EXPECT_EQ(remote->waitRemoteServer(again), STATUS_FAILURE);
  EXPECT_STREQ(again.get(), "kept");

  const auto [status, took] = stopRemotely(address);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(report.waitFor("ended", 10s));
  EXPECT_EQ(reap(launched(remote)->getChildProcessId(), 20s), 0);
}

TEST_F(ChildApplicationTest, TheOwnersEndEndsTheChild) {
  ChildReport report;
  // The helper starts the child itself, so the child is a grandchild of this test and cannot be
  // reaped here. Its end is therefore followed through the report file, whose path it inherits by
  // way of the owner.
  auto owner = std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "owner"});
  std::vector<std::string> groups;
  ASSERT_TRUE(owner->waitForMatch("address (\\S+) child (\\d+)\n", 30s, &groups)) << owner->output();
  ASSERT_TRUE(report.waitFor("serving", 10s));
  EXPECT_EQ(report.value("owner"), std::to_string(owner->pid()));
  owner->kill();
  // A killed process stays in the process table as a zombie until it is waited for, so the owner
  // is reaped before the time is taken.
  owner->wait(10s);
  const auto since = Clock::now();
  ASSERT_TRUE(report.waitFor("ended", 20s));
  EXPECT_LT(Clock::now() - since, 5s);  // one check a second
}

// The length comes from another process: only 0..1020 is read.
TEST_F(ChildApplicationTest, OnlyAnswersThatFitTheSegmentAreRead) {
  struct Case {
    int length;
    Status status;
  };
  // The cases sit on both sides of each limit: 1020 is the last length accepted and 1021 the first
  // refused, -1 is below the range, and 2147483647 is where adding to a 32-bit int would overflow.
  const Case cases[] = {{0, STATUS_SUCCESS}, {5, STATUS_SUCCESS}, {1020, STATUS_SUCCESS},
                        {1021, STATUS_FAILURE}, {-1, STATUS_FAILURE}, {2147483647, STATUS_FAILURE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    ChildReport report;
    auto remote = Owner::start(kHelper, String::format("child length:%0", c.length), 0);
    ASSERT_TRUE(remote);
    String address("kept");
    EXPECT_EQ(remote->waitRemoteServer(address), c.status);
    if (c.status == STATUS_SUCCESS) {
      // The comparison goes by getCount() and not by a terminator, so the length is checked as
      // well. For length 0 the marker must have been replaced by an empty string.
      EXPECT_EQ(std::string(address.get(), static_cast<size_t>(address.getCount())), std::string(static_cast<size_t>(c.length), 'x'));
    } else {
      EXPECT_STREQ(address.get(), "kept");
    }
    // The child ends with 0 in the refused cases too, since it is the owner's side that rejects
    // the length.
    EXPECT_EQ(reap(launched(remote)->getChildProcessId(), 20s), 0);
  }
}

TEST_F(ChildApplicationTest, AChildThatEndsWithoutAnswerGivesMinusOne) {
  ChildReport report;
  auto remote = Owner::start(kHelper, "child silent", 0);
  ASSERT_TRUE(remote);
  const auto since = Clock::now();
  String address("kept");
  EXPECT_EQ(remote->waitRemoteServer(address), STATUS_FAILURE);
  EXPECT_LT(Clock::now() - since, 30s);
  EXPECT_STREQ(address.get(), "kept");
  // The exit status can be collected once only, so this also shows that the failed wait noticed
  // the child's end without reaping it.
  EXPECT_EQ(reap(launched(remote)->getChildProcessId(), 20s), 1);
}

TEST_F(ChildApplicationTest, TheMemoryAndTheEventGoWithTheLaunch) {
  ChildReport report;
  auto remote = Owner::start(kHelper, "child length:3", 0);
  ASSERT_TRUE(remote);
  String address;
  ASSERT_EQ(remote->waitRemoteServer(address), STATUS_SUCCESS);
  const int child = launched(remote)->getChildProcessId();
  EXPECT_EQ(reap(child, 20s), 0);
  // The id reported by the child names both the memory and the event, which lets the test look for
  // them from outside the launch.
  const Guid id{String(report.value("guid").c_str())};
  SharedMemoryPosix memory;
  memory.createName(id);
  EXPECT_EQ(memory.doOpen(ChildApplication::kHandOverSize), STATUS_FAILURE);  // closed by the wait
  EXPECT_TRUE(NamedEventPosix(ChildApplication::getNamedEventName(id), false).isValid());
  // The event outlives the wait and the child, and goes when this last reference to the launch is
  // dropped.
  remote = nullptr;
  EXPECT_FALSE(NamedEventPosix(ChildApplication::getNamedEventName(id), false).isValid());
}

TEST_F(ChildApplicationTest, NoChildWithoutARunningOwnerOrAProgram) {
  const pid_t ended = fork();
  // _exit skips the exit handlers and stream buffers that the fork copied from the test program.
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Once reaped, the process id no longer belongs to a process, which a zombie's still would.
  waitpid(ended, nullptr, 0);
  {
    VornTest::ManualClock clock;
    EXPECT_FALSE(Owner::start(kHelper, "child silent", ended));
    // One sleep is expected for every 10 ms of kOwnerSeenMs, so a limit of 500 would mean 50
    // sleeps. The manual clock counts them.
    EXPECT_EQ(clock.sleeps(), static_cast<int>(Owner::NeedToStart::kOwnerSeenMs / 10));
  }
  EXPECT_FALSE(Owner::start(Path("/nonexistent/program"), "x", 0));
  EXPECT_FALSE(Owner::start(kHelper, "\"open quote", 0));
}

TEST_F(ChildApplicationTest, StopEndsTheMainLoopAndASecondStopJoinsTheFirst) {
  auto* server = new ChildApplication::Server(getpid());
  EXPECT_TRUE(server->getIsRunning());
  // Both stops come before runMain, so the loop has to notice a stop that was requested before it
  // began.
  EXPECT_EQ(server->stop(), STATUS_SUCCESS);
  EXPECT_EQ(server->stop(), STATUS_SUCCESS);  // the first stopper is joined, not lost
  auto loop = std::async(std::launch::async, [server] { return ChildApplication::runMain(server); });
  ASSERT_EQ(loop.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(loop.get(), 0);
  // Without an owner process a server never runs.
  ChildApplication::Server lone;
  EXPECT_FALSE(lone.getIsRunning());
}

TEST_F(ChildApplicationTest, DescriptorsMatchTheirClasses) {
  const Descriptor* server = Descriptors::get(String("ChildApplication::Server"));
  ASSERT_NE(server, nullptr);
  ASSERT_NE(server->getSuperclass(), nullptr);
  EXPECT_STREQ(server->getSuperclass()->getClassName().get(), "Object");
  // The count together with the lookups by name pins the exact set, so a field added to the server
  // has to be added here too.
  ASSERT_EQ(server->getFields().getCount(), 2);
  for (const auto& [name, type] : {std::pair<const char*, const char*>{"mRunning", "Boolean"}, {"mOwnerProcessId", "I32"}}) {
    const Field* field = server->getField(String(name));
    ASSERT_NE(field, nullptr) << name;
    EXPECT_STREQ(field->getType()->getClassName().get(), type) << name;
  }
  EXPECT_EQ(server->getMethods().getCount(), 1);
  EXPECT_NE(server->getMethod(String("stop")), nullptr);
  const Descriptor* client = Descriptors::get(String("ChildApplication::Client"));
  ASSERT_NE(client, nullptr);
  EXPECT_STREQ(client->getSuperclass()->getClassName().get(), "Object");
  EXPECT_EQ(client->getFields().getCount(), 0);
  // The running flag reads through reflection like any Boolean.
  ChildApplication::Server lone;
  String text;
  ASSERT_EQ(lone.getFieldInstance("mRunning", Instance(&text, DescriptorHelper<String>::getDescriptor())), STATUS_SUCCESS);
  // The flag reads true although getIsRunning() is false for a server built the same way in the
  // test above: the flag alone does not decide whether a server runs.
  EXPECT_STREQ(text.get(), "true");
}

// The only test of this program that uses the process's shared debugger.
class AlreadyStartedTest : public VornTest::FixedPortsTest {};

TEST_F(AlreadyStartedTest, TheOwnerIdAndTheChildsAnswerTravelThroughThePeer) {
  // The peer has to be listening before Owner::start(), which leaves the owner's id with it; the
  // port line is the sign that it is ready.
  auto peer = startHelper({"debug-peer"}, "port 2125\n");
  ASSERT_TRUE(peer);
  auto remote = Owner::start();
  ASSERT_TRUE(remote);
  // A second connection reads the value back, so the id is seen to have reached the peer and not
  // just the owner's own object.
  Debugger::InternalSharedDebugger reader;
  String owner;
  ASSERT_EQ(reader.getSharedValue("ChildApplication::Client", owner, 0), STATUS_SUCCESS);
  EXPECT_EQ(std::string(owner.get()), std::to_string(getpid()));
  String address("kept");
  {
    VornTest::ManualClock clock;
    EXPECT_EQ(remote->waitRemoteServer(address), STATUS_FAILURE);  // nobody answered
    // With no child started yet, the wait runs its full length in steps of 100 ms.
    EXPECT_EQ(clock.sleeps(), static_cast<int>(Owner::AlreadyStarted::kWaitMs / 100));
  }
  EXPECT_STREQ(address.get(), "kept");

  ChildReport report;
  auto child = std::make_unique<VornTest::ChildProcess>(std::vector<std::string>{VORN_INFRA_HELPER, "child-via-debugger"});
  // The same remote is waited on again: a wait that timed out does not use up the hand-over.
  ASSERT_EQ(remote->waitRemoteServer(address), STATUS_SUCCESS);
  EXPECT_TRUE(std::regex_match(address.get(), std::regex("127\\.0\\.0\\.1:\\d+/resources/root/child_server"))) << address.get();
  ASSERT_TRUE(report.waitFor("serving", 10s));
  EXPECT_EQ(report.value("owner"), std::to_string(getpid()));
  EXPECT_EQ(stopRemotely(address).first, STATUS_SUCCESS);
  EXPECT_TRUE(report.waitFor("ended", 10s));
  EXPECT_EQ(child->wait(20s), 0);
}

}  // namespace
