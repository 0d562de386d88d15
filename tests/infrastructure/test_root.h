// A small root over the registry "root/services" (the test plug-in's good variant installed as
// "Parameters"), and the fixture that runs text commands against it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "platform/base/Command.h"
#include "tests/infrastructure/registry_fixture.h"
#include "tests/infrastructure/services_root.h"

namespace VornTest {

typedef ServicesRoot TestRoot;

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
