// The child process of the root tests, one mode per role (the first argument):
//
//   standalone PORT             a standalone root on PORT (0: a free one); prints "port N"
//   session PORT                the same, publishing its node session as "remote_session";
//                               prints "port N id GUID"
//   root-info PORT ADDRESS...   a master root named with these public addresses, initialised on
//                               PORT, writes "root.info" beside this program; prints "saved"
//
// The serving modes serve until SIGTERM or SIGINT, then shut down and end with 0.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "infrastructure/MasterRoot.h"
#include "infrastructure/NodeSessions.h"
#include "platform/base/NetworkInterfaceManager.h"
#include "tests/infrastructure/deferred_call.h"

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
      session->setName(Name("remote_session"));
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

struct Mode {
  const char* name;
  int (*run)(int argc, char** argv);
};

const Mode kModes[] = {
    {"standalone", standalone},
    {"session", session},
    {"root-info", rootInfo},
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc >= 2) {
    for (const Mode& mode : kModes) {
      if (std::strcmp(argv[1], mode.name) == 0) return mode.run(argc, argv);
    }
  }
  std::fprintf(stderr, "usage: helper standalone PORT | session PORT | root-info PORT ADDRESS...\n");
  return 2;
}
