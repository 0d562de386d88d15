// Threads, events, locks, libraries, processes, sockets and shared memory of the base library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/base/Event.h"
#include "platform/base/Mutex.h"
#include "platform/base/Posix.h"
#include "platform/base/SharedMemoryPosix.h"
#include "platform/base/Socket.h"
#include "platform/base/Thread.h"
#include "tests/support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The count is cut down to whole milliseconds, so a wait of 59.9 ms reads as 59. Several timed
// waits below therefore accept one millisecond less than they asked for.
long long elapsedMs(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// ---- Thread ----

class ProbeThread : public Thread {
 public:
  // body() writes these fields on the new thread and the test reads them only after join() has
  // succeeded, so they need no lock.
  Thread* seen = nullptr;
  MemSize stack = 0;
  int core = -1;
  // Starts as a failure, so a body that never ran cannot pass for a pinned thread.
  Status coreStatus = STATUS_FAILURE;

 protected:
  int body() override {
    seen = getCurrentThread();
    pthread_attr_t attributes;
    // Asks for the attributes of the running thread, which hold the stack it really got. If the
    // call fails, stack stays 0 and the size check in the test fails.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack);
      pthread_attr_destroy(&attributes);
    }
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    // Takes the lowest CPU in the thread's own affinity mask, because a container may exclude core
    // 0. With CPUs 2 and 3 allowed, core becomes 2.
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &allowed)) {
        core = c;
        break;
      }
    }
    coreStatus = setCore(core);
    cpu_set_t after;
    sched_getaffinity(0, sizeof after, &after);
    // The status from setCore() alone is not enough: the mask is read back and must hold exactly
    // the chosen core.
    if (CPU_COUNT(&after) != 1 || !CPU_ISSET(core, &after)) coreStatus = STATUS_FAILURE;
    return 7;
  }
};

TEST(Thread, RunsItsBodyWithTheStackAskedFor) {
  ProbeThread thread;
  EXPECT_EQ(thread.join(), STATUS_FAILURE);  // not started
  ASSERT_EQ(thread.start(0x100000), STATUS_SUCCESS);
  EXPECT_EQ(thread.start(0x100000), STATUS_FAILURE);  // once only
  EXPECT_EQ(thread.join(), STATUS_SUCCESS);
  EXPECT_EQ(thread.join(), STATUS_FAILURE);
  EXPECT_EQ(thread.seen, &thread);
  // The system may round a stack size up, so this asks for at least 0x100000 bytes (1 MiB) and not
  // for equality.
  EXPECT_GE(thread.stack, 0x100000u);
  EXPECT_EQ(thread.coreStatus, STATUS_SUCCESS);  // pinned to one core it may use
  EXPECT_EQ(thread.getExitCode(), 7);
  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(Thread::getCurrentThread(), nullptr);  // the test's own thread is not a Thread
  EXPECT_EQ(thread.getAsCircularProcessor(), nullptr);
  EXPECT_EQ(Thread::setCore(-1), STATUS_FAILURE);
}

