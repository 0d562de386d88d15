// A small root over the registry "root/services" (the test plug-in's good variant installed as
// "Parameters"), and the fixture that runs text commands against it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "framework/processing/DeferredDelegates.h"
#include "framework/system/SharedPtr.h"
#include "infrastructure/Root.h"
#include "infrastructure/SignalBlocks.h"
#include "network/http/HttpServer.h"
#include "platform/base/Command.h"
#include "platform/base/Event.h"
#include "tests/infrastructure/registry_fixture.h"

namespace VornTest {

// A root that answers services from its registry "root/services" and holds nothing else.
class TestRoot : public Root {
 public:
  TestRoot() {
    setName(Name("root"));
    mServices = createChildObject<Services>(Name("services"));
  }
  ~TestRoot() override { deleteAllObjects(); }

  Event& getClosedEvent() override { return mClosed; }
  Service* getServiceInstance(const String& name) override { return mServices->getService(name); }
  DeferredDelegates& getDelegates() override { return mDelegates; }
  const DeferredDelegates& getDelegates() const override { return mDelegates; }
  const Services* getServices() const override { return mServices; }
  Services* getServices() override { return mServices; }
  // This root keeps no acquisition sources: nothing here asks for them.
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
  Services* mServices;
};

class RootTest : public VornTest::RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    install(VORN_PLUGIN_GOOD, "libParameters.so");
    ASSERT_EQ(mRoot.getServices()->load(), STATUS_SUCCESS);
  }

  // The answer of a text command, with its status.
  std::pair<Status, std::string> command(const char* line) {
    String answer;
    const Status status = Commands::run(String(line), answer);
    return {status, std::string(answer.get())};
  }

  std::string writeSettings(const std::string& body) {
    const std::string path = mModule.file("launch.txt");
    std::ofstream(path) << "VORN-1.0 Object\nServiceLauncherSettings {\n" << body << "}\n";
    return path;
  }

  TestRoot mRoot;
};

}  // namespace VornTest
