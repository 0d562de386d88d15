// The shared-memory client against a raw session server of this process (its bytes read and its
// replies written as bytes) and against remote_peer's shared-memory server in another process:
// the handshake, the request bytes and what is refused, replies, asynchronous commands, reply
// lengths and time-outs, and a server that dies while a caller waits.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/RemoteObjectsManager.h"
#include "network/shm/SharedMemoryClient.h"
#include "platform/base/Log.h"
#include "tests/network/remote_support.h"
#include "tests/network/shm_client_support.h"

namespace {

using VornTest::closedPort;
using VornTest::LogCapture;
using VornTest::millisecondsSince;
using VornTest::RawServer;
using VornTest::ShmPeer;
using VornTest::words;

// Each value becomes one char, so 0xFF and embedded zeros are kept: bytesOf({1, 0}) is a string of
// two bytes, where a C literal would end at the zero.
std::string bytesOf(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// What the callbacks of asynchronous commands saw.
struct Completions {
  void completed(const SharedMemoryClient::Command* command) {
    std::lock_guard<std::mutex> hold(lock);
    statuses.push_back(command->getStatus());
    outputs.push_back(command->getOutput() != nullptr ? command->getOutput()->get() : "<none>");
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(lock);
    return statuses.size();
  }
  // Polls every 5 ms and counts once more at the end, so a completion during the last sleep still
  // counts. More than n completions also give true; a test that needs an exact number compares the
  // vectors or count() as well.
  bool waitFor(size_t n, int timeoutMs = 10000) {
    const long long start = MonotonicDeadline::nowNs();
    while (count() < n && millisecondsSince(start) < timeoutMs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return count() >= n;
  }
  SharedMemoryClient::CommandCompletedCallback callback() {
    return SharedMemoryClient::CommandCompletedCallback(this, &Completions::completed);
  }
  // Guards both vectors while commands may still complete. The tests read the vectors directly
  // only after waitFor has seen the last completion they expect.
  std::mutex lock;
  std::vector<Status> statuses;
  std::vector<std::string> outputs;
};

class ShmClient : public ::testing::Test {
 protected:
  void SetUp() override {
    VornTest::useLoopbackOnly();
    RemoteObjectsManager::registerSearch();
  }
  // Undoes what SetUp registered: the search callbacks are static state that would otherwise reach
  // the next test in this process.
  void TearDown() override {
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }
};

TEST_F(ShmClient, ConnectsToThePeerAndFailsQuietlyWhereNothingListens) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(peer.port()), STATUS_SUCCESS);
  EXPECT_TRUE(client.isUsable());
  EXPECT_GT(client.getConnectionId(), 0u);
  int minimum = 0;
  int maximum = 0;
  // This asks the port for its protocol range, apart from the connection already open; both limits
  // are 1, so the peer speaks exactly one version.
  ASSERT_EQ(client.getSupportedProtocol(peer.port(), minimum, maximum), STATUS_SUCCESS);
  EXPECT_EQ(minimum, 1);
  EXPECT_EQ(maximum, 1);
  String answer;
  EXPECT_EQ(client.callCommand(words({"get", peer.name("root/a"), "count"}), answer), 0);
  // The reply is text around the value, so the test looks for the digit 7 in it; indexOf gives -1
  // when it is absent.
  EXPECT_NE(answer.indexOf("7"), -1) << answer.get();

  // Created after the successful part, so it holds only what the failed connection logs.
  LogCapture log;
  SharedMemoryClient nowhere(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  EXPECT_EQ(nowhere.connect(closedPort()), STATUS_FAILURE);
  EXPECT_FALSE(nowhere.isConnected());
  // The message after << is evaluated only when the expectation fails, that is when there is at
  // least one text, so front() is not called on an empty list.
  EXPECT_TRUE(log.texts().empty()) << log.texts().front();
  int ignored = 0;
  EXPECT_EQ(nowhere.getSupportedProtocol(closedPort(), ignored, ignored), STATUS_FAILURE);
}

// Both refusals give STATUS_FAILURE to the caller; only the developer log line tells a wrong
// protocol from any other refusal. The log switch is global, so its old value is kept and put back
// at the end.
TEST_F(ShmClient, ARefusedProtocolFailsWithTheDebugLineAndOtherRefusalsWithout) {
  const bool developer = Log::isDeveloperLogEnabled();
  Log::setDeveloperLogEnabled(true);
  RawServer raw;
  const char* const line = "Shared memory server doesn't recognize your protocol version !";
  {
    // The refusal must be in place before connect, because the server answers with it during the
    // handshake.
    raw.memory->refusal = "InvalidProtocol";
    LogCapture log;
    SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
    EXPECT_EQ(client.connect(raw.port()), STATUS_FAILURE);
    EXPECT_EQ(raw.memory->versionAsked, 1);
    EXPECT_EQ(log.count(line), 1u);
    EXPECT_FALSE(client.isConnected());
  }
  {
    // A new LogCapture and a new client for the second refusal, so that the line logged by the
    // first one cannot be counted here.
    raw.memory->refusal = "Busy";
    LogCapture log;
    SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
    EXPECT_EQ(client.connect(raw.port()), STATUS_FAILURE);
    EXPECT_EQ(log.count(line), 0u);
  }
  Log::setDeveloperLogEnabled(developer);
}

TEST_F(ShmClient, RequestsGoOutAsTheirBytesAndWhatTheFormatCannotCarryIsRefusedUnwritten) {
  RawServer raw;
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);

  std::vector<std::string> many(255, "x");
  // The expected bytes for the largest count: two header bytes, then 255 times a length of 1 and
  // an 'x', which makes 2 + 255 * 3 = 767 bytes.
  std::string manyBytes = bytesOf({1, 255});
  for (int i = 0; i < 255; ++i) manyBytes += bytesOf({1, 0, 'x'});
  const std::string longest(65535, 'a');

  // A request is a flag byte, a count byte, then for each string a two-byte length, low byte
  // first, and its characters. The flag is 0 when a reply is wanted and 1 when not, so {"get",
  // "x"} with reply goes out as 0, 2, 3, 0, g, e, t, 1, 0, x.
  struct Case {
    const char* what;
    std::function<Status()> send;
    std::string bytes;
  } cases[] = {
      {"empty list", [&] { return client.callCommand(List<String>()); }, bytesOf({1, 0})},
      {"empty string", [&] { return client.callCommand(words({""})); }, bytesOf({1, 1, 0, 0})},
      {"two strings with reply flag",
       [&] { return client.sendCommand(words({"get", "x"}), PacketFlags::CALL_COMMAND); },
       bytesOf({0, 2, 3, 0, 'g', 'e', 't', 1, 0, 'x'})},
      {"push switch", [&] { return client.openPushMode(); }, bytesOf({0x80, 0})},
      {"end of push",
       [&] {
         // closePushMode gives no status to pass on, so the lambda supplies one to fit the table.
         client.closePushMode();
         return STATUS_SUCCESS;
       },
       bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
      {"255 strings", [&] { return client.callCommand(words(many)); }, manyBytes},
      {"a string of 65535 bytes", [&] { return client.callCommand(words({longest})); },
       bytesOf({1, 1, 0xFF, 0xFF}) + longest},
  };
  // All cases share one connection, and each reads exactly as many bytes as it expects. A byte too
  // many from one command would therefore show up at the start of the next case, or in the quiet
  // check after the loop.
  for (const Case& c : cases) {
    EXPECT_EQ(c.send(), STATUS_SUCCESS) << c.what;
    EXPECT_EQ(raw.readBytes(c.bytes.size()), c.bytes) << c.what;
  }

  // Nothing of a refused command reaches the ring: its count or length would not fit its field.
  std::vector<std::string> tooMany(256, "x");
  // One more than a two-byte length can hold, as 256 strings are one more than the count byte can
  // hold; the table above covers 65535 and 255, the last values that fit.
  const std::string tooLong(65536, 'a');
  Completions completions;
  EXPECT_EQ(client.callCommand(words(tooMany)), STATUS_FAILURE);
  String output;
  // The first string is valid and the second is not. All lengths have to be checked before the
  // first byte is written, or the header and "ok" would already be in the ring.
  EXPECT_EQ(client.callCommand(words({"ok", tooLong}), output), STATUS_FAILURE);
  EXPECT_EQ(client.callCommandAsync(words(tooMany), completions.callback()), STATUS_FAILURE);
  EXPECT_EQ(client.callCommandAsync(words({tooLong}), output, completions.callback()), STATUS_FAILURE);
  EXPECT_TRUE(raw.quiet(300));
  // The channel is still in step.
  EXPECT_EQ(client.callCommand(words({"after"})), STATUS_SUCCESS);
  // Nine bytes: flag, count, two for the length 5, and five letters. Any remainder of a refused
  // command would come before them.
  EXPECT_EQ(raw.readBytes(9), bytesOf({1, 1, 5, 0, 'a', 'f', 't', 'e', 'r'}));
  // A refused asynchronous command reports only through its return value; its callback does not
  // run.
  EXPECT_EQ(completions.count(), 0u);
}

TEST_F(ShmClient, ACallWithReplyAnswersTheStatusByteAndTheText) {
  RawServer raw;
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);
  // The status byte and the text are independent: status 255 still delivers its text, and status 0
  // may come with an empty one. The four cases run over one connection, so each reply must be
  // consumed whole before the next request.
  struct Case {
    uint8_t status;
    std::string text;
  } cases[] = {{0, "done"}, {255, "failed here"}, {0, ""}, {0, std::string(20000, 'z')}};
  for (const Case& c : cases) {
    // The call blocks until its reply arrives, so the server side needs its own thread. It replies
    // only to the expected request, whose first element "0" is the flag byte for a wanted reply.
    std::thread server([&] {
      const std::vector<std::string> request = raw.readRequest();
      if (request == std::vector<std::string>{"0", "ask"}) raw.reply(c.status, c.text);
    });
    // Starts with old content so that the empty reply has to replace it, not merely leave it
    // alone.
    String output("stale");
    EXPECT_EQ(client.callCommand(words({"ask"}), output), c.status);
    EXPECT_EQ(std::string(output.get(), static_cast<size_t>(output.getCount())), c.text);
    server.join();
  }
}

TEST_F(ShmClient, AsynchronousCommandsCallBackWithTheirOutcomeAndAreRefusedWhenNotConnected) {
  RawServer raw;
  Completions completions;
  // Not yet connected: each kind of call is refused through its status. That no callback ran for
  // them is shown further down, where exactly three completions are found. Disconnecting this
  // client must also work.
  SharedMemoryClient idle(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  String output;
  EXPECT_EQ(idle.callCommandAsync(words({"x"}), completions.callback()), STATUS_FAILURE);
  EXPECT_EQ(idle.callCommandAsync(words({"x"}), output, completions.callback()), STATUS_FAILURE);
  EXPECT_EQ(idle.callCommand(words({"x"}), output), STATUS_FAILURE);
  idle.disconnect();

  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);
  ASSERT_EQ(client.callCommandAsync(words({"tell"}), completions.callback()), STATUS_SUCCESS);
  EXPECT_EQ(raw.readRequest(), (std::vector<std::string>{"1", "tell"}));
  // No reply is written for "tell": a command without output completes once it is sent. Waiting
  // here also fixes its place as the first entry in completions.
  ASSERT_TRUE(completions.waitFor(1));

  String first;
  String second;
  // Both are queued before the first is answered. The server reads and replies in turn, so each
  // output must get the reply to its own request, "first" and then "refused".
  ASSERT_EQ(client.callCommandAsync(words({"one"}), first, completions.callback()), STATUS_SUCCESS);
  ASSERT_EQ(client.callCommandAsync(words({"two"}), second, completions.callback()), STATUS_SUCCESS);
  EXPECT_EQ(raw.readRequest(), (std::vector<std::string>{"0", "one"}));
  raw.reply(0, "first");
  EXPECT_EQ(raw.readRequest(), (std::vector<std::string>{"0", "two"}));
  raw.reply(255, "refused");
  ASSERT_TRUE(completions.waitFor(3));
  EXPECT_EQ(completions.statuses, (std::vector<Status>{STATUS_SUCCESS, STATUS_SUCCESS, STATUS_FAILURE}));
  EXPECT_EQ(completions.outputs, (std::vector<std::string>{"<none>", "first", "refused"}));

  client.disconnect();
  EXPECT_EQ(client.callCommandAsync(words({"late"}), completions.callback()), STATUS_FAILURE);
  EXPECT_EQ(client.callCommand(words({"late"})), STATUS_FAILURE);
}

TEST_F(ShmClient, AReplyLengthOutOfRangeClosesTheChannelForGood) {
  // The two values just outside the accepted range, one below zero and one above the maximum. Each
  // needs its own server and client, since the channel does not recover.
  for (const int32_t length : {-1, SharedMemoryClient::MAX_REPLY_LENGTH + 1}) {
    RawServer raw;
    SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
    ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);
    std::thread server([&] {
      if (raw.readRequest().empty()) return;
      // Builds the reply by hand: status byte 0, four bytes of length in this machine's order,
      // then some text. With a valid status byte, only the length can be the cause of the failure.
      std::string bytes(1, '\0');
      bytes.append(reinterpret_cast<const char*>(&length), 4);
      raw.replyBytes(bytes + "tail");
    });
    String output;
    EXPECT_EQ(client.callCommand(words({"ask"}), output), STATUS_FAILURE) << length;
    server.join();
    EXPECT_FALSE(client.isUsable());
    EXPECT_EQ(client.callCommand(words({"ask"}), output), STATUS_FAILURE);
    EXPECT_EQ(client.callCommand(words({"tell"})), STATUS_FAILURE);
    // The other side sees its request ring closed.
    const long long start = MonotonicDeadline::nowNs();
    // The close is made by the client and seen through the shared memory, so the test allows up to
    // 5 s before it checks.
    while (raw.memory->requests.isOpen() && millisecondsSince(start) < 5000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(raw.memory->requests.isOpen());
  }
}

TEST_F(ShmClient, AReplyThatDoesNotComeInTimeClosesTheChannel) {
  RawServer raw;
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(raw.port()), STATUS_SUCCESS);
  client.setCommandTimeOut(300);
  LogCapture log;
  std::vector<std::string> request;
  // Reads the request but does not answer, which leaves the client to its time-out. The thread
  // writes request, so it is joined before the test looks at it.
  std::thread server([&] { request = raw.readRequest(); });
  String output;
  const long long start = MonotonicDeadline::nowNs();
  EXPECT_EQ(client.callCommand(words({"ask"}), output), STATUS_FAILURE);
  const long long waited = millisecondsSince(start);
  server.join();
  EXPECT_EQ(request, (std::vector<std::string>{"0", "ask"}));
  // The lower bound shows that the call waited its full 300 ms; the upper one is wide to allow for
  // a slow machine.
  EXPECT_GE(waited, 300);
  EXPECT_LT(waited, 10000);
  EXPECT_TRUE(log.contains("no reply came within the command time-out"));
  // A late reply finds the channel closed: no later request can take it for its own.
  raw.reply(0, "late");
  EXPECT_EQ(client.callCommand(words({"next"}), output), STATUS_FAILURE);
  EXPECT_EQ(client.callCommand(words({"next"})), STATUS_FAILURE);
}

