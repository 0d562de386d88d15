// The wire layer of the HTTP client against the embedded server and a scripted peer, and the
// notification centre: its listeners, the broadcast as loopback listeners receive it, and the
// dirty notice of an object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <cstring>
#include <string>
#include <thread>

#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/Descriptor.h"
#include "network/http/HttpClient.h"
#include "network/http/HttpClientCommunication.h"
#include "network/http/HttpServer.h"
#include "network/http/NotificationCenter.h"
#include "platform/base/Log.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// A loopback peer that accepts one connection, answers with a scripted text (if any) and keeps
// what it received until the client closed.
class Peer {
 public:
  explicit Peer(std::string answer = "") : mAnswer(std::move(answer)) {
    mListening = mServer.initializeLoopback(0) == STATUS_SUCCESS && mServer.start(4) == STATUS_SUCCESS;
    mThread = std::thread([this] { serve(); });
  }
  ~Peer() {
    mServer.close();
    mThread.join();
  }
  int port() const { return mServer.getPort(); }
  // What came before the client closed (waits at most the time given).
  std::string received(std::chrono::milliseconds timeout = 10000ms) {
    std::unique_lock<std::mutex> hold(mMutex);
    mDone.wait_for(hold, timeout, [this] { return mClosed; });
    return mReceived;
  }
  bool accepted() {
    std::lock_guard<std::mutex> hold(mMutex);
    return mAccepted;
  }

