// The HTTP client's queue of commands and the exchanges around it: commands run on the client's
// processing thread, called back and deleted there; a body read from a stream goes again whole on
// a retry; a reopening that fails ends the processing thread; queued commands and exchanges from
// many threads never share the connection. Against the embedded server, a raw loopback peer that
// takes one connection only, and cpp-httplib's server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef VORN_TEST_CPP_HTTPLIB
#include <httplib.h>
#endif

#include "framework/objects/Objects.h"
#include "network/http/HttpClient.h"
#include "network/http/HttpServer.h"
#include "platform/base/Log.h"
#include "platform/base/Socket.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Routes of the test server under "/seen/": each answers its word followed by the request body
// (200); "missing" answers 404, "slow" after 800 ms, a word that begins with "stall-once" after
// 2000 ms the first time only. Every request is kept with its body.
class Routes {
 public:
  static Status route(void* context, const HttpRequestParts& request, Writer* writer) {
    auto* self = static_cast<Routes*>(context);
    if (request.type != "seen") return HttpServer::NOT_ROUTED;
    const std::string word = request.rest.get();
    auto stall = word == "slow" ? 800ms : 0ms;
    {
      std::lock_guard<std::mutex> hold(self->mMutex);
      std::vector<std::string>& bodies = self->mBodies[std::string(request.method.get()) + " " + word];
      if (word.rfind("stall-once", 0) == 0 && bodies.empty()) stall = 2000ms;
      bodies.emplace_back(request.body.get());
    }
    std::this_thread::sleep_for(stall);
    const std::string body = word + request.body.get();
    const std::string status = word == "missing" ? "404 Not Found" : "200 OK";
    const std::string answer =
        "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(writer->writeItems(answer.data(), static_cast<int>(answer.size())), STATUS_SUCCESS);
    return STATUS_SUCCESS;
  }
  std::vector<std::string> bodies(const std::string& key) {
    std::lock_guard<std::mutex> hold(mMutex);
    return mBodies[key];
  }
  size_t count(const std::string& key) { return bodies(key).size(); }

 private:
  std::mutex mMutex;
  std::map<std::string, std::vector<std::string>> mBodies;
};

// What the callbacks of queued commands saw, and where the commands were deleted.
class Recorder {
 public:
  struct Call {
    std::string url;
    Status status;
    int code;
    bool hasOutput;
    std::string output;
    bool onProcessingThread;
  };

  explicit Recorder(HttpClient& client) : mClient(client) {}

  void done(const HttpClient::Command* command) {
    const auto* queued = static_cast<const HttpClient::AsyncCommand*>(command);
    Call call{queued->getUrl().get(), command->getStatus(), command->getResultCode(), command->getOutput() != nullptr,
              command->getOutput() != nullptr ? command->getOutput()->get() : "", onProcessingThread()};
    std::lock_guard<std::mutex> hold(mMutex);
    mCalls.push_back(call);
    mChanged.notify_all();
  }
  void deleted(bool onProcessing) {
    std::lock_guard<std::mutex> hold(mMutex);
    ++mDeleted;
    if (onProcessing) ++mDeletedOnProcessing;
    mChanged.notify_all();
  }
  bool onProcessingThread() const {
    HttpClient::CommandsProcessor* processor = mClient.getProcessor();
    return processor != nullptr && Thread::getCurrentThread() == &processor->getProcessor();
  }
  // Waits (at most 20 s) until count commands were deleted; the calls seen by then.
  std::vector<Call> afterDeleted(int count) {
    std::unique_lock<std::mutex> hold(mMutex);
    mChanged.wait_for(hold, 20s, [&] { return mDeleted >= count; });
    return mCalls;
  }
  int deletedOnProcessing() {
    std::lock_guard<std::mutex> hold(mMutex);
    return mDeletedOnProcessing;
  }
  HttpClient::CommandCompletedCallback callback() { return HttpClient::CommandCompletedCallback(this, &Recorder::done); }

 private:
  HttpClient& mClient;
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<Call> mCalls;
  int mDeleted = 0;
  int mDeletedOnProcessing = 0;
};

