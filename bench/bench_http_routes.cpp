// The resource routes beside cpp-httplib: a GET of an I32 field (the "get" command on the root's
// deferred-delegates thread: two more thread hops) and of "&name" (read on the connection
// thread), on 1 and 16 keep-alive connections, one per benchmark thread; cpp-httplib serves the
// same body bytes on another loopback port. One load client for all. Requests per second.
// And the push route: F64 values in frames of 100 pushed into a field over one stream, values per
// second (the stream is drained by a last frame whose setter the benchmark waits for).
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/http_bench_support.h"
#include "bench/http_load_client.h"
#include "framework/commands/RootObjects.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnectionsManager.h"
#include "framework/processing/DeferredDelegates.h"
#include "framework/reflection/ClassDescriptor.h"
#include "network/http/HttpServer.h"
#include "os/vorn_fpu.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "platform/base/PlatformLog.h"
#include "platform/base/Socket.h"

namespace {

using VornBench::CoreZeroPool;
using VornBench::LoadClient;

// Installed as the log sink by served(), so that log lines are dropped while the servers are being
// timed.
void quiet(void*, VornPlatform::LogKind, const char*) {}

// Served object with a plain field to read (count), a plain field to flood with pushes (level) and
// one whose setter wakes a waiter (mark). The lock guards mark alone; count and level are reached
// without it.
class Meter : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<Meter>::get("HttpBench::Meter", &Object::getClassDescriptor, [](Descriptor& d) {
      d.addField("count", VORN_FIELD_PLACE(Meter, count));
      d.addField("level", VORN_FIELD_PLACE(Meter, level));
      if (Field* field = d.addField("mark", VORN_FIELD_PLACE(Meter, mark))) {
        // Sends writes to mark through setMark instead of storing into the field's place; a plain
        // store would leave waitMark asleep.
        field->setCustomSetter<I32, Meter>(&Meter::setMark);
      }
    });
  }
  Status setMark(const I32& value) {
    {
      // The inner scope releases the lock before notify_all, so a woken waiter does not at once
      // block on it again.
      std::lock_guard<std::mutex> hold(lock);
      mark = value;
    }
    changed.notify_all();
    return STATUS_SUCCESS;
  }
  bool waitMark(I32 value) {
    std::unique_lock<std::mutex> hold(lock);
    // The test is for equality, not for "at least": it returns true at once if mark already holds
    // value, and false if 30 seconds pass without that value being seen.
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return mark == value; });
  }

  I32 count = 123456;
  F64 level = 0;
  I32 mark = 0;
  std::mutex lock;
  std::condition_variable changed;
};

struct Served {
  Vorn::SharedPtr<HttpServer> server;
  RootObjects* root = nullptr;
  DeferredDelegates delegates;
  Meter* meter = nullptr;
  Natural levelId = 0;
  Natural markId = 0;
  std::string fieldRequest;
  std::string nameRequest;
  std::string fieldBody;
  std::string nameBody;
  int theirPort = 0;
  httplib::Server theirs;
  // Never joined. Destroying a joinable std::thread calls std::terminate, so a Served has to live
  // until the process ends.
  std::thread theirThread;
};

// Opens a push connection to one field of the meter and returns the id that frames carry to
// address it. The type must match what the frames hold: F64 for level, I32 for mark. The id stays
// 0 if the manager does not fill it in.
Natural openPush(Served& s, const char* field, const Descriptor* type) {
  ObjectPtr connection;
  Natural id = 0;
  PushConnectionsManager* manager = s.server->getPushConnectionsManager();
  (void)manager->openConnection(s.meter->getName(), String(field), Link<Descriptor>(type), &connection, &id);
  return id;
}

// The body our server answers to path, read by cpp-httplib's client.
std::string bodyOf(int port, const char* path) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30);
  const httplib::Headers headers = {{"Corvane-Protocol", "2"}};
  const httplib::Result result = client.Get(path, headers);
  // A failed transfer and any status but 200 both give an empty string, which BM_OurFieldGet and
  // BM_OurNameGet take as "not served".
  return result && result->status == 200 ? result->body : std::string();
}