TEST_F(ShmClient, AServerKilledDuringACallEndsItAtOnceAndAnAsynchronousOneWithoutCallback) {
  ShmPeer peer;
  ASSERT_NE(peer.port(), 0);
  SharedMemoryClient client(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(client.connect(peer.port()), STATUS_SUCCESS);
  Completions completions;
  String asyncOutput;
  // The async command runs first and holds the processor; the sync one waits for its turn.
  ASSERT_EQ(client.callCommandAsync(words({"run", peer.name("root/stall"), "hold", "20000", "__output__"}), asyncOutput,
                                    completions.callback()),
            STATUS_SUCCESS);
  // Gives the command time to reach the peer, so that the kill hits a call in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long killedAt = MonotonicDeadline::nowNs();
  peer.kill();
  // Here the time-out is the expected result: no callback may come within 1.5 s of the kill. That
  // wait is part of the 3000 ms allowed below, which leaves about half of it for the synchronous
  // call.
  ASSERT_TRUE(completions.waitFor(1, 1500) == false);
  String output;
  EXPECT_EQ(client.callCommand(words({"get", peer.name("root/a"), "count"}), output), STATUS_FAILURE);
  EXPECT_LT(millisecondsSince(killedAt), 3000);

  // A sync caller that waits for its reply when the server goes.
  ShmPeer second;
  ASSERT_NE(second.port(), 0);
  SharedMemoryClient waiting(nullptr, SharedMemoryClient::CURRENT_PROTOCOL);
  ASSERT_EQ(waiting.connect(second.port()), STATUS_SUCCESS);
  // The time is taken in the caller's thread right after the call returns, so the start and join
  // of threads do not add to it. The difference is in nanoseconds and is divided by 1000000 for
  // milliseconds.
  std::atomic<long long> returnedAt{0};
  Status status = 0;
  std::thread caller([&] {
    String reply;
    status = waiting.callCommand(words({"run", second.name("root/stall"), "hold", "20000", "__output__"}), reply);
    returnedAt = MonotonicDeadline::nowNs();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long long lostAt = MonotonicDeadline::nowNs();
  second.kill();
  caller.join();
  EXPECT_EQ(status, STATUS_FAILURE);
  const long long afterLoss = (returnedAt.load() - lostAt) / 1000000LL;
  std::printf("sync call returned %lld ms after the kill\n", afterLoss);
  EXPECT_LT(afterLoss, 1000);
  // Checked again at the very end, so a late callback of the first peer's command would be found
  // too.
  EXPECT_EQ(completions.count(), 0u);
}

}  // namespace
