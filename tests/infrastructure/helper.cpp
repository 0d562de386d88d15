// The child process of the root tests, one mode per role (the first argument):
//
//   standalone PORT             a standalone root on PORT (0: a free one); prints "port N"
//   session PORT                the same, publishing its node session as "remote_session";
//                               prints "port N id GUID"
//   global-root                 the process's global root (master or node session of the
//                               machine); prints "role master|node port N pid N" and serves until
//                               its standard input closes
//   closer PORT                 a program of another kind on PORT: accepts each connection and
//                               closes it at once; prints "listening" and runs until its
//                               standard input closes
//   refusing-master REFUSALS    a master on 2525 that grants a new port from 25260 up on every
//                               registration and refuses the first REFUSALS confirmations;
//                               prints "listening", then at each confirmation "validate N grant P
//                               held H kept K" (H 1 when the port of this grant is held, K the
//                               number of earlier grants still held); runs until its standard
//                               input closes
//   root-info PORT ADDRESS...   a master root named with these public addresses, initialised on
//                               PORT, writes "root.info" beside this program; prints "saved"
//   lone-debugger               the shared debugger's first callers (two threads) on a clock of
//                               its own, with no peer: prints "attempts N" (pauses spent), then,
//                               once its standard input closes, "after wait S get S value V
//                               pauses N" for a flag wait and a value wait of 1000 ms
//   child BEHAVIOUR WORD... OWNER GUID
//                               a child application launched by its owner: appends "word W" per
//                               word, "owner N" and "guid G" to the file named by
//                               VORN_CHILD_REPORT, then by BEHAVIOUR: "serve" serves a
//                               ChildApplication::Server ("child_server", on the owner id) on a
//                               free port, hands its address over, runs runMain and reports
//                               "ended"; "length:N" hands over the length N (N bytes of 'x'
//                               when they fit) and ends; "silent" ends without an answer
//   child-via-debugger          a child someone else started: takes its owner's id from the
//                               shared debugger, serves as "serve" does and publishes its address
//                               there
//   owner                       an owner that launches "child serve" (this program), prints
//                               "address A child PID" once answered and runs until killed
//   debug-peer                  the debugging peer: a standalone root on 2125 with the object
//                               "shared_values"; prints "port 2125", then one line per call
//
// The serving modes serve until SIGTERM or SIGINT, then shut down and end with 0.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/serialization/Serializer.h"
#include "infrastructure/ChildApplication.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "os/vorn_fpu.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "platform/base/SharedMemoryPosix.h"
#include "platform/base/Stream.h"
#include "infrastructure/debugger/SharedDebugger.h"
#include "tests/infrastructure/deferred_call.h"
#include "tests/infrastructure/manual_clock.h"
#include "tests/infrastructure/shared_values_peer.h"

namespace {

// Blocks the ending signals in every thread to come, so that main alone takes them.
sigset_t blockEndingSignals() {
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGTERM);
  sigaddset(&endings, SIGINT);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);
  return endings;
}

void waitForEnd(const sigset_t& endings) {
  int signal = 0;
  sigwait(&endings, &signal);
}

int serve(int argc, char** argv, bool publishSession) {
  if (argc != 3) return 2;
  const sigset_t endings = blockEndingSignals();
  StandaloneRoot root;
  if (root.initialize(std::atoi(argv[2])) != STATUS_SUCCESS) {
    std::fprintf(stderr, "helper: the root did not start\n");
    return 1;
  }
  if (publishSession) {
    // Published on the root's own thread: clients may already be asking.
    Guid id;
    const bool published = VornTest::DeferredCall::run(root.deferredDelegates, [&] {
      NodeSession* session = new NodeSession();
      session->id = Guid::getNew();
      session->httpPort = root.getPort();
      session->processPath = Path::join(Linux::getProcessFolder(), "helper");
      session->processId = getpid();
      session->parent = &root;
      (void)session->setName(Name("remote_session"));
      id = session->id;
    });
    if (!published) return 1;
    std::printf("port %d id %s\n", root.getPort(), id.toString().get());
  } else {
    std::printf("port %d\n", root.getPort());
  }
  std::fflush(stdout);
  waitForEnd(endings);
  root.uninitialize();
  return 0;
}

int standalone(int argc, char** argv) { return serve(argc, argv, false); }
int session(int argc, char** argv) { return serve(argc, argv, true); }

int rootInfo(int argc, char** argv) {
  if (argc < 4) return 2;
  List<String> addresses;
  for (int i = 3; i < argc; ++i) addresses.pushBackItem(String(argv[i]));
  NetworkInterfaceManager::edit()->setPublicIpList(addresses);
  MasterRoot root;
  const bool up = root.initialize(std::atoi(argv[2])) == STATUS_SUCCESS;
  if (up) root.saveInfosToFile();
  root.shutdown();
  std::printf(up ? "saved\n" : "not initialized\n");
  return up ? 0 : 1;
}