// A queued command that tells the recorder where it is deleted.
class Tracked : public HttpClient::AsyncCommandString {
 public:
  Tracked(Recorder& recorder, HttpClient& client, const char* command, const char* url, const char* content,
          HttpClient::OutputBuffer::Type output)
      : AsyncCommandString(&client, String(command), String(url), String(content),
                           output == HttpClient::OutputBuffer::RETREIVE, recorder.callback()),
        mRecorder(recorder) {}
  ~Tracked() override { mRecorder.deleted(mRecorder.onProcessingThread()); }

 private:
  Recorder& mRecorder;
};

class ClientTest : public ::testing::Test {
 protected:
  void start() {
    server = new HttpServer(1, 2);
    server->setRouteSeam(&Routes::route, &routes);
    ASSERT_EQ(server->initialize(0), STATUS_SUCCESS);
    ASSERT_EQ(server->acceptClients(&root, nullptr, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(client.connect(String("127.0.0.1"), server->getPort()), STATUS_SUCCESS);
  }
  ~ClientTest() override {
    client.disconnect();
    if (server) server->shutdown();
  }
  Status queue(const char* command, const char* url, const char* content = "",
               HttpClient::OutputBuffer::Type output = HttpClient::OutputBuffer::RETREIVE) {
    return client.queueCommand(std::make_unique<Tracked>(recorder, client, command, url, content, output));
  }

  Objects root{String("root")};
  Routes routes;
  Vorn::SharedPtr<HttpServer> server;
  HttpClient client{HttpProtocol::V2};
  Recorder recorder{client};
};

// ---- a body read from a stream ----

// A body that can be read once only, as from a socket.
class OneWay : public StreamProvider {
 public:
  explicit OneWay(const char* text) : mText(text) {}
  int read(void* buffer, int size) override {
    const int n = std::min(size, static_cast<int>(mText.size() - mPosition));
    std::memcpy(buffer, mText.data() + mPosition, static_cast<size_t>(n));
    mPosition += static_cast<size_t>(n);
    return n;
  }
  int write(const void*, int) override { return -1; }

 private:
  std::string mText;
  size_t mPosition = 0;
};

TEST_F(ClientTest, ARetriedBodyIsSentAgainWholeFromWhereItBegan) {
  start();
  client.setCommandTimeOut(1000);  // the first answer of each stall-once word comes too late
  VornTest::TempDir directory;
  const std::string path = directory.file("body.txt");
  {
    FileStream file;
    ASSERT_EQ(file.open(Path(path.c_str()), FileStream::WRITE), STATUS_SUCCESS);
    ASSERT_EQ(file.write("xx-file", 7), 7);
  }
  const String text("string");
  StringStream string(&text);
  MemoryStream memory("memory", 6);
  FileStream file;
  ASSERT_EQ(file.open(Path(path.c_str()), FileStream::READ), STATUS_SUCCESS);
  char skipped[3];
  ASSERT_EQ(file.read(skipped, 3), 3);  // the body begins after what the caller read already
  struct Case {
    const char* word;
    StreamProvider* stream;
    int size;
    const char* body;
  };
  const Case cases[] = {{"stall-once-string", &string, 6, "string"},
                        {"stall-once-memory", &memory, 6, "memory"},
                        {"stall-once-file", &file, 4, "file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    String output;
    EXPECT_EQ(client.sendCommand(String("PUT"), String((std::string("/seen/") + c.word).c_str()), c.stream, c.size,
                                 output),
              STATUS_SUCCESS);
    EXPECT_EQ(std::string(output.get()), std::string(c.word) + c.body);
    // Sent again whole (a third time too if a loaded machine let the second answer time out).
    const std::vector<std::string> bodies = routes.bodies(std::string("PUT ") + c.word);
    EXPECT_GE(bodies.size(), 2u);
    for (const std::string& body : bodies) EXPECT_EQ(body, c.body);
  }
  // A body that cannot be read again is not sent again.
  OneWay once("once");
  String output;
  EXPECT_EQ(client.sendCommand(String("PUT"), String("/seen/stall-once-oneway"), &once, 4, output), STATUS_FAILURE);
  EXPECT_EQ(routes.bodies("PUT stall-once-oneway"), (std::vector<std::string>{"once"}));
}

// ---- queued commands ----

TEST_F(ClientTest, QueuedCommandsAreCalledBackAndDeletedOnTheProcessingThread) {
  start();
  ASSERT_EQ(queue("PUT", "/seen/kept", "+body"), STATUS_SUCCESS);
  ASSERT_EQ(queue("PUT", "/seen/skipped", "+body", HttpClient::OutputBuffer::SKIP), STATUS_SUCCESS);
  ASSERT_EQ(queue("GET", "/seen/missing"), STATUS_SUCCESS);
  const std::vector<Recorder::Call> calls = recorder.afterDeleted(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].url, "/seen/kept");
  EXPECT_EQ(calls[0].status, STATUS_SUCCESS);
  EXPECT_EQ(calls[0].code, 200);
  EXPECT_EQ(calls[0].output, "kept+body");
  EXPECT_FALSE(calls[1].hasOutput);  // the body was read past, so the next answer is its own
  EXPECT_EQ(calls[1].status, STATUS_SUCCESS);
  EXPECT_EQ(calls[2].status, STATUS_FAILURE);
  EXPECT_EQ(calls[2].code, 404);
  EXPECT_EQ(calls[2].output, "missing");
  for (const Recorder::Call& call : calls) EXPECT_TRUE(call.onProcessingThread) << call.url;
  EXPECT_EQ(recorder.deletedOnProcessing(), 3);
  // The connection is still in step for the caller's own exchanges.
  String output;
  EXPECT_EQ(client.sendCommand(String("GET"), String("/seen/after"), output), STATUS_SUCCESS);
  EXPECT_EQ(std::string(output.get()), "after");
}

TEST_F(ClientTest, AQueuedCommandIsTriedTwiceAndItsBrokenAnswerGivesCodeZero) {
  start();
  client.setCommandTimeOut(300);
  ASSERT_EQ(queue("GET", "/seen/slow"), STATUS_SUCCESS);
  ASSERT_EQ(queue("PATCH", "/seen/stall-once-patch"), STATUS_SUCCESS);  // never sent twice
  const std::vector<Recorder::Call> calls = recorder.afterDeleted(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].status, STATUS_FAILURE);
  EXPECT_EQ(calls[0].code, 0);
  EXPECT_EQ(routes.count("GET slow"), 2u);
  EXPECT_EQ(calls[1].status, STATUS_FAILURE);
  EXPECT_EQ(routes.count("PATCH stall-once-patch"), 1u);
}

TEST_F(ClientTest, CommandsForAClientThatIsNotConnectedAreDroppedWithoutCallback) {
  EXPECT_EQ(queue("GET", "/seen/never"), STATUS_FAILURE);  // never connected
  start();
  client.disconnect();
  EXPECT_EQ(queue("GET", "/seen/never"), STATUS_FAILURE);
  EXPECT_TRUE(recorder.afterDeleted(2).empty());
  EXPECT_EQ(recorder.deletedOnProcessing(), 0);  // deleted at once, on the caller's thread
  EXPECT_EQ(routes.count("GET never"), 0u);
  // Connected again: a new processing thread runs them.
  ASSERT_EQ(client.connect(String("127.0.0.1"), server->getPort()), STATUS_SUCCESS);
  ASSERT_EQ(queue("GET", "/seen/again"), STATUS_SUCCESS);
  const std::vector<Recorder::Call> calls = recorder.afterDeleted(3);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].output, "again");
}