Served& served() {
  // Initialization of a local static runs once even when 16 benchmark threads arrive together: the
  // others block until the lambda returns, then share the same servers.
  static Served* s = [] {
    VornPlatform::setLogSink(quiet, nullptr);
    auto* made = new Served();  // never freed: the servers' threads end with the process
    List<String> loopback;
    loopback.pushBackItem(String("127.0.0.1"));
    NetworkInterfaceManager::edit()->setPublicIpList(loopback);
    made->server = new HttpServer(1, 2);
    // Leaves a partly built Served: the bodies are empty, meter is null and theirPort is 0.
    if (made->server->initialize(0) != STATUS_SUCCESS) return made;
    made->root = new RootObjects(String(made->server->getName()).append("/resources/root"));
    (void)made->delegates.startAutoProcessing();
    made->meter = made->root->createChildObject<Meter>(Name("meter"));
    (void)made->server->acceptClients(made->root, &made->delegates, PushConnectionsManager::create(made->root));
    made->levelId = openPush(*made, "level", DescriptorHelper<F64>::getDescriptor());
    made->markId = openPush(*made, "mark", DescriptorHelper<I32>::getDescriptor());
    made->fieldRequest = "GET /resources/root/meter&count?format=text HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n";
    made->nameRequest = "GET /resources/root/meter&name?format=text HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n";
    // Read through our own server, which must already accept clients, and before cpp-httplib
    // starts, whose handlers then return these stored bytes. Nothing here changes count, so both
    // sides keep sending equal bodies.
    made->fieldBody = bodyOf(made->server->getPort(), "/resources/root/meter&count?format=text");
    made->nameBody = bodyOf(made->server->getPort(), "/resources/root/meter&name?format=text");
    // cpp-httplib runs each connection as one task that lasts as long as the connection is kept
    // alive, so the 16-thread runs need at least 16 tasks running at once.
    made->theirs.new_task_queue = [] { return new CoreZeroPool(32); };
    made->theirs.set_tcp_nodelay(true);
    // cpp-httplib closes a connection after this many requests; a low limit would make exchange()
    // fail in the middle of a run.
    made->theirs.set_keep_alive_max_count(1 << 30);
    made->theirs.set_keep_alive_timeout(900);
    made->theirs.Get("/field", [made](const httplib::Request&, httplib::Response& response) {
      response.set_content(made->fieldBody, "text/plain");
    });
    made->theirs.Get("/name", [made](const httplib::Request&, httplib::Response& response) {
      response.set_content(made->nameBody, "text/plain");
    });
    // Binding apart from listening makes the port chosen by the system known before the thread
    // starts.
    made->theirPort = made->theirs.bind_to_any_port("127.0.0.1");
    made->theirThread = std::thread([made] { made->theirs.listen_after_bind(); });
    while (!made->theirs.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return made;
  }();
  return *s;
}

// Each benchmark thread opens its own connection ahead of the timed loop and sends the next
// request only after the previous exchange has returned, so the rate follows from the round-trip
// time.
void roundTrips(benchmark::State& state, int port, const std::string& request) {
  LoadClient client(port, request.c_str());
  if (!client.isOpen()) {
    state.SkipWithError("no connection");
    return;
  }
  for (auto _ : state) {
    if (!client.exchange()) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  // The library sums this over the threads, so the 16-thread figure is the total of all
  // connections.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_OurFieldGet(benchmark::State& state) {
  Served& s = served();
  // No return is needed: once an error is set, the loop in roundTrips runs no iterations.
  if (s.fieldBody.empty()) state.SkipWithError("the field is not served");
  roundTrips(state, s.server->getPort(), s.fieldRequest);
}
// Wall time is used because the benchmark thread mostly waits while server threads work; its own
// CPU time would inflate the rate.
BENCHMARK(BM_OurFieldGet)->Threads(1)->Threads(16)->UseRealTime();

void BM_CppHttplibFieldBody(benchmark::State& state) {
  roundTrips(state, served().theirPort, "GET /field HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}
BENCHMARK(BM_CppHttplibFieldBody)->Threads(1)->Threads(16)->UseRealTime();

void BM_OurNameGet(benchmark::State& state) {
  Served& s = served();
  if (s.nameBody.empty()) state.SkipWithError("the name is not served");
  roundTrips(state, s.server->getPort(), s.nameRequest);
}
BENCHMARK(BM_OurNameGet)->Threads(1)->Threads(16)->UseRealTime();

void BM_CppHttplibNameBody(benchmark::State& state) {
  roundTrips(state, served().theirPort, "GET /name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}
BENCHMARK(BM_CppHttplibNameBody)->Threads(1)->Threads(16)->UseRealTime();

// Appends the value in the machine's own byte order. T sets the width on the wire, so callers name
// it rather than let an int argument decide.
template <class T>
void appendBytes(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// Frames of 100 F64 values, as many as fill about 64 KiB, written back to back; each iteration
// ends once a marking frame behind them has been applied.
void BM_PushF64Frames(benchmark::State& state) {
  Served& s = served();
  constexpr int kValues = 100;
  constexpr int kFrames = 80;
  std::string frames;
  for (int f = 0; f < kFrames; ++f) {
    // A frame is an id, a value count and the values: 80 * (4 + 4 + 100 * 8) = 64640 bytes in all.
    // Only the first one carries level's id.
    appendBytes<Natural>(frames, f == 0 ? s.levelId : 0xFFFFFFFFu);
    appendBytes<Natural>(frames, kValues);
    // Frame 2, value 3 gives 203.5; the last value is 7999.5.
    for (int v = 0; v < kValues; ++v) appendBytes<F64>(frames, f * kValues + v + 0.5);
  }
  Socket socket;
  const std::string request = "PUT /push/ HTTP/1.1\r\nCorvane-Protocol: 2\r\n\r\n";
  if (socket.open(String("127.0.0.1"), s.server->getPort()) != STATUS_SUCCESS ||
      socket.write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size())) {
    state.SkipWithError("no stream");
    return;
  }
  char answer[256];
  bool ready = false;
  (void)socket.waitForData(ready, 10000);
  if (!ready || socket.read(answer, sizeof answer) <= 0) {
    state.SkipWithError("no answer");
    return;
  }
  I32 mark = 0;
  for (auto _ : state) {
    // The frames are built once, but this copy of them is part of the timed work.
    std::string burst = frames;
    appendBytes<Natural>(burst, s.markId);
    appendBytes<Natural>(burst, 1);
    appendBytes<I32>(burst, ++mark);
    // A short write ends the test before waitMark, which could otherwise hold it for 30 seconds.
    if (socket.write(burst.data(), static_cast<int>(burst.size())) != static_cast<int>(burst.size()) ||
        !s.meter->waitMark(mark)) {
      state.SkipWithError("stream broken");
      break;
    }
  }
  // Counts 8000 values per iteration; the marking value is left out.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kValues);
}
// Has to stay at one thread: the meter is shared, and a second stream could overwrite a mark
// before its waiter sees it.
BENCHMARK(BM_PushF64Frames)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Skips static destructors and exit handlers, which would otherwise run while server threads are
  // still active.
  std::_Exit(0);
}
