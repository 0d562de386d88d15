// A small root over the registry "root/services" (the test plug-in's good variant installed as
// "Parameters"), and the fixture that runs text commands against it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "infrastructure/Root.h"
#include "platform/base/Command.h"
#include "tests/infrastructure/plain_root.h"
#include "tests/infrastructure/registry_fixture.h"

namespace VornTest {

// A root that answers services from its registry "root/services" and holds nothing else.
class TestRoot : public PlainRoot<Root> {
 public:
  TestRoot() {
    setName(Name("root"));
    mServices = createChildObject<Services>(Name("services"));
  }
  ~TestRoot() override { deleteAllObjects(); }

  Service* getServiceInstance(const String& name) override { return mServices->getService(name); }
  const Services* getServices() const override { return mServices; }
  Services* getServices() override { return mServices; }

 private:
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
