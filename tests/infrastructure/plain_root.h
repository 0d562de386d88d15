// The Root operations that the tests' own small roots answer alike: their own closed event,
// deferred delegates and signal blocks; no acquisition sources (nothing asks for them), push
// manager, HTTP server or notification centre. Base is Root or a root class derived from it.
#pragma once

#include <cstdlib>

#include "framework/processing/DeferredDelegates.h"
#include "framework/system/SharedPtr.h"
#include "infrastructure/Root.h"
#include "infrastructure/SignalBlocks.h"
#include "network/http/HttpServer.h"
#include "platform/base/Event.h"

namespace VornTest {

template <class Base>
class PlainRoot : public Base {
 public:
  Event& getClosedEvent() override { return mClosed; }
  DeferredDelegates& getDelegates() override { return mDelegates; }
  const DeferredDelegates& getDelegates() const override { return mDelegates; }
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

 private:
  Event mClosed;
  DeferredDelegates mDelegates;
  SignalBlocks mSignalBlocks;
};

}  // namespace VornTest