int globalRoot(int argc, char**) {
  if (argc != 2) return 2;
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  auto* const root = static_cast<SessionRoot*>(handle->getAsRoot());
  std::printf("role %s port %d pid %d\n", root->sessionMode ? "node" : "master", root->getHttpPort(), getpid());
  std::fflush(stdout);
  char buffer[256];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  handle = nullptr;
  std::printf("closed\n");
  return 0;
}

int closer(int argc, char** argv) {
  if (argc != 3) return 2;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0) {
    std::fprintf(stderr, "helper: port %s cannot be held\n", argv[2]);
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) {
    pollfd watched[2] = {{0, POLLIN, 0}, {listener, POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
    if ((watched[1].revents & POLLIN) != 0) {
      const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) close(connection);
    }
  }
  close(listener);
  return 0;
}

// Whether a listening socket could bind the port now.
bool portIsFree(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free = probe >= 0 && bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (probe >= 0) close(probe);
  return free;
}

class RefusingMaster : public StandaloneRoot {
 public:
  static constexpr int kFirstGrant = 25260;

  explicit RefusingMaster(long refusals) : mRefusals(refusals) {}
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<RefusingMaster>::get("RefusingMaster", &StandaloneRoot::getClassDescriptor,
                                                [](Descriptor& d) {
                                                  MethodBuilder registration;
                                                  registration.create(&RefusingMaster::registerNodeSession);
                                                  d.addMethod("registerNodeSession", registration);
                                                  MethodBuilder validation;
                                                  validation.create(&RefusingMaster::validate);
                                                  d.addMethod("validate", validation);
                                                });
  }

  // Runs on the root's deferred-delegates thread, like validate.
  Status registerNodeSession(const Path& processPath, int processId, ObjectPtr* session, String* description) {
    NodeSession granted;
    granted.id = Guid::getNew();
    granted.httpPort = kFirstGrant + mGrants++;
    granted.processPath = processPath;
    granted.processId = processId;
    *session = ObjectPtr(this);
    Serializer serializer;
    serializer.setIndentation(Serializer::Indentation::NONE);
    serializer.setLinkedObjects(Serializer::LinkedObjects::DONT_EXPORT);
    StringStream stream(description, 1024);
    return serializer.saveIntoStream(&granted, &stream, nullptr);
  }

  Status validate() {
    const int current = kFirstGrant + mGrants - 1;
    int kept = 0;
    for (int earlier = kFirstGrant; earlier < current; ++earlier) kept += portIsFree(earlier) ? 0 : 1;
    ++mValidations;
    std::printf("validate %ld grant %d held %d kept %d\n", mValidations, current, portIsFree(current) ? 0 : 1, kept);
    std::fflush(stdout);
    return mValidations <= mRefusals ? STATUS_FAILURE : STATUS_SUCCESS;
  }

 private:
  long mRefusals;
  long mValidations = 0;
  int mGrants = 0;
};

