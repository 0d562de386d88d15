// The other process of the tests and benchmark of calls by name between processes: a subsystem
// with the process root every executable publishes (HTTP and shared-memory servers), a core
// "peer" serving the points of CallsModel, and under its manager the client a slave end
// publishes ("calls_client") and a manager of a later version ("future"), whose thread mode is a
// name this build does not know. Exchangers of the factory "callsproc" are made on request.
//
// usage: exchange_calls_peer NON_UHP|UHP
// Prints "peer ready <manager> <client> <future>" (full names), then serves until its standard
// input says "end", closes, or ten minutes have passed; exits 0 when everything went in order.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exchange/SimCore.h"
#include "exchange/exchangers/SyncExchangerFactory.h"
#include "framework/reflection/TypedMethod.h"
#include "framework/reflection/System.h"
#include "infrastructure/GlobalRoot.h"
#include "numeric/NumericTypes.h"
#include "os/vorn_fpu.h"
#include "tests/exchange/calls_model.h"
#include "tests/infrastructure/deferred_call.h"

namespace {

class FutureManager : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<FutureManager>::get("ExchangeCallsPeer::FutureManager", &Object::getClassDescriptor,
                                               [](Descriptor& d) {
                                                 MethodBuilder builder;
                                                 builder.create(&FutureManager::getCurrentThreadMode);
                                                 d.addMethod("getCurrentThreadMode", builder);
                                               });
  }
  Status getCurrentThreadMode(String* mode) {
    *mode = "TURBO";
    return STATUS_SUCCESS;
  }
};

const int gPeerFactory = registerSyncExchangerFactory<ExchangeCalls::PlainExchangerFactory>("callsproc");

// Whether "end" came on standard input (false: it closed, or nothing came in time).
bool waitForEnd() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::string line;
  while (std::chrono::steady_clock::now() < end) {
    pollfd ready = {0, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (read(0, &c, 1) != 1) return false;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line == "end") return true;
    line.clear();
  }
  return false;
}

std::string fullName(const Object* object) { return ExchangeTest::text(object->getName().getFullName()); }

}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc != 2 || (std::strcmp(argv[1], "NON_UHP") != 0 && std::strcmp(argv[1], "UHP") != 0)) {
    std::fprintf(stderr, "usage: exchange_calls_peer NON_UHP|UHP\n");
    return 2;
  }
  const ThreadModes::Type mode = std::strcmp(argv[1], "UHP") == 0 ? ThreadModes::UHP : ThreadModes::NON_UHP;
  // As a subsystem starts: the framework, then the numeric types its points are typed by.
  if (System::initialize() != STATUS_SUCCESS || VornNumeric::createDescriptors() != STATUS_SUCCESS) {
    std::fprintf(stderr, "exchange_calls_peer: the framework did not start\n");
    return 1;
  }
  Vorn::SharedPtr<BaseGlobalRoot> handle = GlobalRoot::initialize();
  if (!handle) {
    std::fprintf(stderr, "exchange_calls_peer: no process root\n");
    return 1;
  }
  DeferredDelegates& delegates = handle->getAsRoot()->getDelegates();
  ExchangeCalls::CallsModel model;
  auto core = std::make_unique<SimCore>();
  SubSystemExchanger::Client* client = nullptr;
  FutureManager* future = nullptr;
  std::string names;
  // While the root serves, its tree changes on its deferred thread, where remote calls reach it.
  const bool made = VornTest::DeferredCall::run(delegates, [&] {
    if (core->initialize(&model, ThreadMode(mode), String("peer")) != STATUS_SUCCESS) return;
    SyncExchangerManager* const manager = core->getSyncExchangerManager();
    client = manager->createChildObject<SubSystemExchanger::Client>(Name("calls_client"));
    client->initialize(manager, nullptr);
    future = manager->createChildObject<FutureManager>(Name("future"));
    names = fullName(manager) + " " + fullName(client) + " " + fullName(future);
  });
  if (!made || names.empty()) {
    std::fprintf(stderr, "exchange_calls_peer: the core did not start\n");
    return 1;
  }
  std::printf("peer ready %s\n", names.c_str());
  std::fflush(stdout);
  const bool ended = waitForEnd();
  const bool gone = VornTest::DeferredCall::run(delegates, [&] {
    client->getRoot()->deleteObject(client);
    future->getRoot()->deleteObject(future);
    core.reset();
  });
  handle = Vorn::SharedPtr<BaseGlobalRoot>();
  std::printf("peer done\n");
  std::fflush(stdout);
  return ended && gone ? 0 : 1;
}
