// The device blocks' fixture: the test runs in a working directory of its own, where it writes
// the device configuration files, under a wall clock that stands at one known second (so the
// Modbus log file's name is known), with its log captured. A root of the tests' own is published
// on request: with the registry over the tests' Services folder, which holds the test plug-in
// (device_plugin.cpp: "MODBUS/Modbus" and "IEC104/IEC_104"), or with no service at all.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "blocks/simulink/BlockEntry.h"
#include "infrastructure/services/Services.h"
#include "platform/base/Event.h"
#include "platform/base/WallClock.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/support/block_record.h"
#include "tests/support/test_support.h"

namespace BlocksTest {

// A root whose service lookups go to a registry of the plug-ins of the tests' Services folder,
// identified at its start; it counts the lookups.
class DeviceRoot : public VornTest::PlainRoot<BaseMasterRoot> {
 public:
  DeviceRoot() { (void)setName(Name("root")); }
  ~DeviceRoot() override { deleteAllObjects(); }
  Status initialize(int) override {
    mServices = createChildObject<Services>(Name("services"));
    return mServices->initialize(true);
  }
  void shutdown() override {}
  Service* getServiceInstance(const String& name) override {
    ++lookups;
    return mServices != nullptr ? mServices->getService(name) : nullptr;
  }
  const Services* getServices() const override { return mServices; }
  Services* getServices() override { return mServices; }

  int lookups = 0;

 private:
  Services* mServices = nullptr;
};

// Stands at one second; its waits are the system's.
class StandingClock : public WallClock {
 public:
  explicit StandingClock(U32 seconds) : mSeconds(seconds) {}
  U32 getCurrentSeconds() override { return mSeconds; }
  Integer waitForFirst(Event* const* events, int count, long long milliseconds) override {
    return Event::waitForFirst(events, count, milliseconds);
  }

 private:
  U32 mSeconds;
};

class DeviceBlockFixture : public ::testing::Test {
 protected:
  // 2024-01-31 17:45:02 UTC.
  static constexpr U32 kNow = 1706723102;
  static constexpr const char* kNowText = "20240131_174502";

  void SetUp() override {
    SimulinkBlocks::startFramework();
    mPrevious = std::filesystem::current_path();
    mWork = std::filesystem::canonical(mDir.path()).string();
    std::filesystem::current_path(mWork);
    WallClock::install(&mClock);
  }
  void TearDown() override {
    mRoot = nullptr;
    (void)BlockRoot::release();
    WallClock::install(nullptr);
    std::filesystem::current_path(mPrevious);
  }

  // Publishes the tests' root, with the registry of the plug-ins or without any service.
  void publishRoot(bool withServices = true) {
    if (withServices) {
      mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<DeviceRoot>>();
    } else {
      mRoot = BaseGlobalRoot::initializeAs<TypedGlobalRoot<TestRoot>>();
    }
    ASSERT_TRUE(mRoot) << "the tests' root";
  }
  DeviceRoot* deviceRoot() const { return mRoot ? dynamic_cast<DeviceRoot*>(mRoot->getAsRoot()) : nullptr; }
  static bool anyRoot() { return BaseGlobalRoot::getGlobalData()->mHandle.load() != nullptr; }

  // Writes a file under the working directory (its folders made); its path.
  std::string write(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = std::filesystem::path(mWork) / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << content;
    return path.string();
  }
  // A device configuration file's text: one FakeDevice.
  static std::string fakeDevice(int inputs, int outputs, int width, double gain, const char* name = "device") {
    return "VORN-1.0 Object\nFakeDevice {\nname=" + std::string(name) + "\ninputs=" + std::to_string(inputs) +
           "\noutputs=" + std::to_string(outputs) + "\nwidth=" + std::to_string(width) +
           "\ngain=" + std::to_string(gain) + "\n}\n";
  }
  std::string modbusLogPath() const { return mWork + "/modbus_" + kNowText + ".log"; }

  VornTest::TempDir mDir;
  std::string mWork;  // the working directory, as the system names it
  std::filesystem::path mPrevious;
  StandingClock mClock{kNow};
  VornTest::LogCapture mLog;
  Vorn::SharedPtr<BaseGlobalRoot> mRoot;
};

}  // namespace BlocksTest
