// A root of the tests' own for the global root's handles: it counts its constructions,
// start-ups, shut-downs and destructions, notes what GlobalRoot::get() gave while it started,
// and starts up with the result the test sets.
#pragma once

#include <cstdlib>

#include "framework/processing/DeferredDelegates.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/SignalBlocks.h"
#include "network/http/HttpServer.h"
#include "platform/base/Event.h"

namespace VornTest {

class ProbeRoot : public BaseMasterRoot {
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

  Event& getClosedEvent() override { return mClosed; }
  Service* getServiceInstance(const String&) override { return nullptr; }
  DeferredDelegates& getDelegates() override { return mDelegates; }
  const DeferredDelegates& getDelegates() const override { return mDelegates; }
  const Services* getServices() const override { return nullptr; }
  Services* getServices() override { return nullptr; }
  // Nothing here asks for acquisition sources.
  const AcquisitionSources& getAcquisitionSources() const override { std::abort(); }
  AcquisitionSources& getAcquisitionSources() override { std::abort(); }
  const SignalBlocks& getSignalBlocks() const override { return mSignalBlocks; }
  SignalBlocks& getSignalBlocks() override { return mSignalBlocks; }
  void SetCorvaneWebServerPort(int) override {}
  const PushConnectionsManager* getPushConnectionsManager() const override { return nullptr; }
  PushConnectionsManager* getPushConnectionsManager() override { return nullptr; }
  Vorn::SharedPtr<HttpServer> getHttpServer() const override { return Vorn::SharedPtr<HttpServer>(); }
  NotificationCenter* getNotificationCenter() override { return nullptr; }
  bool isSimulationRunning() const override { return false; }
  void saveInfosToFile() override {}

  static constexpr int kMarker = 0x5e55;
  int marker = kMarker;  // set while the root is built, before it is published
  int initializedWithPort = -1;
  Root* foundDuringInitialize = nullptr;

 private:
  Event mClosed;
  DeferredDelegates mDelegates;
  SignalBlocks mSignalBlocks;
};

}  // namespace VornTest
