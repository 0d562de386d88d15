// The shared-memory client's threads: a caller on the root's deferred-delegates thread runs that
// thread's work while it waits (toward another process, and toward a server of its own process,
// which needs that thread to answer), a full queue of 1023 commands takes one more, and a
// disconnect releases the callers that wait for their turn.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/SharedMemoryClient.h"
#include "network/shm/SharedMemoryServer.h"
#include "tests/network/shm_client_support.h"

namespace {

using VornTest::millisecondsSince;
using VornTest::RawServer;
using VornTest::ShmPeer;
using VornTest::words;

// A delegate that runs a function on the delegates thread; the poster waits for it.
class OnThread : public DeferredDelegate {
 public:
  // The function's captures are by reference in these tests, so the locals it uses must stay alive
  // until the delegate has run.
  explicit OnThread(std::function<void()> function) : mFunction(std::move(function)) {}
  // Completion is set last: a poster that returns from waitForComplete then finds everything the
  // function wrote, such as a plain Status or String, without a lock of its own.
  void exec() override {
    mFunction();
    setCompleted();
  }

 private:
  std::function<void()> mFunction;
};

// Events in the order they were added. The lock lets the delegates thread add while the test
// thread reads, and seen hands out a copy.
class Order {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> hold(mLock);
    mSeen.push_back(what);
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(mLock);
    return mSeen;
  }

 private:
  std::mutex mLock;
  std::vector<std::string> mSeen;
};

// Polls every 2 ms. The condition is tested before the clock, so one that already holds gives true
// whatever the time-out; false means it was still unmet after timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  const long long start = MonotonicDeadline::nowNs();
  while (!condition()) {
    if (millisecondsSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ShmClientThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    VornTest::useLoopbackOnly();
    RemoteObjectsManager::registerSearch();
  }
  void TearDown() override {
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }
};