// ---- connections that cannot be reopened ----

// A raw loopback peer that takes one connection and then listens no more, so reopening fails.
// It answers the requests of that connection with its scripted answers, one per request head,
// and is silent after them.
class OneShotPeer {
 public:
  explicit OneShotPeer(std::vector<std::string> answers) : mAnswers(std::move(answers)) {
    const bool listening = mServer.initializeLoopback(0) == STATUS_SUCCESS && mServer.start(4) == STATUS_SUCCESS;
    mPort = mServer.getPort();
    mThread = std::thread([this, listening] { serve(listening); });
  }
  ~OneShotPeer() {
    mStop = true;
    closeListener();  // ends a serve() still waiting
    mThread.join();
  }
  int port() const { return mPort; }
  int requests() const { return mRequests; }

 private:
  void serve(bool listening) {
    Socket socket;
    const bool accepted = listening && mServer.serve(socket, 20000) == STATUS_SUCCESS;
    closeListener();
    if (!accepted) return;
    std::string received;
    size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!mStop && std::chrono::steady_clock::now() < deadline) {
      bool ready = false;
      EXPECT_EQ(socket.waitForData(ready, 50), STATUS_SUCCESS);
      if (!ready) continue;
      char buffer[4096];
      const int n = socket.read(buffer, sizeof buffer);
      if (n <= 0) return;
      received.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = received.find("\r\n\r\n")) != std::string::npos;) {
        received.erase(0, end + 4);
        ++mRequests;
        if (next < mAnswers.size()) socket.write(mAnswers[next].data(), static_cast<int>(mAnswers[next].size()));
        ++next;
      }
    }
  }

  void closeListener() {
    std::lock_guard<std::mutex> hold(mCloseMutex);
    if (!mListenerClosed) mServer.close();
    mListenerClosed = true;
  }

  Server mServer;
  std::mutex mCloseMutex;
  bool mListenerClosed = false;
  int mPort = 0;
  std::vector<std::string> mAnswers;
  std::thread mThread;
  std::atomic<bool> mStop{false};
  std::atomic<int> mRequests{0};
};

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(ClientReopening, AnExchangeWhoseReopeningFailsEndsTheProcessingThread) {
  OneShotPeer peer({kOk});  // the probe's answer, then silence
  HttpClient client(HttpProtocol::V2);
  ASSERT_EQ(client.connect(String("127.0.0.1"), peer.port()), STATUS_SUCCESS);
  ASSERT_TRUE(client.getProcessor()->getProcessor().isReady());
  client.setCommandTimeOut(300);
  HttpClient::SyncCommand cmd(&client);
  String output;
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  EXPECT_EQ(client.sendSyncCommand(cmd, String("GET"), String("/x"), nullptr, 0, output), STATUS_FAILURE);
  Log::setDeveloperLogEnabled(false);
  EXPECT_TRUE(cmd.isDone());
  EXPECT_TRUE(log.contains("Failed to reconnect :("));
  EXPECT_FALSE(client.isConnected());
  EXPECT_TRUE(client.getProcessor()->getProcessor().isClosed());
  Recorder recorder(client);
  EXPECT_EQ(client.queueCommand(std::make_unique<Tracked>(recorder, client, "GET", "/y", "", HttpClient::OutputBuffer::SKIP)),
            STATUS_FAILURE);
  EXPECT_EQ(peer.requests(), 2);
}