// Core 0 stands for the framework's cores once they are set; another core stays itself.
TEST(Thread, CoreZeroIsTheFrameworkCoresOnceSet) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  U64 mask = 0;
  int last = -1;
  // Collects the two lowest usable CPUs below 64, since the U64 mask has one bit for each. With
  // CPUs 1 and 3 allowed, mask becomes 0b1010 and last becomes 3. Once two are found, last cannot
  // be 0, so the second case really tests a core other than 0.
  for (int c = 0; c < 64 && __builtin_popcountll(mask) < 2; ++c) {
    if (CPU_ISSET(c, &allowed)) {
      mask |= U64{1} << c;
      last = c;
    }
  }
  if (__builtin_popcountll(mask) < 2) GTEST_SKIP() << "the test needs two CPUs it may use";
  const struct {
    int core;
    U64 expected;
  } cases[] = {{0, mask}, {last, U64{1} << last}};
  Thread::setFrameworkCores(mask);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.core);
    U64 seen = 0;
    Status status = STATUS_FAILURE;
    // Affinity belongs to a thread, so each case runs on a new one and the test runner keeps its
    // own mask. The join below makes the captured locals ready to read.
    std::thread probe([&] {
      status = Thread::setCore(c.core);
      cpu_set_t after;
      sched_getaffinity(0, sizeof after, &after);
      for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &after)) seen |= U64{1} << cpu;
      }
    });
    probe.join();
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(seen, c.expected);
  }
  // The setter is static, so the mask would outlive this test and change what core 0 means for
  // later ones. Only EXPECT checks stand between setting and resetting it, so a failed check does
  // not skip the reset.
  Thread::setFrameworkCores(0);
  EXPECT_EQ(Thread::getFrameworkCores(), 0u);
}

TEST(Thread, SleepWaitsAtLeastTheTimeAskedFor) {
  const auto start = Clock::now();
  Thread::sleep(30);
  EXPECT_GE(elapsedMs(start), 30);
  // Measured in microseconds, because elapsedMs() would hide a shortfall of less than a
  // millisecond.
  const auto micro = Clock::now();
  Thread::sleepMicro(2000);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - micro).count(), 2000);
}

// ---- Event ----

TEST(Event, ManualResetStaysSignalledUntilCleared) {
  Event event;  // both flags false
  EXPECT_EQ(event.waitForSignal(0), STATUS_FAILURE);
  event.setSignal();  // nobody waits
  EXPECT_EQ(event.waitForSignal(0), STATUS_SUCCESS);
  EXPECT_EQ(event.waitForSignal(0), STATUS_SUCCESS);  // waiting does not clear it
  event.clearSignal();
  EXPECT_EQ(event.waitForSignal(0), STATUS_FAILURE);
  // The first flag chooses auto reset and the second the initial state, so this event is signalled
  // without a call to setSignal().
  EXPECT_TRUE(Event(false, true).isSignalled());
}

TEST(Event, AutoResetSignalIsConsumedByTheNextWait) {
  Event event(true, false);
  event.setSignal();
  event.setSignal();  // a signal is one signal, not a count
  EXPECT_EQ(event.waitForSignal(1000), STATUS_SUCCESS);
  const auto start = Clock::now();
  EXPECT_EQ(event.waitForSignal(0), STATUS_FAILURE);  // 0 only polls
  // The bound is loose so that a scheduling delay on a busy machine does not fail the test.
  EXPECT_LT(elapsedMs(start), 50);
}

TEST(Event, WaitTimesOut) {
  Event event;
  const auto start = Clock::now();
  EXPECT_EQ(event.waitForSignal(60), STATUS_FAILURE);
  EXPECT_GE(elapsedMs(start), 59);
  Event* list[] = {&event};
  const auto first = Clock::now();
  // When the time runs out the result is -1, which cannot be mistaken for a position, as those
  // start at 0.
  EXPECT_EQ(Event::waitForFirst(list, 1, 60), -1);
  EXPECT_GE(elapsedMs(first), 59);
}

TEST(Event, WaitForFirstReturnsThePositionOfTheFirstSignalled) {
  Event closing, work, other(true, false);
  List<Event*> events;
  events.pushBackItem(&closing);
  events.pushBackItem(&work);
  events.pushBackItem(&other);
  other.setSignal();
  // Only the event at position 2 is set. It is an auto-reset event, so returning its position also
  // clears it.
  EXPECT_EQ(Event::waitForFirst(events, 0), 2);
  EXPECT_EQ(Event::waitForFirst(events, 0), -1);  // the auto-reset one was consumed
  work.setSignal();
  closing.setSignal();
  // A timeout of -1 waits without limit, which cannot hang here because both events are already
  // set. Positions 0 and 1 are ready, and the lower one wins although work was signalled first.
  EXPECT_EQ(Event::waitForFirst(events, -1), 0);  // list order decides
  closing.clearSignal();
  EXPECT_EQ(Event::waitForFirst(events, -1), 1);
  EXPECT_TRUE(work.isSignalled());  // manual reset: still set
}

