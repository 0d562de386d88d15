// The example model started by the launcher stand-in with the daemon's registry and the
// platform's watchdog, and a loopback host connected to both of its ports: the end-to-end
// bench of the host-service tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace VornTest {

class ExampleBench : public DaemonRegistryTest {
 protected:
  // Starts the model (simulation mode unless told otherwise) with extra environment settings
  // and connects the host; false when it does not come up.
  bool start(const std::vector<std::string>& environment = {}, const char* mode = "1") {
    SubsystemPorts ports;
    if (!launch(&ports, environment, mode)) return false;
    if (!requests.connect("127.0.0.1", ports.request) || !sends.connect("127.0.0.1", ports.send)) return false;
    host = std::make_unique<HostReceiver>(sends);
    requests.startKeepAlive(1000);
    return host->wait(20, -1);  // the execution loop runs
  }

  // Starts the model and waits for its ports, for a host of the test's own.
  bool launch(SubsystemPorts* ports, const std::vector<std::string>& environment = {}, const char* mode = "1") {
    std::vector<std::string> argv = {VORN_TEST_LAUNCHER, "--mode", mode, "--timeout", "60", "--env", "DISPLAY_PRINTF=ON",
                                     "--env", std::string("REDHAWK_CORVANE_ROOT=") + VORN_TEST_PLATFORM_ROOT};
    for (const std::string& setting : environment) {
      argv.push_back("--env");
      argv.push_back(setting);
    }
    argv.push_back("--node");
    argv.push_back(std::string("1,bench,sm_model,0.00005,") + TARN_1_SM_EXECUTABLE);
    mLauncher.reset(new ChildProcess(argv, std::map<std::string, std::string>{}, mDir.path()));
    return waitForPorts(*mLauncher, 1, ports);
  }

  // Resets the model and waits for the launcher to end; its exit status.
  int finish() {
    if (host) {
      requests.systemCommand(VornHostTool::kStopReceiving, 999);
      host->wait(22, -1);
      requests.stopKeepAlive();
    }
    return mLauncher->wait(std::chrono::seconds(60));
  }

  void TearDown() override {
    if (mLauncher && mLauncher->running()) {
      // Killed outright, the launcher would leave its subsystem and watchdog running.
      mLauncher->signal(SIGINT);
      mLauncher->wait(std::chrono::seconds(15));
    }
    host.reset();
    requests.stopKeepAlive();
    mLauncher.reset();
    DaemonRegistryTest::TearDown();
  }

  std::string output() const { return mLauncher ? mLauncher->output() : std::string(); }

  VornHostTool::RequestLink requests;
  VornHostTool::SendLink sends;
  std::unique_ptr<HostReceiver> host;
  TempDir mDir;
  std::unique_ptr<ChildProcess> mLauncher;
};

}  // namespace VornTest
