// A simulated machine for one test: a fresh world under a unique name, the process placed on
// one of its hosts and running on the machine (the processes it starts load the machine's
// library), the PCI access layer back at its start state, and the clock faked so the layer's
// sleeps cost nothing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "links/pci/pci_port.h"
#include "links/pci/vorn_pci.h"
#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/pci_sim_port.h"
#include "platform/pcisim/pci_world.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/test_support.h"

class SimWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mEnv.unset("VORNPCI_AVOID_RELOAD");
    mEnv.unset("ADD_OHCI_VENDOR_ID");
    mEnv.unset("ADD_OHCI_DEVICE_ID");
    mEnv.unset("REDHAWK_CORVANE_ROOT");
    mWorldName = VornTest::uniqueName("vorn_sim_world_");
    mWorld = VornSim::World::create(mWorldName);
    ASSERT_TRUE(mWorld) << "cannot create the simulated world";
    mHost = mWorld->addHost("hostA");
    mEnv.set("VORN_SIM_WORLD", mWorldName);
    mEnv.set("VORN_SIM_HOST", "hostA");
    mEnv.set("VORN_SIM_LIBRARY", VORN_TEST_SIM_LIBRARY);
    VnPci_SetMachine(VornSim::machine());
    resetProcess();
    VnPciSetModulePath(mModules.path().c_str());
  }

  void TearDown() override {
    VnPci_ResetForTests();
    VnPci_SetMachine(nullptr);
    VornSim::resetProcessWorld();
    VornSim::clearRecords();
    mWorld.reset();
    VornSim::World::remove(mWorldName);
  }

  static void resetProcess() {
    VnPci_ResetForTests();
    VornSim::resetProcessWorld();
    VornSim::clearRecords();
  }

  // A script in the modules folder, with that mode.
  void writeScript(const std::string& name, mode_t mode = 0755) {
    std::ofstream(mModules.file(name)) << "#!/bin/sh\nexit 0\n";
    chmod(mModules.file(name).c_str(), mode);
  }

  int addBoard(uint16_t vendor, uint16_t device, int slot = 0, uint32_t bar0 = 0xFEBFF000, uint8_t irq = 11) {
    VornSim::DeviceSpec spec;
    spec.vendor = vendor;
    spec.device = device;
    spec.slot = slot;
    spec.irqLine = irq;
    spec.bars[0] = bar0;
    return mWorld->addDevice(mHost, spec);
  }

  VornSim::SimHost* host() { return mWorld->host(mHost); }

  ScopedEnv mEnv;
  FakeClock mClock;
  VornTest::TempDir mModules;
  std::string mWorldName;
  std::unique_ptr<VornSim::World> mWorld;
  int mHost = -1;
};