// ---- locks ----

TEST(Locks, MutexAndSpinLockTimeOut) {
  Posix::Mutex mutex;
  ASSERT_EQ(mutex.acquire(-1), STATUS_SUCCESS);
  Status fromOther = STATUS_SUCCESS;
  long long waited = 0;
  // The mutex is held by the test's thread, so the attempt has to come from another one. The
  // temporary thread is joined in the same statement, so fromOther and waited are complete when
  // they are read.
  std::thread([&] {
    const auto start = Clock::now();
    fromOther = mutex.acquire(50);
    waited = elapsedMs(start);
  }).join();
  EXPECT_EQ(fromOther, STATUS_FAILURE);
  EXPECT_GE(waited, 49);
  mutex.release();
  std::thread([&] {
    fromOther = mutex.acquire(0);
    // The thread that took the mutex gives it back before it ends, so the mutex is not destroyed
    // while locked.
    if (fromOther == STATUS_SUCCESS) mutex.release();
  }).join();
  EXPECT_EQ(fromOther, STATUS_SUCCESS);

  SpinLock spin;
  ASSERT_EQ(spin.acquire(0), STATUS_SUCCESS);
  const auto start = Clock::now();
  // The thread that holds the spin lock is refused as well: it is not recursive, and a second
  // acquire runs into the timeout.
  EXPECT_EQ(spin.acquire(30), STATUS_FAILURE);
  EXPECT_GE(elapsedMs(start), 29);
  std::thread([&] { spin.release(); }).join();  // no owner
  EXPECT_EQ(spin.acquire(0), STATUS_SUCCESS);
  spin.release();
}

// ---- libraries and processes ----

TEST(Posix, LibLoadsFindsAndUnloads) {
  Posix::Lib lib;
  EXPECT_FALSE(lib.isLoaded());
  // A lookup before load() gives null, as does an unknown symbol in a loaded library.
  EXPECT_EQ(lib.getProc("vornTestPluginGlobals"), nullptr);
  ASSERT_EQ(lib.load(Path(VORN_GLOBALS_PLUGIN)), STATUS_SUCCESS) << lib.getError().get();
  EXPECT_NE(lib.getProc("vornTestPluginGlobals"), nullptr);
  EXPECT_EQ(lib.getProc("noSuchSymbol"), nullptr);
  EXPECT_EQ(lib.unload(), STATUS_SUCCESS);
  EXPECT_EQ(lib.unload(), STATUS_FAILURE);
  Posix::Lib missing;
  EXPECT_EQ(missing.load(Path("/nonexistent/libnothing.so")), STATUS_FAILURE);
  EXPECT_FALSE(missing.getError().isEmpty());
  EXPECT_STREQ(Posix::getLibExtension(), ".so");
}