TEST(ClientReopening, QueuedCommandsBehindAFailedReopeningAreDroppedWithoutCallback) {
  OneShotPeer peer({kOk});
  HttpClient client(HttpProtocol::V2);
  Recorder recorder(client);
  ASSERT_EQ(client.connect(String("127.0.0.1"), peer.port()), STATUS_SUCCESS);
  client.setCommandTimeOut(300);
  ASSERT_EQ(client.queueCommand(std::make_unique<Tracked>(recorder, client, "GET", "/silent", "",
                                                          HttpClient::OutputBuffer::RETREIVE)),
            STATUS_SUCCESS);
  ASSERT_EQ(client.queueCommand(std::make_unique<Tracked>(recorder, client, "GET", "/behind", "",
                                                          HttpClient::OutputBuffer::RETREIVE)),
            STATUS_SUCCESS);
  EXPECT_TRUE(recorder.afterDeleted(2).empty());
  EXPECT_EQ(recorder.deletedOnProcessing(), 2);
  EXPECT_FALSE(client.isConnected());
  EXPECT_EQ(peer.requests(), 2);  // the probe and the silent one
}

TEST(ClientReopening, AnExchangeFromACallbackWhoseReopeningFailsStopsTheThreadWithoutWaitingForItself) {
  OneShotPeer peer({kOk, kOk});  // the probe and the queued command are answered, then silence
  HttpClient client(HttpProtocol::V2);
  ASSERT_EQ(client.connect(String("127.0.0.1"), peer.port()), STATUS_SUCCESS);
  client.setCommandTimeOut(1000);
  struct FromCallback {
    HttpClient* client;
    std::atomic<int> status{1};
    void done(const HttpClient::Command*) {
      String output;
      status = client->sendCommand(String("GET"), String("/nested"), output);
    }
  } nested{&client};
  ASSERT_EQ(client.queueCommand(std::make_unique<HttpClient::AsyncCommand>(
                &client, String("GET"), String("/first"), nullptr, 0, false,
                HttpClient::CommandCompletedCallback(&nested, &FromCallback::done))),
            STATUS_SUCCESS);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!client.getProcessor()->getProcessor().isClosed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(client.getProcessor()->getProcessor().isClosed());
  EXPECT_EQ(nested.status.load(), STATUS_FAILURE);
  client.disconnect();  // joins the ended thread
}

