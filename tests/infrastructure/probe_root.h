// A root of the tests' own for the global root's handles: it counts its constructions,
// start-ups, shut-downs and destructions, notes what GlobalRoot::get() gave while it started,
// and starts up with the result the test sets.
#pragma once

#include "infrastructure/GlobalRoot.h"
#include "tests/infrastructure/plain_root.h"

namespace VornTest {

class ProbeRoot : public PlainRoot<BaseMasterRoot> {
 public:
  inline static int constructed = 0;
  inline static int shutdowns = 0;
  inline static int destroyed = 0;
  inline static bool publishedAtShutdown = false;
  inline static Status initializeResult = STATUS_SUCCESS;
  inline static ProbeRoot* last = nullptr;

  static void reset() {
    constructed = shutdowns = destroyed = 0;
    publishedAtShutdown = false;
    initializeResult = STATUS_SUCCESS;
    last = nullptr;
  }

  ProbeRoot() {
    ++constructed;
    last = this;
  }
  ~ProbeRoot() override { ++destroyed; }

  Status initialize(int port) override {
    initializedWithPort = port;
    foundDuringInitialize = GlobalRoot::get();
    return initializeResult;
  }
  void shutdown() override {
    ++shutdowns;
    publishedAtShutdown = BaseGlobalRoot::getGlobalData()->mHandle.load() == this;
  }

  Service* getServiceInstance(const String&) override { return nullptr; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }

  static constexpr int kMarker = 0x5e55;
  int marker = kMarker;  // set while the root is built, before it is published
  int initializedWithPort = -1;
  Root* foundDuringInitialize = nullptr;
};

}  // namespace VornTest