 private:
  void serve() {
    Socket socket;
    if (!mListening || mServer.serve(socket, 20000) != STATUS_SUCCESS) return;
    {
      std::lock_guard<std::mutex> hold(mMutex);
      mAccepted = true;
    }
    if (!mAnswer.empty()) socket.write(mAnswer.data(), static_cast<int>(mAnswer.size()));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string got;
    while (std::chrono::steady_clock::now() < deadline) {
      bool ready = false;
      EXPECT_EQ(socket.waitForData(ready, 200), STATUS_SUCCESS);
      if (!ready) continue;
      char buffer[4096];
      const int n = socket.read(buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    std::lock_guard<std::mutex> hold(mMutex);
    mReceived = got;
    mClosed = true;
    mDone.notify_all();
  }

  Server mServer;
  bool mListening = false;
  std::string mAnswer;
  std::thread mThread;
  std::mutex mMutex;
  std::condition_variable mDone;
  std::string mReceived;
  bool mClosed = false;
  bool mAccepted = false;
};

class LoopbackTest : public ::testing::Test {
 protected:
  LoopbackTest() {
    List<String> loopback;
    loopback.pushBackItem(String("127.0.0.1"));
    NetworkInterfaceManager::edit()->setPublicIpList(loopback);
    ObjectPtrsManager::clearCallbacks();
  }
  ~LoopbackTest() override {
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }
};

// ---- the client's wire layer ----

std::string headOf(const char* method, const char* url, int length, HttpProtocol::Version version,
                   const HttpClientCommunication::Headers& headers = HttpClientCommunication::Headers()) {
  Peer peer;
  HttpClientCommunication client(version);
  if (client.connect(String("127.0.0.1"), peer.port()) != STATUS_SUCCESS) return "no connection";
  const Status status = client.sendCommand(String(method), String(url), length, headers);
  (void)client.disconnect();
  return (status == STATUS_SUCCESS ? "" : "refused:") + peer.received();
}

TEST_F(LoopbackTest, RequestHeadsAreWrittenAsTheServerReadsThem) {
  HttpClientCommunication::Headers headers;
  headers[String("Zeta")] = String("");
  headers[String("Alpha")] = String("1");
  struct Case {
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {headOf("GET", "/resources/root/my obj", 0, HttpProtocol::V2),
       "GET /resources/root/my%20obj HTTP/1.1\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\n\r\n"},
      {headOf("PUT", "/r", 12, HttpProtocol::V1),
       "PUT /r HTTP/1.1\r\nContent-Length: 12\r\nRequested-Format: json\r\nCorvane-Protocol: 1\r\n\r\n"},
      {headOf("GET", "/r", 0, HttpProtocol::UNKNOWN, headers),
       "GET /r HTTP/1.1\r\nRequested-Format: json\r\nAlpha: 1\r\nZeta: \r\n\r\n"},
      // A line end or NUL in the url would change the request: nothing is written.
      {headOf("GET", "/r\r\nX-Injected: 1", 0, HttpProtocol::V2), "refused:"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
  HttpClientCommunication::Headers bad;
  bad[String("X")] = String("a\nb");
  EXPECT_EQ(headOf("GET", "/r", 0, HttpProtocol::V2, bad), "refused:");
}

TEST_F(LoopbackTest, AnswersAreReadFromTheServerAndFromScriptedPeers) {
  Objects root(String("root"));
  Vorn::SharedPtr<HttpServer> server(new HttpServer(1, 2));
  ASSERT_EQ(server->initialize(0), STATUS_SUCCESS);
  ASSERT_EQ(server->acceptClients(&root, nullptr, nullptr), STATUS_SUCCESS);
  {
    // The range twice on one connection: the two bytes after the first body are skipped.
    HttpClientCommunication client(HttpProtocol::V2);
    ASSERT_EQ(client.connect(String("127.0.0.1"), server->getPort()), STATUS_SUCCESS);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(client.sendCommand(String("GET"), String("/protocol"), 0, {}), STATUS_SUCCESS);
      int code = 0;
      String content;
      ASSERT_EQ(client.getContent(code, content), STATUS_SUCCESS);
      EXPECT_EQ(code, 200);
      EXPECT_EQ(std::string(content.get()), "Supported protocol versions\nminimum:1\nmaximum:2");
    }
  }
  server->shutdown();

  struct Case {
    const char* what;
    std::string answer;
    Status status;
    int code;
    std::string content;
  };
  const Case cases[] = {
      {"not found, empty", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", STATUS_SUCCESS, 404, ""},
      {"body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", STATUS_SUCCESS, 200, "hello"},
      {"length spelled otherwise", "HTTP/1.1 200 OK\r\nContent-length: 5\r\n\r\nhello", STATUS_SUCCESS, 200, ""},
      {"no reason", "HTTP/1.1 100\r\n\r\n", STATUS_FAILURE, 100, ""},
      {"length too large", "HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n", STATUS_FAILURE, 200, ""},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhel", STATUS_FAILURE, 200, ""},
      {"silence", "", STATUS_FAILURE, -1, ""},
      // A head must reach its empty line, within its size and the response time-out.
      {"head cut short", "HTTP/1.1 200 OK\r\nX-Part: 1\r\n", STATUS_FAILURE, 200, ""},
      {"head too long", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(70000, 'a') + "\r\nContent-Length: 2\r\n\r\nok",
       STATUS_FAILURE, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer peer(c.answer);
    HttpClientCommunication client(HttpProtocol::V2);
    client.setResponseTimeOut(300);
    ASSERT_EQ(client.connect(String("127.0.0.1"), peer.port()), STATUS_SUCCESS);
    ASSERT_EQ(client.sendCommand(String("GET"), String("/x"), 0, {}), STATUS_SUCCESS);
    int code = 0;
    String content;
    EXPECT_EQ(client.getContent(code, content), c.status);
    EXPECT_EQ(code, c.code);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(std::string(content.get()), c.content);
    }
    // After a failed answer what the peer sends next could be taken for the next answer.
    EXPECT_EQ(client.isConnected(), c.status == STATUS_SUCCESS);
    (void)client.disconnect();
  }
  HttpClientCommunication unconnected(HttpProtocol::V2);
  EXPECT_EQ(unconnected.sendCommand(String("GET"), String("/x"), 0, {}), STATUS_FAILURE);
  EXPECT_EQ(unconnected.connect(String("127.0.0.1"), 0), STATUS_FAILURE);
}

TEST_F(LoopbackTest, AHeadTrickledForeverFailsWithinTheResponseTimeOut) {
  Server listener;
  ASSERT_EQ(listener.initializeLoopback(0), STATUS_SUCCESS);
  ASSERT_EQ(listener.start(4), STATUS_SUCCESS);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    Socket socket;
    if (listener.serve(socket, 20000) != STATUS_SUCCESS) return;
    const std::string status = "HTTP/1.1 200 OK\r\n";
    socket.write(status.data(), static_cast<int>(status.size()));
    // A header line every 50 ms for at most 10 s, then the socket closes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!stop && std::chrono::steady_clock::now() < deadline) {
      if (socket.write("X-More: 1\r\n", 11) != 11) return;
      std::this_thread::sleep_for(50ms);
    }
  });
  HttpClientCommunication client(HttpProtocol::V2);
  client.setResponseTimeOut(500);
  ASSERT_EQ(client.connect(String("127.0.0.1"), listener.getPort()), STATUS_SUCCESS);
  ASSERT_EQ(client.sendCommand(String("GET"), String("/x"), 0, {}), STATUS_SUCCESS);
  const auto began = std::chrono::steady_clock::now();
  int code = 0;
  String content;
  EXPECT_EQ(client.getContent(code, content), STATUS_FAILURE);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_FALSE(client.isConnected());  // the rest of that head is never read as an answer
  stop = true;
  (void)client.disconnect();
  peer.join();
  listener.close();
}

TEST_F(LoopbackTest, VersionLinesAndWordsAreRead) {
  struct Line {
    const char* text;
    Integer number;
  };
  const Line lines[] = {{"minimum:1", 1}, {"maximum:12", 12}, {"minimum:", -1}, {"minimum", -1},
                        {"a:b:3", -1},     {"minimum:x", -1},  {"maximum: 2", 2}};
  for (const Line& line : lines) EXPECT_EQ(getVersionNumber(String(line.text)), line.number) << line.text;

  Peer peer;
  HttpClientCommunication client(HttpProtocol::V2);
  String word;
  MemoryStream none("", 0);
  TextReader empty(&none);
  EXPECT_EQ(client.readWord(empty, word), STATUS_FAILURE);  // not connected
  ASSERT_EQ(client.connect(String("127.0.0.1"), peer.port()), STATUS_SUCCESS);
  struct Word {
    const char* text;
    Status status;
    const char* word;
  };
  const Word words[] = {{"\r\n  HTTP/1.1 200", STATUS_SUCCESS, "HTTP/1.1"}, {"200\r\n", STATUS_SUCCESS, "200"},
                        {"\r\n \n", STATUS_FAILURE, ""}, {"last", STATUS_SUCCESS, "last"}};
  for (const Word& w : words) {
    MemoryStream stream(w.text, static_cast<int>(std::strlen(w.text)));
    TextReader reader(&stream);
    word.clear();
    EXPECT_EQ(client.readWord(reader, word), w.status) << w.text;
    EXPECT_EQ(std::string(word.get()), w.word);
  }
}

TEST_F(LoopbackTest, TheClientVersionIsTwoUntilForcedForLaterConnections) {
  EXPECT_EQ(HttpProtocol::getClientVersion(), HttpProtocol::V2);
  HttpProtocol::forceClientVersion(HttpProtocol::V1);
  EXPECT_EQ(HttpProtocol::getClientVersion(), HttpProtocol::V1);
  HttpProtocol::forceClientVersion(HttpProtocol::V2);
  EXPECT_FALSE(HttpProtocol::getSkipProtocolCheck());
}

// ---- the client's connection ----

// Answers "/resources/root&name" with 200, as a root of objects would.
Status answerName(void*, const HttpRequestParts& request, Writer* writer) {
  if (request.type != "resources") return HttpServer::NOT_ROUTED;
  const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nroot";
  EXPECT_EQ(writer->writeItems(answer, static_cast<int>(sizeof answer - 1)), STATUS_SUCCESS);
  return STATUS_SUCCESS;
}

TEST_F(LoopbackTest, ConnectingSettlesTheVersionOrSaysWhyNot) {
  Objects root(String("root"));
  struct Range {
    int minimum, maximum;
    HttpClient::ConnectionResult::Type result;
    HttpProtocol::Version version;
  };
  const Range ranges[] = {
      {1, 2, HttpClient::ConnectionResult::CONNECTED, HttpProtocol::V2},
      {1, 1, HttpClient::ConnectionResult::CONNECTED, HttpProtocol::V1},  // the fallback
      {3, 4, HttpClient::ConnectionResult::WRONG_PROTOCOL_VERSION, HttpProtocol::V2},
  };
  for (const Range& range : ranges) {
    SCOPED_TRACE(range.maximum);
    Vorn::SharedPtr<HttpServer> server(new HttpServer(range.minimum, range.maximum));
    server->setRouteSeam(&answerName, nullptr);
    ASSERT_EQ(server->initialize(0), STATUS_SUCCESS);
    ASSERT_EQ(server->acceptClients(&root, nullptr, nullptr), STATUS_SUCCESS);
    HttpClient client(HttpProtocol::V2);
    Log::setDeveloperLogEnabled(true);
    VornTest::LogCapture log;
    EXPECT_EQ(client.connectWithResult(String("127.0.0.1"), server->getPort()), range.result);
    Log::setDeveloperLogEnabled(false);
    if (range.result == HttpClient::ConnectionResult::CONNECTED) {
      EXPECT_TRUE(client.isConnected());
      EXPECT_EQ(client.getProtocolVersion(), range.version);
      EXPECT_EQ(client.getPort(), server->getPort());
      // Again on a connected client: refused, the connection stays.
      EXPECT_EQ(client.connectWithResult(String("127.0.0.1"), server->getPort()),
                HttpClient::ConnectionResult::NO_HOST);
      EXPECT_TRUE(client.isConnected());
      // Reopened without negotiating: the version stays.
      EXPECT_EQ(client.reconnect(), STATUS_SUCCESS);
      EXPECT_EQ(client.getProtocolVersion(), range.version);
    } else {
      EXPECT_FALSE(client.isConnected());
      EXPECT_TRUE(log.contains("Supported version: 3 to 4"));
    }
    client.disconnect();
    server->shutdown();
  }
  struct Scripted {
    const char* what;
    std::string answers;
    HttpClient::ConnectionResult::Type result;
  };
  const Scripted scripted[] = {
      {"a range of two lines", "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\nb",
       HttpClient::ConnectionResult::WRONG_PROTOCOL_VERSION},
      {"a range from 0", "HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n"
                         "HTTP/1.1 200 OK\r\nContent-Length: 21\r\n\r\nx\nminimum:0\nmaximum:1",
       HttpClient::ConnectionResult::WRONG_PROTOCOL_VERSION},
      {"a probe answered 404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
       HttpClient::ConnectionResult::CONNECTED},
      {"silence", "", HttpClient::ConnectionResult::UNABLE_TO_COMMUNICATE},
  };
  for (const Scripted& c : scripted) {
    SCOPED_TRACE(c.what);
    Peer peer(c.answers);
    HttpClient client(HttpProtocol::V2);
    client.setCommandTimeOut(300);
    EXPECT_EQ(client.connectWithResult(String("127.0.0.1"), peer.port()), c.result);
    client.disconnect();
  }
  int closedPort = 0;
  {
    Server closed;
    ASSERT_EQ(closed.initializeLoopback(0), STATUS_SUCCESS);
    closedPort = closed.getPort();
  }
  HttpClient nobody(HttpProtocol::V2);
  EXPECT_EQ(nobody.connectWithResult(String("127.0.0.1"), closedPort), HttpClient::ConnectionResult::NO_HOST);
}

// ---- the client's exchanges ----

// Routes of a test server: "/seen/<word>" answers the word (200), "/seen/missing" 404 with a body,
// "/seen/empty" 200 without body, "/seen/slow" after 800 ms; each request counted by its path.
class Routes {
 public:
  static Status route(void* context, const HttpRequestParts& request, Writer* writer) {
    auto* self = static_cast<Routes*>(context);
    if (request.type != "seen") return HttpServer::NOT_ROUTED;
    {
      std::lock_guard<std::mutex> hold(self->mutex);
      self->counts[std::string(request.method.get()) + " " + request.rest.get()]++;
    }
    if (request.rest == "slow") std::this_thread::sleep_for(800ms);
    const std::string body = request.rest == "empty" ? "" : std::string(request.rest.get()) + request.body.get();
    const std::string status = request.rest == "missing" ? "404 Not Found" : "200 OK";
    const std::string answer =
        "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(writer->writeItems(answer.data(), static_cast<int>(answer.size())), STATUS_SUCCESS);
    return STATUS_SUCCESS;
  }
  int count(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex);
    return counts[key];
  }
  // The count once it reached at least expected (or after 10 s): the server may route a request
  // a while after the client gave up on it.
  int countReaching(const std::string& key, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count(key) < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    return count(key);
  }
  std::mutex mutex;
  std::map<std::string, int> counts;
};