TEST(ClientProtocol, AnAnswer426FailsAndMarksTheClientWithoutNegotiatingAgain) {
  OneShotPeer peer({kOk, "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n"});
  HttpClient client(HttpProtocol::V2);
  ASSERT_EQ(client.connect(String("127.0.0.1"), peer.port()), STATUS_SUCCESS);
  String output;
  EXPECT_EQ(client.sendCommand(String("GET"), String("/x"), output), STATUS_FAILURE);
  EXPECT_TRUE(client.isConnectedWithWrongProtocol());
  EXPECT_EQ(client.getProtocolVersion(), HttpProtocol::V2);
  EXPECT_TRUE(client.isConnected());
  EXPECT_EQ(peer.requests(), 2);  // no "/protocol" asked
}

// ---- many threads on one client ----

TEST_F(ClientTest, QueuedCommandsAndExchangesFromManyThreadsEachGetTheirOwnAnswer) {
  start();
  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string word = "q" + std::to_string(t) + "_" + std::to_string(i);
        if (queue("PUT", ("/seen/" + word).c_str(), "!") != STATUS_SUCCESS) ++wrong;
        const std::string own = "s" + std::to_string(t) + "_" + std::to_string(i);
        String output;
        if (client.sendCommand(String("GET"), String(("/seen/" + own).c_str()), output) != STATUS_SUCCESS ||
            own != output.get()) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<Recorder::Call> calls = recorder.afterDeleted(kThreads * kEach);
  EXPECT_EQ(wrong.load(), 0);
  ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kEach));
  for (const Recorder::Call& call : calls) {
    EXPECT_EQ(call.status, STATUS_SUCCESS) << call.url;
    EXPECT_EQ("/seen/" + call.output, call.url + "!");
  }
}

#ifdef VORN_TEST_CPP_HTTPLIB
// ---- another server ----

TEST(ClientAndAnotherServer, RequestsAndAnswersAreUnderstoodBothWays) {
  httplib::Server other;
  other.Put("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("got:" + request.body, "text/plain");
  });
  other.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
    response.status = 404;
    response.set_content("nothing here", "text/plain");
  });
  const int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { other.listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!other.is_running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  {
    HttpClient client(HttpProtocol::V2);
    // Its probe is answered 404: not a refusal of the version.
    ASSERT_EQ(client.connectWithResult(String("127.0.0.1"), port), HttpClient::ConnectionResult::CONNECTED);
    // More requests than it serves on one connection: the connection it closes is reopened.
    for (int i = 0; i < 8; ++i) {
      String output;
      const std::string body = "body " + std::to_string(i);
      EXPECT_EQ(client.sendCommand(String("PUT"), String("/echo"), String(body.c_str()), output), STATUS_SUCCESS);
      EXPECT_EQ(std::string(output.get()), "got:" + body);
    }
    String output;
    EXPECT_EQ(client.sendCommand(String("GET"), String("/missing"), output), STATUS_FAILURE);
    EXPECT_EQ(std::string(output.get()), "nothing here");
    Recorder recorder(client);
    ASSERT_EQ(client.queueCommand(std::make_unique<Tracked>(recorder, client, "PUT", "/echo", "queued",
                                                            HttpClient::OutputBuffer::RETREIVE)),
              STATUS_SUCCESS);
    const std::vector<Recorder::Call> calls = recorder.afterDeleted(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].output, "got:queued");
  }
  other.stop();
  serving.join();
}
#endif

}  // namespace
