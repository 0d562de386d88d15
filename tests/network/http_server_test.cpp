// The embedded HTTP server over loopback: its fixed answers byte for byte, the parts of a request
// as the route table receives them, keep-alive and its time-outs, the limits that close a
// connection, its start and its shutdown; and real clients (curl, python3's http.client) served.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#ifdef VORN_TEST_CPP_HTTPLIB
#include <httplib.h>
#endif

#include "framework/objects/Objects.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "network/http/HttpRequestParser.h"
#include "network/http/HttpServer.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/network/raw_client.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using VornTest::Client;

// Ends in its own CRLF, so the next header line can be put straight after it. The constants below
// are built from it, so it has to stay defined before them: within one source file such strings
// are initialized in the order they are written.
const std::string kServer = "Server: VornHttpServer/1.0\r\n";
// Content-Length counts the body only up to "maximum:2": 28 bytes for the first line with its
// newline, 10 for the second and 9 for the third make 47. The closing CRLF is sent beyond that
// count, so a raw client has to read kRange.size() bytes, or the two left over would lead its next
// answer.
const std::string kRange =
    "HTTP/1.1 200 OK\r\n" + kServer + "Content-Type: text/html\r\nContent-Length: 47\r\n\r\n"
    "Supported protocol versions\nminimum:1\nmaximum:2\r\n";
const std::string kUpgrade = "HTTP/1.1 426 Upgrade Required\r\n" + kServer +
                             "Content-Type: text/html\r\nContent-Length: 0\r\n\r\n";
const std::string kNotImplemented = "HTTP/1.1 501 Method Not Implemented\r\n" + kServer +
                                    "Content-Type: text/html\r\nContent-Length: 0\r\n\r\n";
const std::string kFileNotFound = "HTTP/1.1 404 Not Found\r\n" + kServer +
                                  "Content-Type: text/html\r\nContent-Length: 0\r\n\r\n";
// The interim answer has no reason phrase after 100, and it carries a Content-Length of its own.
const std::string kContinue = "HTTP/1.1 100\r\n" + kServer + "Content-Length: 0\r\n\r\n";

// Unlike the fixed answers above, a refusal announces "Connection: close", so the tests that
// expect one also check that the connection ends.
std::string refusal(const std::string& status) {
  return "HTTP/1.1 " + status + "\r\n" + kServer + "Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// What reached the route table, and an answer that names it.
class Recorder {
 public:
  // Static, because the server takes a plain function with a context pointer; the context is the
  // Recorder. The first path segment picks the outcome: "seen" is answered at once, "held" is
  // answered after release(), and anything else is recorded but left unrouted, which the client
  // sees as the 501 answer.
  static Status route(void* context, const HttpRequestParts& request, Writer* writer) {
    auto* self = static_cast<Recorder*>(context);
    {
      // This scope must end before the "held" branch, which locks the same mutex again; a
      // std::mutex cannot be taken twice by one thread.
      std::lock_guard<std::mutex> hold(self->mutex);
      self->requests.push_back(request);
    }
    self->changed.notify_all();
    if (request.type == "held") {
      // Routed until the test lets it go (at most 20 s).
      std::unique_lock<std::mutex> hold(self->mutex);
      // The wait gives up the mutex while it sleeps, so count(), last() and release() still work
      // meanwhile. Its result is ignored: when the time runs out, the request is answered all the
      // same.
      self->changed.wait_for(hold, std::chrono::seconds(20), [self] { return self->released; });
    } else if (request.type != "seen") {
      return HttpServer::NOT_ROUTED;
    }
    // PUT /held/late with the body "abcd" gives "late|abcd" and a length of 9. answerFor() has to
    // build exactly the same bytes, so the two change together.
    const std::string body = std::string(request.rest.get()) + "|" + request.body.get();
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // EXPECT and not ASSERT, since gtest's ASSERT returns without a value and this function must
    // return a Status.
    EXPECT_EQ(writer->writeItems(answer.data(), static_cast<int>(answer.size())), STATUS_SUCCESS);
    return STATUS_SUCCESS;
  }
  size_t count() {
    std::lock_guard<std::mutex> hold(mutex);
    return requests.size();
  }
  // Whether more than count requests arrived within the time.
  bool waitBeyond(size_t count, std::chrono::milliseconds timeout) {
    // The predicate looks at the number of requests and not at the wake-up, so a request that
    // arrived before this call counts too. Take the count before sending, otherwise a quick
    // request is already included in it and the wait runs out.
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, timeout, [&] { return requests.size() > count; });
  }
  // Returns the parts by value, so a test can read them without the lock while connection threads
  // go on recording. With nothing recorded yet it returns default parts.
  HttpRequestParts last() {
    std::lock_guard<std::mutex> hold(mutex);
    return requests.empty() ? HttpRequestParts() : requests.back();
  }
  std::string answerFor(const std::string& rest, const std::string& body) {
    const std::string text = rest + "|" + body;
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  }

  void release() {
    {
      // The flag is set under the mutex, so a held request cannot check it, miss the notification
      // and then sleep. It is never reset: later "held" requests of the same test pass straight
      // through.
      std::lock_guard<std::mutex> hold(mutex);
      released = true;
    }
    changed.notify_all();
  }

  // Guards requests and released, which connection threads and the test's own thread both use.
  std::mutex mutex;
  // Two different waits share this condition, a test waiting for a request and a held request
  // waiting for its release. That is why it is signalled with notify_all: a single wake-up could
  // reach the wrong waiter.
  std::condition_variable changed;
  std::vector<HttpRequestParts> requests;
  bool released = false;
};