class ExchangeTest : public LoopbackTest {
 protected:
  void start(long long idleMs = HttpServer::IDLE_MS) {
    server = new HttpServer(1, 2, HttpServer::FIRST_DATA_MS, idleMs);
    server->setRouteSeam(&Routes::route, &routes);
    ASSERT_EQ(server->initialize(0), STATUS_SUCCESS);
    ASSERT_EQ(server->acceptClients(&root, nullptr, nullptr), STATUS_SUCCESS);
    ASSERT_EQ(client.connect(String("127.0.0.1"), server->getPort()), STATUS_SUCCESS);
  }
  ~ExchangeTest() override {
    client.disconnect();
    if (server) server->shutdown();
  }
  std::string send(const char* command, const char* url, Status expected, const char* content = nullptr) {
    String output("stale");
    const Status status = content != nullptr
                              ? client.sendCommand(String(command), String(url), String(content), output)
                              : client.sendCommand(String(command), String(url), output);
    EXPECT_EQ(status, expected) << command << " " << url;
    return output.get();
  }

  Objects root{String("root")};
  Routes routes;
  Vorn::SharedPtr<HttpServer> server;
  HttpClient client{HttpProtocol::V2};
};

TEST_F(ExchangeTest, AnswersComeBackWithTheirBodyWhateverTheirCode) {
  start();
  EXPECT_EQ(send("GET", "/seen/word", STATUS_SUCCESS), "word");
  EXPECT_EQ(send("PUT", "/seen/put", STATUS_SUCCESS, "+body"), "put+body");
  EXPECT_EQ(send("GET", "/seen/missing", STATUS_FAILURE), "missing");
  EXPECT_EQ(send("GET", "/seen/empty", STATUS_SUCCESS), "");  // a length of 0 clears the output
  HttpClient unconnected(HttpProtocol::V2);
  String output;
  EXPECT_EQ(unconnected.sendCommand(String("GET"), String("/seen/x"), output), STATUS_FAILURE);
}