TEST(Posix, ProcessKnowsWhetherAnotherProcessRuns) {
  Process self;
  ASSERT_EQ(self.open(Posix::getProcessId()), STATUS_SUCCESS);
  EXPECT_TRUE(self.getIsRunning());
  // The child sleeps long enough to be alive at the check, but ends by itself should the test stop
  // before it is killed.
  VornTest::ChildProcess child({"/bin/sleep", "10"});
  Process other;
  ASSERT_EQ(other.open(child.pid()), STATUS_SUCCESS);
  EXPECT_TRUE(other.getIsRunning());
  child.kill();
  child.wait(std::chrono::milliseconds(5000));
  EXPECT_FALSE(other.getIsRunning());
  const pid_t ended = fork();
  // _exit() leaves at once, without running the exit handlers or flushing the output buffers
  // copied from the test process.
  if (ended == 0) _exit(0);
  Process zombie;
  ASSERT_EQ(zombie.open(ended), STATUS_SUCCESS);  // ended or not, not reaped yet: the id exists
  bool seenEnded = false;
  // Polls about once a millisecond, up to 1000 times. The child is deliberately not reaped in the
  // loop, so its id stays taken and cannot pass to an unrelated process.
  for (int i = 0; i < 1000 && !seenEnded; ++i) {
    seenEnded = !zombie.getIsRunning();  // ended, not yet reaped: not running
    if (!seenEnded) usleep(1000);
  }
  EXPECT_TRUE(seenEnded);
  waitpid(ended, nullptr, 0);
  // waitpid() has released the id, so open() now fails where it succeeded for the unreaped child.
  EXPECT_EQ(Process().open(ended), STATUS_FAILURE);
  EXPECT_EQ(Process().open(-1), STATUS_FAILURE);
}

// The state stands after the last ')' of the stat line: a name may hold ')' and blanks itself.
TEST(Posix, AnEndedProcessIsSeenEndedWhateverItsName) {
  // For the name "a) R" the stat line has the form "123 (a) R) Z ...". A parser that stopped at
  // the first ')' would read the state R, running, and would not see that the process ended.
  for (const char* name : {"a) R", "x)y", "((", "b c"}) {
    SCOPED_TRACE(name);
    const pid_t ended = fork();
    if (ended == 0) {
      prctl(PR_SET_NAME, name, 0, 0, 0);
      _exit(0);
    }
    ASSERT_GT(ended, 0);
    Process zombie;
    ASSERT_EQ(zombie.open(ended), STATUS_SUCCESS);
    bool seenEnded = false;
    for (int i = 0; i < 2000 && !seenEnded; ++i) {
      seenEnded = !zombie.getIsRunning();
      if (!seenEnded) usleep(1000);
    }
    EXPECT_TRUE(seenEnded);
    waitpid(ended, nullptr, 0);
  }
}

// The argument text is cut into words and handed to the program as they are: no shell
// splits, expands or chains anything.
TEST(Posix, StartWithArgumentTextRunsNoShell) {
  // mkdtemp() replaces the six X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/vorn_start_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base(folder);
  // The double quotes keep "a b" together as one word, while the other blanks separate words.
  // touch creates one file for each argument, so the file names on disk show exactly which four
  // words it received.
  const String text(("\"" + base + "/a b\" " + base + "/$HOME " + base + "/semi;colon " + base + "/*").c_str());
  Process touch;
  ASSERT_EQ(touch.start(Path("/usr/bin/touch"), text), STATUS_SUCCESS);
  int status = -1;
  ASSERT_EQ(waitpid(touch.getProcessId(), &status, 0), touch.getProcessId());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The files must be unlinked first, because rmdir() removes only an empty folder.
  for (const char* made : {"/a b", "/$HOME", "/semi;colon", "/*"}) {
    EXPECT_EQ(access((base + made).c_str(), F_OK), 0) << made;
    unlink((base + made).c_str());
  }
  rmdir(folder);

  Process never;
  // An unclosed quote makes start() fail, and so does a program that does not exist: the caller
  // learns of both from the status and needs no exit code.
  EXPECT_EQ(never.start(Path("/usr/bin/touch"), String("\"open quote")), STATUS_FAILURE);
  EXPECT_EQ(never.start(Path("/nonexistent/program"), String("x")), STATUS_FAILURE);
}

// ---- sockets ----