class HttpServerTest : public ::testing::Test {
 protected:
  HttpServerTest() : root(String("root")) {
    List<String> loopback;
    loopback.pushBackItem(String("127.0.0.1"));
    NetworkInterfaceManager::edit()->setPublicIpList(loopback);
    ObjectPtrsManager::clearCallbacks();
  }
  ~HttpServerTest() override {
    // The server is stopped and let go while the recorder and the root still exist, because its
    // connection threads call into them. It is null when a test never got as far as start(), and a
    // test may already have shut it down itself.
    if (server) server->shutdown();
    server = nullptr;
    ObjectPtrsManager::clearCallbacks();
    NetworkInterfaceManager::edit()->refresh();
  }
  // A server on a free port with the recorder in front of the route table.
  void start(long long firstDataMs = HttpServer::FIRST_DATA_MS, long long idleMs = HttpServer::IDLE_MS,
             long long requestMs = HttpServer::REQUEST_MS) {
    // Versions 1 to 2, the very numbers kRange spells out; tests use version 3 as the first one
    // out of range.
    server = new HttpServer(1, 2, firstDataMs, idleMs, requestMs);
    // Set before acceptClients(), so that no connection can reach the route table without passing
    // the recorder.
    server->setRouteSeam(&Recorder::route, &recorder);
    // Port 0 lets the system choose a free port, which port() then reports; clients can be made
    // only after this.
    ASSERT_EQ(server->initialize(0), STATUS_SUCCESS);
    manager = PushConnectionsManager::create(&root);
    ASSERT_EQ(server->acceptClients(&root, nullptr, manager), STATUS_SUCCESS);
  }
  int port() const { return server->getPort(); }

  Objects root;
  // Not owned here: the server's shutdown removes it from the root, so the pointer must not be
  // followed after that.
  PushConnectionsManager* manager = nullptr;
  // Declared before the server, which holds its address, so it is also destroyed after it.
  Recorder recorder;
  Vorn::SharedPtr<HttpServer> server;
};

TEST_F(HttpServerTest, FixedAnswersByteForByteOnAConnectionThatStaysOpen) {
  start();
  struct Case {
    const char* what;
    std::string request;
    std::string answer;
  };
  // The range answer wins over the version check: /protocol gives it even with version 9, and the
  // probe header gives it on any path. Elsewhere a version of 3, or one that is no number, gets
  // 426. "GET /x" without a protocol word is complete after its single line, so its answer comes
  // with no blank line sent.
  const Case cases[] = {
      {"version range", "GET /protocol HTTP/1.1\r\n\r\n", kRange},
      {"range whatever the header says", "GET /protocol HTTP/1.1\r\nCorvane-Protocol: 9\r\n\r\n", kRange},
      {"probe on any path", "GET /resources/a HTTP/1.1\r\nCorvane-TryConnecting: 1\r\nCorvane-Protocol: 2\r\n\r\n",
       kRange},
      {"version above the range", "GET /resources/a HTTP/1.1\r\nCorvane-Protocol: 3\r\n\r\n", kUpgrade},
      {"version that is no number", "GET /resources/a HTTP/1.1\r\nCorvane-Protocol: two\r\n\r\n", kUpgrade},
      {"not routed", "DELETE /nothing/x HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n", kNotImplemented},
      {"no protocol word", "GET /x\r\n", kNotImplemented},
      {"a file", "GET /index.htm HTTP/1.1\r\n\r\n", kFileNotFound},
      {"the default file", "GET / HTTP/1.1\r\n\r\n", kFileNotFound},
      {"interim answer, then the final one",
       "PUT /nothing/x HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc", kContinue + kNotImplemented},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new connection for each case, because the version settled by one request would hold for
    // the later ones on the same connection.
    Client client(port());
    ASSERT_TRUE(client.isOpen());
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.read(c.answer.size()), c.answer);
    // The connection goes on: the range comes back on it (its two bytes after the body included).
    ASSERT_TRUE(client.send("GET /protocol HTTP/1.1\r\n\r\n"));
    // This also catches an answer that was longer than expected: its surplus bytes would stand at
    // the front of this read.
    EXPECT_EQ(client.read(kRange.size()), kRange);
  }
}