TEST_F(ExchangeTest, AConnectionTheServerClosedIsReopenedAndUsed) {
  start(200);  // the server closes idle connections after 200 ms
  EXPECT_EQ(send("GET", "/seen/one", STATUS_SUCCESS), "one");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(send("GET", "/seen/two", STATUS_SUCCESS), "two");
}

TEST_F(ExchangeTest, ASilentServerTimesOutAPatchGoesOnceAndTheNextExchangeGetsItsOwnAnswer) {
  start();
  client.setCommandTimeOut(300);
  send("PATCH", "/seen/slow", STATUS_FAILURE);
  EXPECT_EQ(routes.countReaching("PATCH slow", 1), 1);
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(routes.count("PATCH slow"), 1);  // not sent again
  EXPECT_EQ(send("GET", "/seen/fast", STATUS_SUCCESS), "fast");
  send("GET", "/seen/slow", STATUS_FAILURE);  // three attempts, each timed out
  EXPECT_EQ(routes.countReaching("GET slow", 3), 3);
  EXPECT_EQ(send("GET", "/seen/after", STATUS_SUCCESS), "after");
  EXPECT_EQ(routes.count("GET slow"), 3);  // none sent after the client gave up
}

TEST_F(ExchangeTest, ASecondSenderGoesThroughATemporaryClient) {
  start();
  String slowOutput;
  Status slowStatus = STATUS_FAILURE;
  std::thread slow([&] { slowStatus = client.sendCommand(String("GET"), String("/seen/slow"), slowOutput); });
  // Once the slow exchange holds the connection, a second one goes beside it.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (routes.count("GET slow") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(send("GET", "/seen/quick", STATUS_SUCCESS), "quick");
  slow.join();
  EXPECT_EQ(slowStatus, STATUS_SUCCESS);
  EXPECT_EQ(std::string(slowOutput.get()), "slow");
  EXPECT_EQ(client.getProtocolVersion(), HttpProtocol::V2);
}