TEST(Posix, GetEnvTellsAnUnsetVariableFromAnEmptyOne) {
  const char* const name = "VORN_TEST_GET_ENV";
  // The old text shows that a failed lookup leaves the destination alone, whereas a variable set
  // to nothing succeeds and empties it.
  String value("kept");
  ::unsetenv(name);
  EXPECT_EQ(Posix::getEnv(name, value), STATUS_FAILURE);
  EXPECT_EQ(value, "kept");
  ::setenv(name, "", 1);
  EXPECT_EQ(Posix::getEnv(name, value), STATUS_SUCCESS);
  EXPECT_TRUE(value.isEmpty());
  ::setenv(name, "ON", 1);
  EXPECT_EQ(Posix::getEnv(name, value), STATUS_SUCCESS);
  EXPECT_EQ(value, "ON");
  ::unsetenv(name);
  EXPECT_EQ(Posix::getEnv(nullptr, value), STATUS_FAILURE);
}

TEST(Socket, ServerOnPortZeroReportsTheBoundPortAndServes) {
  Server server;
  // Port 0 lets the system pick a free port, so test runs do not collide. The client can only
  // connect because getPort() reports the port really bound.
  ASSERT_EQ(server.initialize(0), STATUS_SUCCESS);
  ASSERT_GT(server.getPort(), 0);
  ASSERT_EQ(server.start(4), STATUS_SUCCESS);
  Socket client;
  // The kernel completes a connection to a listening socket before it is accepted, so one thread
  // can connect first and call serve() afterwards.
  ASSERT_EQ(client.open(String("127.0.0.1"), server.getPort()), STATUS_SUCCESS);
  Socket accepted;
  ASSERT_EQ(server.serve(accepted, 5000), STATUS_SUCCESS);

  // Starts as true to prove that a timeout writes false. Running out of time is still a success;
  // only ready tells the two outcomes apart.
  bool ready = true;
  ASSERT_EQ(accepted.waitForData(ready, 20), STATUS_SUCCESS);
  EXPECT_FALSE(ready);  // nothing sent yet: the time ran out
  EXPECT_EQ(client.write("hello", 5), 5);
  ASSERT_EQ(accepted.waitForData(ready, 5000), STATUS_SUCCESS);
  EXPECT_TRUE(ready);
  // The array is zeroed, so the 5 bytes read are followed by a terminator and can be compared as a
  // string.
  char buffer[16] = {};
  EXPECT_EQ(accepted.read(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "hello");

  client.close();
  ASSERT_EQ(accepted.waitForData(ready, 5000), STATUS_SUCCESS);
  EXPECT_TRUE(ready);  // the peer closed
  EXPECT_EQ(accepted.read(buffer, sizeof buffer), 0);
  // The first write after the peer closed may still be accepted, and the peer's reset then makes
  // the second fail. Either may return -1, but neither may end the process with a signal.
  EXPECT_EQ(accepted.write("x", 1) == -1 || accepted.write("x", 1) == -1, true);  // no SIGPIPE
}

TEST(Socket, ServeTimesOutAndEndsWhenClosed) {
  Server server;
  ASSERT_EQ(server.initialize(0), STATUS_SUCCESS);
  ASSERT_EQ(server.start(1), STATUS_SUCCESS);
  Socket socket;
  const auto start = Clock::now();
  EXPECT_EQ(server.serve(socket, 50), STATUS_FAILURE);
  EXPECT_GE(elapsedMs(start), 49);
  Status served = STATUS_SUCCESS;
  // This wait has no time limit, so only close() from the other thread can end it. If it did not,
  // the join below would hang.
  std::thread waiter([&] { served = server.serve(socket, -1); });
  // Gives the waiter time to enter serve(), so that close() normally meets a wait in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  server.close();
  waiter.join();
  EXPECT_EQ(served, STATUS_FAILURE);
  EXPECT_FALSE(server.isInitialized());
  Socket refused;
  EXPECT_EQ(refused.open(String("127.0.0.1"), 1), STATUS_FAILURE);
  // The top-level name "invalid" is reserved and never resolves, so this tests a failed name
  // lookup, while the line above tests a refused connection.
  EXPECT_EQ(refused.open(String("no.such.host.invalid"), 80), STATUS_FAILURE);
  bool ready = false;
  // Without an open connection the wait itself fails, unlike a timeout, which succeeds with ready
  // set to false.
  EXPECT_EQ(refused.waitForData(ready, 0), STATUS_FAILURE);
}

// ---- shared memory ----

TEST(SharedMemory, TwoProcessesShareTheSegmentOfOneGuid) {
  const Guid id = Guid::getNew();
  SharedMemoryPosix created;
  created.createName(id);
  ASSERT_EQ(created.doCreate(4096), STATUS_SUCCESS) << created.getSystemName().get();
  const auto* bytes = static_cast<const unsigned char*>(created.getBuffer());
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;  // a new segment reads 0

  // Created before the fork, so the child is sure to find it. Parent and child format the same id
  // and so arrive at the same name.
  NamedEventPosix written(String::format("%0-event", id), true);
  ASSERT_TRUE(written.isValid());
  const pid_t child = fork();
  if (child == 0) {
    SharedMemoryPosix opened;
    // The child builds the Guid again from its text and opens the segment by name, so it does not
    // rely on the mapping inherited through fork().
    opened.createName(Guid(id.uuid));
    if (opened.doOpen(4096) != STATUS_SUCCESS) _exit(2);
    std::strcpy(static_cast<char*>(opened.getBuffer()) + 100, "from the child");
    NamedEventPosix event(String::format("%0-event", id), false);
    if (!event.isValid()) _exit(3);
    event.setSignal();
    // No destructors run on _exit(), so the child does not tear down its copies of created and
    // written.
    _exit(0);
  }
  // The child signals after its write, so the text is in place once this returns. The limit keeps
  // the test from hanging if the child left before signalling.
  ASSERT_EQ(written.waitForSignal(10000), STATUS_SUCCESS);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_STREQ(static_cast<const char*>(created.getBuffer()) + 100, "from the child");
  EXPECT_EQ(written.waitForSignal(0), STATUS_FAILURE);  // the one signal was consumed

  SharedMemoryPosix larger;
  larger.createName(id);
  // Touching shared memory beyond the end of its object raises SIGBUS, so asking for 8192 bytes of
  // a 4096-byte segment must fail on opening.
  EXPECT_EQ(larger.doOpen(8192), STATUS_FAILURE);  // bigger than the segment
  SharedMemoryPosix twice;
  twice.createName(id);
  EXPECT_EQ(twice.doCreate(4096), STATUS_FAILURE);  // the name exists
  // The two checks above need the name to exist, so the creator closes only after them.
  created.close();
  SharedMemoryPosix gone;
  gone.createName(id);
  EXPECT_EQ(gone.doOpen(4096), STATUS_FAILURE);  // the creator removed the name
}

TEST(SharedMemory, NamedEventKeepsASignalGivenWhileNobodyWaits) {
  // Linux refuses a slash inside the name of a POSIX semaphore or shared memory object, yet both
  // events must be valid and meet under this name.
  const String name(VornTest::uniqueName("event/with/slashes").c_str());
  NamedEventPosix creator(name, true);
  NamedEventPosix opener(name, false);
  ASSERT_TRUE(creator.isValid());
  ASSERT_TRUE(opener.isValid());
  opener.setSignal();
  EXPECT_EQ(creator.waitForSignal(0), STATUS_SUCCESS);
  EXPECT_EQ(creator.waitForSignal(0), STATUS_FAILURE);
  const auto start = Clock::now();
  EXPECT_EQ(creator.waitForSignal(40), STATUS_FAILURE);
  EXPECT_GE(elapsedMs(start), 39);
  NamedEventPosix missing(String("no-such-event-name"), false);
  EXPECT_FALSE(missing.isValid());
  // An event that could not be opened fails its wait, so isValid() is what tells this from a
  // timeout.
  EXPECT_EQ(missing.waitForSignal(0), STATUS_FAILURE);
}

}  // namespace