int refusingMaster(int argc, char** argv) {
  if (argc != 3) return 2;
  RefusingMaster master(std::atol(argv[2]));
  if (master.initialize(MasterRoot::MasterNodeHttpPort) != STATUS_SUCCESS) {
    std::fprintf(stderr, "helper: 2525 cannot be held\n");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  char buffer[64];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  master.uninitialize();
  return 0;
}

int loneDebugger(int argc, char**) {
  if (argc != 2) return 2;
  VornTest::ManualClock clock;
  std::thread other([] { SharedDebugger::raiseFlag("first"); });
  SharedDebugger::shareStringValue("second", "value");
  other.join();
  std::printf("attempts %d\n", clock.sleeps());
  std::fflush(stdout);
  char buffer[64];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  const int before = clock.sleeps();
  SharedDebugger::raiseFlag("third");
  const Status waited = SharedDebugger::waitForFlag("first", 1000);
  String value("unchanged");
  const Status got = SharedDebugger::getSharedStringValue("second", value, 1000);
  std::printf("after wait %d get %d value %s pauses %d\n", static_cast<int>(waited), static_cast<int>(got), value.get(), clock.sleeps() - before);
  return 0;
}

// Appends one line to the child's report file.
void report(const std::string& line) {
  const char* const path = std::getenv("VORN_CHILD_REPORT");
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// Serves a ChildApplication::Server on the owner id until runMain ends; answer gets its address.
int serveChild(int ownerId, const std::function<bool(const String&)>& answer) {
  StandaloneRoot root;
  if (root.initialize(0) != STATUS_SUCCESS) return 1;
  ChildApplication::Server* server = nullptr;
  if (!VornTest::DeferredCall::run(root.deferredDelegates, [&] {
        server = root.createChildObject<ChildApplication::Server>(Name("child_server"), ownerId);
      })) {
    return 1;
  }
  const String address = String::format("127.0.0.1:%0/resources/root/child_server", root.getPort());
  if (!answer(address)) return 1;
  report("serving");
  ChildApplication::runMain(server);
  report("ended");
  root.uninitialize();
  return 0;
}

int child(int argc, char** argv) {
  if (argc < 5) return 2;
  for (int i = 3; i < argc - 2; ++i) report(std::string("word ") + argv[i]);
  report(std::string("owner ") + argv[argc - 2]);
  report(std::string("guid ") + argv[argc - 1]);
  const std::string behaviour = argv[2];
  if (behaviour == "silent") return 1;
  const Guid id{String(argv[argc - 1])};
  SharedMemoryPosix memory;
  memory.createName(id);
  NamedEventPosix event(ChildApplication::getNamedEventName(id), false);
  if (memory.doOpen(ChildApplication::kHandOverSize) != STATUS_SUCCESS || !event.isValid()) return 1;
  char* const bytes = static_cast<char*>(memory.getBuffer());
  const auto handOver = [&](std::int32_t length, const char* text) {
    std::memcpy(bytes, &length, sizeof length);
    if (length >= 0 && length <= ChildApplication::kHandOverTextMax) std::memcpy(bytes + 4, text, static_cast<size_t>(length));
    event.setSignal();
  };
  if (behaviour.rfind("length:", 0) == 0) {
    const std::int32_t length = std::atoi(behaviour.c_str() + 7);
    const std::string text(length > 0 && length <= ChildApplication::kHandOverTextMax ? static_cast<size_t>(length) : 0, 'x');
    handOver(length, text.c_str());
    return 0;
  }
  if (behaviour != "serve") return 2;
  return serveChild(std::atoi(argv[argc - 2]), [&](const String& address) {
    handOver(address.getCount(), address.get());
    return true;
  });
}

int childViaDebugger(int argc, char**) {
  if (argc != 2) return 2;
  String owner;
  if (SharedDebugger::getSharedStringValue("ChildApplication::Client", owner, 15000) != STATUS_SUCCESS) return 1;
  report(std::string("owner ") + owner.get());
  return serveChild(std::atoi(owner.get()), [](const String& address) {
    SharedDebugger::shareStringValue("ChildApplication::Server", address);
    return true;
  });
}

int owner(int argc, char**) {
  if (argc != 2) return 2;
  Vorn::SharedPtr<ChildApplication::Owner::Remote> remote =
      ChildApplication::Owner::start(Path::join(Linux::getProcessFolder(), "helper"), "child serve", 0);
  String address;
  if (!remote || remote->waitRemoteServer(address) != STATUS_SUCCESS) return 1;
  auto* const launched = static_cast<ChildApplication::Owner::NeedToStart*>(remote.get());
  std::printf("address %s child %d\n", address.get(), launched->getChildProcessId());
  std::fflush(stdout);
  for (;;) pause();
}

int debugPeer(int argc, char**) {
  if (argc != 2) return 2;
  const sigset_t endings = blockEndingSignals();
  StandaloneRoot root;
  if (root.initialize(2125) != STATUS_SUCCESS) {
    std::fprintf(stderr, "helper: 2125 cannot be held\n");
    return 1;
  }
  const bool made = VornTest::DeferredCall::run(root.deferredDelegates, [&] {
    root.createChildObject<VornTest::SharedValues>(Name("shared_values"))->report = stdout;
  });
  if (!made) return 1;
  std::printf("port %d\n", root.getPort());
  std::fflush(stdout);
  waitForEnd(endings);
  root.uninitialize();
  return 0;
}

struct Mode {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Mode kModes[] = {
    {"standalone", standalone},
    {"session", session},
    {"root-info", rootInfo},
    {"global-root", globalRoot},
    {"closer", closer},
    {"refusing-master", refusingMaster},
    {"debug-peer", debugPeer},
    {"lone-debugger", loneDebugger},
    {"child", child},
    {"child-via-debugger", childViaDebugger},
    {"owner", owner},
};

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2) {
    for (const Mode& mode : kModes) {
      if (std::strcmp(argv[1], mode.name) == 0) return mode.run(argc, argv);
    }
  }
  std::fprintf(stderr, "usage: helper standalone PORT | session PORT | root-info PORT ADDRESS... | global-root\n");
  return 2;
}