// A call posted to a processing thread; the poster owns it and waits for it.
class Call : public DeferredDelegate {
 public:
  explicit Call(std::function<void()> body) : mBody(std::move(body)) { disableAutoDelete(); }
  void exec() override {
    mBody();
    setCompleted();
  }

 private:
  std::function<void()> mBody;
};

TEST_F(ExchangeTest, AProcessingThreadHandsItsQueueOffWhileItWaitsAndTakesItBack) {
  start();
  DeferredDelegates delegates;
  ASSERT_EQ(delegates.startAutoProcessing(), STATUS_SUCCESS);
  std::atomic<bool> secondRan{false};
  bool secondRanBeforeReturn = false;
  Status status = STATUS_FAILURE;
  Call first([&] {
    String output;
    status = client.sendCommand(String("GET"), String("/seen/slow"), output);
    secondRanBeforeReturn = secondRan.load();
  });
  Call second([&] { secondRan = true; });
  ASSERT_EQ(delegates.addItem(&first), STATUS_SUCCESS);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (routes.count("GET slow") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(delegates.addItem(&second), STATUS_SUCCESS);
  ASSERT_EQ(first.waitForComplete(20000), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_TRUE(secondRanBeforeReturn);

  // A failed exchange takes the queue back too: later calls still run.
  client.setCommandTimeOut(200);
  Call failing([&] {
    String output;
    status = client.sendCommand(String("PATCH"), String("/seen/slow"), output);
  });
  Call after([] {});
  ASSERT_EQ(delegates.addItem(&failing), STATUS_SUCCESS);
  ASSERT_EQ(failing.waitForComplete(20000), STATUS_SUCCESS);
  EXPECT_EQ(status, STATUS_FAILURE);
  ASSERT_EQ(delegates.addItem(&after), STATUS_SUCCESS);
  EXPECT_EQ(after.waitForComplete(20000), STATUS_SUCCESS);
  delegates.stopAutoProcessing();
  delegates.joinAutoProcessing();
}

// ---- the notification centre ----

// Listeners are objects of a root found by the LOCAL search, named after the loopback peers that
// stand for their processes ("127.0.0.1:<port>/listener").
class CenterTest : public LoopbackTest {
 protected:
  CenterTest() : root(String("root")) {
    ObjectPtrsManager::registerSearchCallback({this, &CenterTest::search}, ObjectPtrsManager::Protocol::LOCAL);
  }
  ~CenterTest() override {
    center.reset();
    for (Object* listener : listeners) root.deleteObject(listener);
  }
  bool search(const Name& name, ObjectPtr& pointer) {
    pointer = ObjectPtr(root.getObject(name));
    return static_cast<bool>(pointer);
  }
  // The container keys objects by their path without owner: each listener has a path of its own.
  std::string listenerAt(const std::string& owner, const char* path = "/listener") {
    const std::string name = owner + path + std::to_string(listeners.size());
    listeners.push_back(root.createChildObject<Object>(Name(name.c_str())));
    return name;
  }
  std::string listenerAt(int port, const char* path = "/listener") {
    return listenerAt("127.0.0.1:" + std::to_string(port), path);
  }
  Status add(const std::string& url) { return center->call(String("addListener"), String(url.c_str())); }
  Status remove(const std::string& url) { return center->call(String("removeListener"), String(url.c_str())); }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    const List<Name> list = center->getListenerNames();
    for (Integer i = 0; i < list.getCount(); ++i) out.emplace_back(list[i].toString().get());
    return out;
  }

  Objects root;
  std::vector<Object*> listeners;
  std::unique_ptr<NotificationCenter> center = std::make_unique<NotificationCenter>();
};

TEST_F(CenterTest, ListenersAreAddedOnceAndRemovedByName) {
  const std::string a = listenerAt(4001), b = listenerAt(4002);
  EXPECT_EQ(add(a), STATUS_SUCCESS);
  EXPECT_EQ(add(a), STATUS_FAILURE);  // the same name again
  EXPECT_EQ(add(b), STATUS_SUCCESS);
  EXPECT_EQ(names(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(add("127.0.0.1:4003/nobody"), STATUS_FAILURE);     // resolves to nothing
  EXPECT_EQ(remove("127.0.0.1:4003/nobody"), STATUS_FAILURE);  // the same
  const std::string unknown = listenerAt(4004);
  EXPECT_EQ(remove(unknown), STATUS_FAILURE);  // never added
  EXPECT_EQ(names(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(remove(a), STATUS_SUCCESS);
  EXPECT_EQ(names(), (std::vector<std::string>{b}));
}

TEST_F(CenterTest, AListenerWhoseHostMayNotConnectIsRefused) {
  VornTest::LogCapture log;
  EXPECT_EQ(add(listenerAt("10.1.2.3:4001")), STATUS_FAILURE);
  EXPECT_TRUE(log.contains("10.1.2.3:4001/listener0"));
  EXPECT_TRUE(names().empty());
}

TEST_F(CenterTest, AListenerOnAHostThatMayNotConnectIsNeverLookedFor) {
  // The remote search reaches out to the host a name gives: a refused host is not contacted.
  struct RemoteSearch {
    bool search(const Name&, ObjectPtr&) {
      ++asked;
      return false;
    }
    int asked = 0;
  } remote;
  ObjectPtrsManager::registerSearchCallback({&remote, &RemoteSearch::search}, ObjectPtrsManager::Protocol::REMOTE);
  EXPECT_EQ(add("10.1.2.3:4001/elsewhere"), STATUS_FAILURE);
  EXPECT_EQ(remove("10.1.2.3:4001/elsewhere"), STATUS_FAILURE);
  EXPECT_EQ(remote.asked, 0);
  EXPECT_EQ(add("127.0.0.1:4001/elsewhere"), STATUS_FAILURE);  // an allowed host is looked for
  EXPECT_EQ(remote.asked, 1);
  EXPECT_TRUE(names().empty());
}

TEST_F(CenterTest, ABroadcastSendsOnePutPerListenerAndClosesWithoutReading) {
  EXPECT_EQ(center->putMessageToListeners(String("root/a"), String()), STATUS_SUCCESS);  // nobody: nothing sent
  Peer first, second;
  ASSERT_EQ(add(listenerAt(first.port())), STATUS_SUCCESS);
  ASSERT_EQ(add(listenerAt(second.port(), "/other")), STATUS_SUCCESS);
  EXPECT_EQ(center->putMessageToListeners(String("root/my obj/ObjectDirty"), String("abc")), STATUS_SUCCESS);
  const std::string expected =
      "PUT http://root/my%20obj/ObjectDirty HTTP/1.1\r\nContent-Length: 3\r\nRequested-Format: json\r\n"
      "Corvane-Protocol: 2\r\n\r\nabc";
  EXPECT_EQ(first.received(), expected);
  EXPECT_EQ(second.received(), expected);
}

TEST_F(CenterTest, UnreachableListenersAreForgottenAndOnesWithoutPortKept) {
  Peer reachable;
  int closedPort = 0;
  {
    Server closed;  // a port that nothing listens on once this ends
    ASSERT_EQ(closed.initializeLoopback(0), STATUS_SUCCESS);
    closedPort = closed.getPort();
  }
  const std::string gone = listenerAt(closedPort, "/gone");
  const std::string here = listenerAt(reachable.port());
  ASSERT_EQ(add(gone), STATUS_SUCCESS);
  ASSERT_EQ(add(here), STATUS_SUCCESS);
  EXPECT_EQ(center->putMessageToListeners(String("root/a/ObjectDirty"), String()), STATUS_FAILURE);
  EXPECT_EQ(reachable.received(), "PUT http://root/a/ObjectDirty HTTP/1.1\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\n\r\n");
  EXPECT_EQ(names(), (std::vector<std::string>{here}));

  // A listener of this process (no owner, so no port): kept, and the result is -1 again.
  listeners.push_back(root.createChildObject<Object>(Name("plain")));
  ASSERT_EQ(add("root/plain"), STATUS_SUCCESS);
  EXPECT_EQ(center->putMessageToListeners(String("root/b"), String()), STATUS_FAILURE);
  EXPECT_EQ(names(), (std::vector<std::string>{here, "root/plain"}));
}

TEST_F(CenterTest, ATargetWithAControlCharacterIsNotSent) {
  Peer peer;
  ASSERT_EQ(add(listenerAt(peer.port())), STATUS_SUCCESS);
  EXPECT_EQ(center->putMessageToListeners(String("root/a\r\nX: 1"), String()), STATUS_FAILURE);
  EXPECT_FALSE(peer.accepted());
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(CenterTest, TheDirtyNoticeGoesThroughTheInstalledCentre) {
  Peer peer;
  ASSERT_EQ(add(listenerAt(peer.port())), STATUS_SUCCESS);
  Object* dirty = root.createChildObject<Object>(Name("motor"));
  Object::setDirtyNoticeSink(&NotificationCenter::sendDirtyNotice, center.get());
  EXPECT_EQ(dirty->doSetObjectAsDirty(Link<Object>()), STATUS_FAILURE);  // no target: nothing sent
  EXPECT_FALSE(peer.accepted());
  EXPECT_EQ(dirty->doSetObjectAsDirty(Link<Object>(dirty)), STATUS_SUCCESS);
  EXPECT_EQ(peer.received(), "PUT http://root/motor/ObjectDirty HTTP/1.1\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\n\r\n");
  Object::setDirtyNoticeSink(nullptr, nullptr);
  EXPECT_EQ(dirty->doSetObjectAsDirty(Link<Object>(dirty)), STATUS_FAILURE);  // no centre installed
  root.deleteObject(dirty);
}

TEST_F(CenterTest, UnloadingEndsTheCentresThread) {
  ASSERT_TRUE(center->getDelegates().getProcessor().isReady());
  Log::setDeveloperLogEnabled(true);
  VornTest::LogCapture log;
  center->onUnload();
  Log::setDeveloperLogEnabled(false);
  EXPECT_TRUE(log.contains("..Unloading Notification Center.."));
  EXPECT_TRUE(center->getDelegates().getProcessor().isClosed());
  EXPECT_EQ(NotificationCenter::getClassDescriptor()->getClassName(), String("NotificationCenter"));
  EXPECT_NE(NotificationCenter::getClassDescriptor()->getMethod(String("removeListener")), nullptr);
}

}  // namespace