TEST_F(ShmClientThreads, ADelegateQueuedWhileTheDelegatesThreadWaitsRunsBeforeTheReplyIsRead) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  {
    // The inner block ends the client before the delegates thread it was given is stopped.
    SharedMemoryClient client(&delegates, SharedMemoryClient::CURRENT_PROTOCOL);
    ASSERT_EQ(client.connect(peer.port()), STATUS_SUCCESS);
    Order order;
    std::atomic<bool> calling{false};
    Status status = STATUS_FAILURE;
    OnThread* call = new OnThread([&] {
      calling = true;
      String reply;
      status = client.callCommand(words({"run", peer.name("root/stall"), "hold", "400", "__output__"}), reply);
      order.add("reply read");
    });
    // The test waits on this delegate and deletes it after it ran, so the queue must not. The
    // delegate queued further down is left to the queue.
    call->disableAutoDelete();
    ASSERT_EQ(delegates.addItem(call), STATUS_SUCCESS);
    // The flag is set just before callCommand; the 100 ms that follow let the call get into its
    // wait, well within the 400 passed to hold.
    ASSERT_TRUE(waitUntil([&] { return calling.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(delegates.addItem(new OnThread([&] { order.add("queued delegate"); })), STATUS_SUCCESS);
    ASSERT_EQ(call->waitForComplete(20000), STATUS_SUCCESS);
    delete call;
    EXPECT_EQ(status, 0);
    // Both entries are added on the delegates thread. Had the waiting call not run the queued
    // delegate itself, that one could start only after exec returned, and "reply read" would come
    // first.
    EXPECT_EQ(order.seen(), (std::vector<std::string>{"queued delegate", "reply read"}));
  }
  delegates.stopAutoProcessing();
  delegates.joinAutoProcessing();
}

TEST_F(ShmClientThreads, ACallFromTheDelegatesThreadReachesAServerOfItsOwnProcess) {
  VornTest::TestRoot root([](const String& name) -> Objects* { return new VornTest::ServedRoot(name); });
  root.addGauge("g")->count = 5;
  Vorn::SharedPtr<SharedMemoryServer> server(new SharedMemoryServer());
  server->initialize(root.root, &root.delegates, Link<PushConnectionsManager>(root.manager));
  {
    SharedMemoryClient client(&root.delegates, SharedMemoryClient::CURRENT_PROTOCOL);
    ASSERT_EQ(client.connect(root.port()), STATUS_SUCCESS);
    // The session runs the command on the very thread that waits for its reply.
    Status status = STATUS_FAILURE;
    String reply;
    // If the wait inside callCommand did not run queued work, command and caller would block each
    // other, and waitForComplete would give up after 20 s.
    OnThread* call = new OnThread([&] { status = client.callCommand(words({"get", root.fullName("root/g"), "count"}), reply); });
    call->disableAutoDelete();
    ASSERT_EQ(root.delegates.addItem(call), STATUS_SUCCESS);
    ASSERT_EQ(call->waitForComplete(20000), STATUS_SUCCESS);
    delete call;
    EXPECT_EQ(status, 0);
    EXPECT_NE(reply.indexOf("5"), -1) << reply.get();
  }
  server->shutdown();
}

TEST_F(ShmClientThreads, AFullQueueTakesOneMoreCommandOnceThereIsRoomAndLosesNone) {
  RawServer raw;
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);
  std::atomic<int> completed{0};
  // A local struct cannot name the function's local variables, so it reaches the counter through a
  // pointer.
  struct Counter {
    void done(const SharedMemoryClient::Command*) { ++*count; }
    std::atomic<int>* count;
  } counter{&completed};
  const SharedMemoryClient::CommandCompletedCallback callback(&counter, &Counter::done);

  // The first command holds the processor until its reply comes; 1023 more fill every slot.
  String held;
  ASSERT_EQ(client.callCommandAsync(words({"hold"}), held, callback), STATUS_SUCCESS);
  // Reading this request proves the processor has taken the first command out of the queue, so the
  // 1023 that follow find all slots free. The leading "0" is the flags byte of a command that
  // wants a reply; those without a reply string carry "1".
  ASSERT_EQ(raw.readRequest(), (std::vector<std::string>{"0", "hold"}));
  for (int i = 0; i < 1023; ++i) {
    ASSERT_EQ(client.callCommandAsync(words({"record", std::to_string(i)}), callback), STATUS_SUCCESS) << i;
  }
  std::atomic<bool> queued{false};
  Status lastStatus = STATUS_FAILURE;
  // This call blocks while the queue is full, hence a thread of its own.
  std::thread oneMore([&] {
    lastStatus = client.callCommandAsync(words({"record", "1023"}), callback);
    queued = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(queued.load());  // no room yet

  raw.reply(0, "released");
  // 1024 requests, 0 to 1023: the late command comes last, and no reply is written for any of
  // them.
  for (int i = 0; i <= 1023; ++i) {
    ASSERT_EQ(raw.readRequest(), (std::vector<std::string>{"1", "record", std::to_string(i)})) << i;
  }
  oneMore.join();
  EXPECT_EQ(lastStatus, STATUS_SUCCESS);
  // 1 held + 1023 queued + 1 late = 1025 callbacks.
  EXPECT_TRUE(waitUntil([&] { return completed.load() == 1025; })) << completed.load();
  EXPECT_EQ(std::string(held.get()), "released");
}

TEST_F(ShmClientThreads, ADisconnectReleasesTheCallersWaitingForTheirTurnWithoutWritingForThem) {
  RawServer raw;
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);
  String held;
  std::atomic<int> callbacks{0};
  struct Counter {
    void done(const SharedMemoryClient::Command*) { ++*count; }
    std::atomic<int>* count;
  } counter{&callbacks};
  ASSERT_EQ(client.callCommandAsync(words({"hold"}), held, SharedMemoryClient::CommandCompletedCallback(&counter, &Counter::done)),
            STATUS_SUCCESS);
  ASSERT_EQ(raw.readRequest(), (std::vector<std::string>{"0", "hold"}));

  // Whatever reaches the ring from here on, until it closes.
  std::string after;
  std::thread reader([&] { after = raw.readBytes(1 << 20, 3000); });
  // Starts at 0 so that only a caller that really returned a failure passes the check. Each thread
  // writes its own element, so no lock is needed.
  std::vector<Status> statuses(3, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&, i] {
      String reply;
      statuses[static_cast<size_t>(i)] =
          i == 0 ? client.callCommand(words({"waiting"})) : client.callCommand(words({"waiting"}), reply);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const long long start = MonotonicDeadline::nowNs();
  // The held command never gets a reply, so the callers are still waiting behind it here.
  client.disconnect();
  for (std::thread& caller : callers) caller.join();
  EXPECT_LT(millisecondsSince(start), 5000);
  EXPECT_EQ(statuses, (std::vector<Status>{STATUS_FAILURE, STATUS_FAILURE, STATUS_FAILURE}));
  EXPECT_EQ(callbacks.load(), 0);
  reader.join();
  // After the held request only the disconnect request went out (unless the ring closed first).
  EXPECT_TRUE(after.empty() || after == std::string("\x40\x00", 2)) << after.size();
}

}  // namespace