// The types used here are not "seen", so the requests are recorded and then left unrouted. The
// test looks only at the recorded parts and never reads the answer.
TEST_F(HttpServerTest, TheRouteTableReceivesTheRequestsParts) {
  start();
  struct Case {
    std::string request;
    const char* method;
    const char* type;
    const char* url;
    const char* rest;
    std::vector<std::pair<std::string, std::string>> params;
    const char* format;
    const char* body;
  };
  // In "name=a%2Fb+c&n=1&n=2&a&b=3" the escape becomes "/" and the plus a blank, the second n
  // replaces the first, and "a" without "=" runs on to the next "=", giving a parameter named
  // "a&b". A query with no "=" at all gives no parameters, and broken escapes such as "%zz" stay
  // as they are. An empty first segment is given the type "files". A format in the query beats the
  // Requested-Format header, and json turns into json_noversion unless version 2 was asked for.
  const Case cases[] = {
      {"GET /resources/root/a&b HTTP/1.1\r\n\r\n", "GET", "resources", "/resources/root/a&b", "root/a&b", {}, "html", ""},
      {"GET /resources HTTP/1.1\r\n\r\n", "GET", "resources", "/resources", "", {}, "html", ""},
      {"GET /commands/edit/x HTTP/1.1\r\n\r\n", "GET", "commands", "/commands/edit/x", "edit/x", {}, "html", ""},
      {"GET //x HTTP/1.1\r\n\r\n", "GET", "files", "//x", "/x", {}, "html", ""},
      {"GET /r/x?format=json&edit= HTTP/1.1\r\n\r\n", "GET", "r", "/r/x", "x", {{"edit", ""}, {"format", "json"}},
       "json_noversion", ""},
      {"GET /r/x?edit HTTP/1.1\r\n\r\n", "GET", "r", "/r/x", "x", {}, "html", ""},
      {"GET /r/x?name=a%2Fb+c&n=1&n=2&a&b=3 HTTP/1.1\r\n\r\n", "GET", "r", "/r/x", "x",
       {{"a&b", "3"}, {"n", "2"}, {"name", "a/b c"}}, "html", ""},
      {"GET /r/x?bad=%zz%4 HTTP/1.1\r\n\r\n", "GET", "r", "/r/x", "x", {{"bad", "%zz%4"}}, "html", ""},
      // Header names are case-insensitive, their values read without the blanks around them.
      {"PUT /r/x HTTP/1.1\r\ncontent-length: 5\r\nREQUESTED-FORMAT:text \r\n\r\nabcde", "PUT", "r", "/r/x", "x", {},
       "text", "abcde"},
      {"PUT /r/x HTTP/1.1\r\nContent-length: 3\r\nRequested-Format: json\r\nCorvane-Protocol: 2\r\n\r\nabc", "PUT", "r",
       "/r/x", "x", {}, "json", "abc"},
      {"PUT /r/x?format=text HTTP/1.1\r\nRequested-Format: json\r\n\r\n", "PUT", "r", "/r/x", "x", {{"format", "text"}},
       "text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Client client(port());
    // Taken before the send, so that waitBeyond() waits for this case's request and last() cannot
    // return the one before it.
    const size_t before = recorder.count();
    ASSERT_TRUE(client.send(c.request));
    ASSERT_TRUE(recorder.waitBeyond(before, 10000ms));
    const HttpRequestParts parts = recorder.last();
    EXPECT_EQ(std::string(parts.method.get()), c.method);
    EXPECT_EQ(std::string(parts.type.get()), c.type);
    EXPECT_EQ(std::string(parts.url.get()), c.url);
    EXPECT_EQ(std::string(parts.rest.get()), c.rest);
    // Compared as a list, order included: the parameters come out sorted by name, so the table
    // above has to list them that way ("edit" before "format").
    std::vector<std::pair<std::string, std::string>> params;
    for (Integer i = 0; i < parts.params.getCount(); ++i) {
      params.emplace_back(parts.params.getIterator(i)->index.get(), parts.params.getIterator(i)->value.get());
    }
    EXPECT_EQ(params, c.params);
    EXPECT_EQ(std::string(parts.format.get()), c.format);
    EXPECT_EQ(std::string(parts.body.get()), c.body);
  }
}

TEST_F(HttpServerTest, TheConnectionsVersionIsSettledByItsFirstServedRequest) {
  start();
  {
    // No version header first: version 1 for good, so json becomes json_noversion later on.
    Client client(port());
    // Both requests go out in one send. The second asks for version 2, yet its json is still
    // served as json_noversion, since the first request had no version header.
    ASSERT_TRUE(client.send("GET /seen/a HTTP/1.1\r\n\r\nGET /seen/b?format=json HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n"));
    const std::string answers = recorder.answerFor("a", "") + recorder.answerFor("b", "");
    EXPECT_EQ(client.read(answers.size()), answers);
    EXPECT_EQ(std::string(recorder.last().format.get()), "json_noversion");
  }
  {
    // Refused at 3, then served at 2: the refusal left the version open.
    Client client(port());
    ASSERT_TRUE(client.send("GET /seen/a HTTP/1.1\r\nCorvane-Protocol: 3\r\n\r\n"));
    EXPECT_EQ(client.read(kUpgrade.size()), kUpgrade);
    ASSERT_TRUE(client.send("GET /seen/b?format=json HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n"));
    const std::string answer = recorder.answerFor("b", "");
    EXPECT_EQ(client.read(answer.size()), answer);
    EXPECT_EQ(std::string(recorder.last().format.get()), "json");
  }
}

TEST_F(HttpServerTest, AClientThatGoesEndsItsConnectionThread) {
  start();
  {
    // The client lives only in this scope, and leaving it closes the socket. The connection is
    // counted before that, so the zero below cannot come from a connection that was never there.
    Client client(port());
    ASSERT_TRUE(client.send("GET /protocol HTTP/1.1\r\n\r\n"));
    ASSERT_EQ(client.read(kRange.size()), kRange);
    ASSERT_EQ(server->getConnectionCount(), 1);
  }
  // Gone between two requests: its socket reads as ready at its end, which ends the thread.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server->getConnectionCount() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  // Polled above and not checked straight away, because the connection's thread notices the closed
  // socket a little later. The 10 s only bound a failing run.
  EXPECT_EQ(server->getConnectionCount(), 0);
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
  start();
  Client client(port());
  std::string requests, answers;
  for (int i = 0; i < 20; ++i) {
    // The lengths change along the way, 5 bytes up to "body9" and 6 from "body10" on, so one
    // misjudged boundary would shift all the requests after it.
    const std::string body = "body" + std::to_string(i);
    requests += "PUT /seen/" + std::to_string(i) + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body;
    answers += recorder.answerFor(std::to_string(i), body);
  }
  ASSERT_TRUE(client.send(requests));
  EXPECT_EQ(client.read(answers.size()), answers);
}

TEST_F(HttpServerTest, ASilentClientIsDroppedWhileAnotherIsServedAtOnce) {
  // 4 s for the first request is long enough to serve the busy client while the silent one is
  // still connected, and well below the 20 s that the test waits for the drop.
  start(4000, HttpServer::IDLE_MS);
  Client silent(port());
  ASSERT_TRUE(silent.isOpen());
  Client busy(port());
  ASSERT_TRUE(busy.send("GET /protocol HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(busy.read(kRange.size()), kRange);
  // Served while the silent one still waits for its first request, not after it.
  EXPECT_FALSE(silent.closedWithin(0ms));
  EXPECT_TRUE(silent.closedWithin(20000ms));
  EXPECT_EQ(silent.read(1, 100ms), "");  // without an answer
}

TEST_F(HttpServerTest, AnIdleConnectionClosesAfterItsTimeOut) {
  // Only the idle time is shortened. The connection has had one request served, so the 300 ms
  // between requests apply to it and not the longer wait for first data.
  start(HttpServer::FIRST_DATA_MS, 300);
  Client client(port());
  ASSERT_TRUE(client.send("GET /protocol HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(client.read(kRange.size()), kRange);
  EXPECT_TRUE(client.closedWithin(10000ms));
}

TEST_F(HttpServerTest, EachLimitIsAnsweredAndClosesItsConnectionOnly) {
  start();
  const std::string longLine(HttpRequestParser::MAX_LINE + 10, 'a');
  std::string manyHeaders;
  // The loop runs up to and including MAX_HEADER_LINES, which makes exactly one header line too
  // many.
  for (int i = 0; i <= HttpRequestParser::MAX_HEADER_LINES; ++i) manyHeaders += "X-Header: " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string status;
  };
  // A length that is not a plain decimal number is a 400, while a well-formed one over the limit
  // is a 413: 16777217 is one more than 16 MiB (16777216). No body follows any of these heads, so
  // the refusal has to come from the head alone.
  const Case cases[] = {
      {"request line", "GET /" + longLine + " HTTP/1.1\r\n\r\n", "414 URI Too Long"},
      {"header line", "GET /x HTTP/1.1\r\nX-Long: " + longLine + "\r\n\r\n", "431 Request Header Fields Too Large"},
      {"header lines", "GET /x HTTP/1.1\r\n" + manyHeaders + "\r\n", "431 Request Header Fields Too Large"},
      {"negative length", "PUT /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400 Bad Request"},
      {"length not decimal", "PUT /x HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n", "400 Bad Request"},
      {"length too large", "PUT /x HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n", "413 Payload Too Large"},
  };
  // Stays connected through all the cases and is served after each refusal, which shows that a
  // limit ends no connection but its own.
  Client bystander(port());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(port());
    ASSERT_TRUE(client.send(c.request));
    const std::string expected = refusal(c.status);
    EXPECT_EQ(client.read(expected.size()), expected);
    EXPECT_TRUE(client.closedWithin(5000ms));
    ASSERT_TRUE(bystander.send("GET /protocol HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(bystander.read(kRange.size()), kRange);
  }
}

TEST_F(HttpServerTest, ARequestCutShortIsRefusedAndNeverRouted) {
  start();
  // A value cut short must not be taken for the whole one, nor a head without its end for a
  // request (its headers may still be on their way).
  const std::string body = "PUT /seen/cut HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
  const std::string head = "PUT /seen/cut HTTP/1.1\r\nRequested-Format: json\r\nContent-Le";
  struct Case {
    const char* what;
    std::string request;
    bool stopSending;
  };
  const Case cases[] = {
      {"a body, the peer stops sending", body, true},
      {"a body, the peer goes silent for longer than a read waits", body, false},
      {"a head, the peer stops sending", head, true},
      {"a head, the peer goes silent for longer than a read waits", head, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(port());
    const size_t before = recorder.count();
    ASSERT_TRUE(client.send(c.request));
    // Ends only the sending side, so the refusal can still be read on the same socket. In the
    // silent cases nothing tells the server that the rest will not come, and its own read wait has
    // to run out first.
    if (c.stopSending) client.stopSending();
    const std::string expected = refusal("400 Bad Request");
    EXPECT_EQ(client.read(expected.size(), 20000ms), expected);
    EXPECT_TRUE(client.closedWithin(5000ms));
    // The path is a "seen" one, so had the request been routed, it would have been recorded and
    // answered with 200.
    EXPECT_EQ(recorder.count(), before);
  }
}

TEST_F(HttpServerTest, StartNamesTheServerAndBindFailuresLeaveItUnbound) {
  start();
  EXPECT_EQ(std::string(server->getName().get()), "127.0.0.1:" + std::to_string(port()));
  EXPECT_TRUE(server->isInitialized());
  EXPECT_TRUE(ObjectPtrsManager::hasCallback(ObjectPtrsManager::Protocol::REMOTE));
  // A negative port falls back to 80, while 0 is kept and means any free port.
  EXPECT_EQ(HttpServer::portToBind(-5), 80);
  EXPECT_EQ(HttpServer::portToBind(0), 0);

  // The port is taken: no bind, port -1, and no start.
  Vorn::SharedPtr<HttpServer> second(new HttpServer(1, 2));
  // The fixture's server is already listening on this port, so the bind itself fails. Below, the
  // first server is only bound at that moment, and a second bind to its port goes through.
  EXPECT_EQ(second->initialize(port()), STATUS_FAILURE);
  EXPECT_FALSE(second->isInitialized());
  EXPECT_EQ(second->getPort(), -1);
  EXPECT_EQ(second->acceptClients(&root, nullptr, nullptr), STATUS_FAILURE);

  // Bound beside another bound socket, the listen fails: -1 as well.
  Vorn::SharedPtr<HttpServer> first(new HttpServer(1, 2));
  ASSERT_EQ(first->initialize(0), STATUS_SUCCESS);
  Vorn::SharedPtr<HttpServer> twin(new HttpServer(1, 2));
  ASSERT_EQ(twin->initialize(first->getPort()), STATUS_SUCCESS);
  // The order matters: once the first server listens, the twin's own attempt to listen on the
  // shared port fails.
  ASSERT_EQ(first->acceptClients(&root, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(twin->acceptClients(&root, nullptr, nullptr), STATUS_FAILURE);
  EXPECT_FALSE(twin->isRunning());
  // The fixture's destructor stops only its own server, so this one is stopped here.
  first->shutdown();
}

TEST_F(HttpServerTest, ShutdownRefusesNewClientsEndsWaitingOnesAndReleasesThePushManager) {
  start();
  // Read now, because the shutdown removes the manager; the name is then used to show that the
  // root no longer holds it.
  const Name managerName = manager->getName();
  Client idle(port());
  ASSERT_TRUE(idle.send("GET /protocol HTTP/1.1\r\n\r\n"));
  ASSERT_EQ(idle.read(kRange.size()), kRange);
  const auto begin = std::chrono::steady_clock::now();
  server->shutdown();
  // The idle connection is waiting for a next request. Finishing below the limit shows that the
  // shutdown ended that wait and did not sit out its whole allowance.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(HttpServer::SHUTDOWN_WAIT_MS));
  EXPECT_EQ(server->getConnectionCount(), 0);
  EXPECT_TRUE(idle.closedWithin(1000ms));
  EXPECT_FALSE(Client(port()).isOpen());
  EXPECT_EQ(root.getObject(managerName), nullptr);
  EXPECT_EQ(server->getPushConnectionsManager(), nullptr);
  server->shutdown();  // again: nothing
}

TEST_F(HttpServerTest, ARequestBeingRoutedAtShutdownGetsItsAnswerBeforeTheShutdownReturns) {
  start();
  Client client(port());
  ASSERT_TRUE(client.send("PUT /held/late HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd"));
  // The recorder stores a request before it holds it, so from here on the request is known to be
  // inside the route call.
  ASSERT_TRUE(recorder.waitBeyond(0, 5000ms));
  std::atomic<bool> returned{false};
  // On a thread of its own, since the shutdown is expected to block until the held request has
  // been answered, and this thread is the one that releases it.
  std::thread stopper([this, &returned] {
    server->shutdown();
    returned = true;
  });
  // Gives a shutdown that does not wait the time to return, which the next check would then catch.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(returned) << "the shutdown returned while a request was still being routed";
  recorder.release();
  const std::string answer = recorder.answerFor("late", "abcd");
  EXPECT_EQ(client.read(answer.size()), answer);
  stopper.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(client.closedWithin(1000ms));
}

TEST_F(HttpServerTest, ARequestReadWholeAfterTheShutdownBeganIsRefusedWith503AndNotRouted) {
  start();
  Client client(port());
  // Half a request: the connection is reading the body when the server stops.
  ASSERT_TRUE(client.send("PUT /seen/late HTTP/1.1\r\nContent-Length: 4\r\n\r\nab"));
  // This pause lets the connection begin reading the body, and the next one lets the shutdown
  // begin before the last two bytes are sent. Both must stay well below the 1 s that a single read
  // waits, or the request would be refused as cut short.
  std::this_thread::sleep_for(100ms);
  std::thread stopper([this] { server->shutdown(); });
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(client.send("cd"));
  const std::string refused = refusal("503 Service Unavailable");
  EXPECT_EQ(client.read(refused.size()), refused);
  stopper.join();
  EXPECT_TRUE(client.closedWithin(1000ms));
  EXPECT_EQ(recorder.count(), 0u);
}

// A body comes with its length, or in chunks that are decoded; a coding the server cannot undo
// is refused and never run with an empty body, and the connection closes.
TEST_F(HttpServerTest, AChunkedBodyIsDecodedAndOtherFramingsAreRefused) {
  start();
  // Decodes to "abcde": 3 bytes, then 2, then the zero chunk that ends the body. The extension
  // after the first size and the trailer field after the last chunk are dropped.
  const std::string chunks = "3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer-Field: x\r\n\r\n";
  struct Case {
    const char* what;
    std::string request;
    std::string answer;  // a refusal closes the connection; an answer keeps it
  };
  // Chunk sizes are hexadecimal: 1000001 is 16777217, one byte over the body limit, and it is
  // refused from the size line before any data. With size 2 and the data "abc", a "c" stands where
  // the chunk's CRLF belongs. Two framings at once, a length with chunked or two lengths, are a
  // 400 because they disagree about where the body ends.
  const Case cases[] = {
      {"chunked", "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, recorder.answerFor("c", "abcde")},
      {"chunked in other case", "PUT /seen/c HTTP/1.1\r\ntransfer-encoding:  Chunked\r\n\r\n" + chunks,
       recorder.answerFor("c", "abcde")},
      {"no chunk but the last", "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       recorder.answerFor("c", "")},
      {"another coding", "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nxyz", refusal("501 Not Implemented")},
      {"a coding before chunked", "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + chunks,
       refusal("501 Not Implemented")},
      {"chunked and a length", "PUT /seen/c HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
       refusal("400 Bad Request")},
      {"two lengths", "PUT /seen/c HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 3\r\n\r\nabcde",
       refusal("400 Bad Request")},
      {"a chunk size that is no number", "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       refusal("400 Bad Request")},
      {"a chunk longer than its size", "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
       refusal("400 Bad Request")},
      {"chunks past the body limit",
       "PUT /seen/c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("1000001\r\n"),
       refusal("413 Payload Too Large")},
      {"a push stream in chunks", "PUT /push/any HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks,
       refusal("501 Not Implemented")},
      {"a header line without its colon", "PUT /seen/c HTTP/1.1\r\nContent-Length 5\r\n\r\nabcde", refusal("400 Bad Request")},
      {"a blank before the colon", "PUT /seen/c HTTP/1.1\r\nContent-Length : 5\r\n\r\nabcde", refusal("400 Bad Request")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(port());
    const size_t before = recorder.count();
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.read(c.answer.size()), c.answer);
    // True when the answer begins with this text; rfind with position 0 looks nowhere else.
    if (c.answer.rfind("HTTP/1.1 200", 0) == 0) {
      // The next request works only if the decoder used up the chunks and the trailer to the last
      // byte; a remainder would be taken for the start of this request.
      ASSERT_TRUE(client.send("GET /protocol HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(client.read(kRange.size()), kRange);
    } else {
      EXPECT_TRUE(client.closedWithin(5000ms));
      EXPECT_EQ(recorder.count(), before) << "refused requests are not routed";
    }
  }
}

// "Connection: close", and HTTP/1.0 unless it asks to keep the connection, close it after the
// answer; any other request leaves it open.
TEST_F(HttpServerTest, ConnectionCloseAndHttp10CloseTheConnectionAfterTheAnswer) {
  start();
  struct Case {
    const char* request;
    bool closes;
  };
  // The header's name and its value are matched without regard to case, and "close" counts as one
  // entry of a list, as in "Upgrade, CLOSE".
  const Case cases[] = {
      {"GET /protocol HTTP/1.1\r\nConnection: close\r\n\r\n", true},
      {"GET /protocol HTTP/1.1\r\nconnection: Upgrade, CLOSE\r\n\r\n", true},
      {"GET /protocol HTTP/1.0\r\n\r\n", true},
      {"GET /protocol HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
      {"GET /protocol HTTP/1.1\r\n\r\n", false},
      {"GET /protocol HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Client client(port());
    ASSERT_TRUE(client.send(c.request));
    EXPECT_EQ(client.read(kRange.size()), kRange);
    if (c.closes) {
      EXPECT_TRUE(client.closedWithin(1000ms));
    } else {
      // Waits out the full 300 ms, so a close that came slightly late would be seen as well.
      EXPECT_FALSE(client.closedWithin(300ms));
      ASSERT_TRUE(client.send("GET /protocol HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(client.read(kRange.size()), kRange);
    }
  }
}

// However its bytes trickle in, a request is read within its deadline or answered 408.
TEST_F(HttpServerTest, ARequestThatTricklesInIsCutAtItsDeadline) {
  // Only the deadline for a whole request is shortened, to 1.5 s, so it is the limit that these
  // clients run into.
  start(HttpServer::FIRST_DATA_MS, HttpServer::IDLE_MS, 1500);
  // One request hangs in its body, with 1000 bytes announced and at most 50 sent, the other in a
  // header line that never ends. The deadline has to cover both stages.
  const char* const beginnings[] = {"PUT /seen/slow HTTP/1.1\r\nContent-Length: 1000\r\n\r\n",
                                    "GET /seen/slow HTTP/1.1\r\nX-Slow: "};
  for (const char* beginning : beginnings) {
    SCOPED_TRACE(beginning);
    Client client(port());
    const size_t before = recorder.count();
    ASSERT_TRUE(client.send(beginning));
    std::atomic<bool> answered{false};
    // A byte every 200 ms: each read's own wait (1 s) never runs out.
    std::thread trickle([&] {
      // 50 bytes at 200 ms make up to 10 s, longer than the 8 s the read below waits, so the
      // trickle does not dry up before the answer is in.
      for (int i = 0; i < 50 && !answered.load(); ++i) {
        std::this_thread::sleep_for(200ms);
        if (!client.send("a")) break;
      }
    });
    const auto begin = std::chrono::steady_clock::now();
    const std::string expected = refusal("408 Request Timeout");
    const std::string answer = client.read(expected.size(), 8000ms);
    // Set before the join, otherwise the trickle would go on until its sends fail or its 50 rounds
    // are over.
    answered = true;
    trickle.join();
    EXPECT_EQ(answer, expected);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5000ms);
    EXPECT_TRUE(client.closedWithin(5000ms));
    EXPECT_EQ(recorder.count(), before);
  }
}

// Slow clients that trickle their requests and idle kept-alive ones together hold more
// connections than the server has slots: a fresh client is still answered at once, its slot
// made by closing the idlest connection or the slowest request.
TEST_F(HttpServerTest, AFreshClientIsAnsweredWhileSlowAndIdleClientsHoldEverySlot) {
  start();
  constexpr int kEach = 300;
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < kEach; ++i) {
    idle.push_back(std::make_unique<Client>(port()));
    ASSERT_TRUE(idle.back()->send("GET /protocol HTTP/1.1\r\n\r\n"));
    // Each idle client reads its answer in full, so its connection really is between two requests
    // and not in the middle of one.
    ASSERT_EQ(idle.back()->read(kRange.size()), kRange) << i;
  }
  // Has no blank line at its end, so these requests stay unfinished however many bytes follow.
  const std::string slowHead = "GET /seen/slow HTTP/1.1\r\nX-Slow: ";
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < kEach; ++i) {
    slow.push_back(std::make_unique<Client>(port()));
    ASSERT_TRUE(slow.back()->send(slowHead));
  }
  // A byte every 500 ms from each slow client; one that was closed comes back at once.
  std::atomic<bool> stop{false};
  // While this thread runs it is the only one to use the slow clients, so the vector needs no
  // lock. It replaces clients in place and never changes the vector's size.
  std::thread trickle([&] {
    while (!stop.load()) {
      for (auto& client : slow) {
        // Checked inside the round as well, so the join does not have to wait for a pass over 300
        // clients.
        if (stop.load()) break;
        // A failing send is how a slow client learns that its connection was closed to make room.
        // Its replacement starts a new unfinished request, which keeps up the pressure on the
        // slots.
        if (!client->send("a")) {
          client = std::make_unique<Client>(port());
          (void)client->send(slowHead);
        }
      }
      std::this_thread::sleep_for(500ms);
    }
  });
  int answered = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    // Each fresh client lives for one round only, so these clients do not pile up themselves.
    Client fresh(port());
    ASSERT_TRUE(fresh.isOpen());
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(fresh.send("GET /protocol HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(fresh.read(kRange.size(), 1000ms), kRange) << "after " << answered << " fresh clients";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1000ms);
    ++answered;
    std::this_thread::sleep_for(200ms);
  }
  stop = true;
  trickle.join();
  // With the 200 ms pause, 5 s allow at most 25 rounds. Answers that each took nearly a second
  // would leave only about four, so 10 asks for prompt ones.
  EXPECT_GE(answered, 10);
  // The count may pass MAX_CONNECTIONS, but by no more than EVICTION_SLACK.
  EXPECT_LE(server->getConnectionCount(), HttpServer::MAX_CONNECTIONS + HttpServer::EVICTION_SLACK);
}

// ---- real clients ----

std::string run(const std::string& command) {
  // Collects standard output only, so the callers add 2>&1 to get error messages into the compared
  // text. The exit status is not looked at, and a command that could not be started gives an empty
  // string.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

TEST_F(HttpServerTest, CurlIsServedTwiceOverOneConnection) {
  start();
  const std::string base = "http://127.0.0.1:" + std::to_string(port());
  // The range, whose two bytes after the counted body make curl drop that connection.
  EXPECT_EQ(run("curl -sS --max-time 20 -w '[%{http_code}]' '" + base + "/protocol' 2>&1"),
            "Supported protocol versions\nminimum:1\nmaximum:2[200]");
  // num_connects is the number of new connections a transfer needed: 1 for the first and 0 for the
  // second, which means that it was reused. The bodies are "a|" and "b|", as these GET requests
  // carry no body.
  const std::string output = run("curl -sS --max-time 20 -w '[%{http_code} %{num_connects}]' '" + base + "/seen/a' '" +
                                 base + "/seen/b' 2>&1");
  EXPECT_EQ(output, "a|[200 1]b|[200 0]");
}

#ifdef VORN_TEST_CPP_HTTPLIB
// cpp-httplib sends a body of unknown length in chunks, one known in advance with its length,
// and both on one kept connection.
TEST_F(HttpServerTest, BodiesStreamedByAClientLibraryArriveWhole) {
  start();
  httplib::Client http("127.0.0.1", port());
  http.set_keep_alive(true);
  http.set_read_timeout(20);
  std::string large;
  // Running numbers make nearly every stretch of the text different, so a lost or swapped chunk
  // would show. Just over 200000 bytes in pieces of 4096 make 49 chunks.
  for (int i = 0; large.size() < 200000; ++i) large += std::to_string(i) + ",";
  struct Case {
    const char* what;
    std::string body;
    bool chunked;
  };
  const Case cases[] = {
      {"chunks of a body of unknown length", large, true},
      {"an empty body in chunks", "", true},
      {"a body with its length", large, false},
      {"a short body in chunks", "x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Chunked: pieces of at most 4096 bytes, each a chunk of its own.
    httplib::Result answer = c.chunked ? http.Put(
                                             "/seen/streamed",
                                             [&c](size_t offset, httplib::DataSink& sink) {
                                               // The library calls this again and again with the
                                               // number of bytes given so far. For "x" the first
                                               // call writes one byte and the second, at offset 1,
                                               // ends the body; the empty body ends on the first
                                               // call. Returning false would cancel the request.
                                               if (offset < c.body.size()) {
                                                 sink.write(c.body.data() + offset,
                                                            std::min<size_t>(4096, c.body.size() - offset));
                                               } else {
                                                 sink.done();
                                               }
                                               return true;
                                             },
                                             "text/plain")
                                       : http.Put("/seen/streamed", c.body, "text/plain");
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "streamed|" + c.body);
  }
  // One request for each case, so none was sent again behind the test's back.
  EXPECT_EQ(recorder.count(), 4u);
}
#endif

TEST_F(HttpServerTest, PythonsHttpClientKeepsItsConnectionAcrossRequests) {
  start();
  // http.client drops its socket when the response says that the connection will close, so "c.sock
  // is not None" prints True only for a kept connection. The string body goes out with a
  // Content-Length.
  const std::string script =
      "import http.client, sys\n"
      "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
      "for body in ('one', 'two words'):\n"
      "    c.request('PUT', '/seen/x', body=body, headers={'Corvane-Protocol': '2'})\n"
      "    r = c.getresponse()\n"
      "    print(r.status, r.read().decode(), c.sock is not None)\n";
  VornTest::TempDir dir;
  const std::string path = dir.file("client.py");
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(script.c_str(), file);
  // Closed before python3 runs, so the whole script is on disk by then.
  std::fclose(file);
  EXPECT_EQ(run("timeout 30 python3 " + path + " " + std::to_string(port()) + " 2>&1"),
            "200 x|one True\n200 x|two words True\n");
  EXPECT_EQ(recorder.count(), 2u);
}

}  // namespace
