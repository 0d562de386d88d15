// A host of the simulated world whose cards the driver opens as on hardware: the helper module
// loaded, the interrupt module in the platform root, the driver's state back at its start.
#pragma once

#include <sys/stat.h>

#include <fstream>

#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_open.h"
#include "links/ohci/ohci_recv.h"
#include "platform/ohcisim/ohci_sim.h"
#include "tests/links/ohci/sim_fixture.h"

class OhciOpenTest : public SimWorldTest {
 protected:
  void SetUp() override {
    SimWorldTest::SetUp();
    host()->moduleLoaded = 1;
    mkdir((mRoot.path() + "/common").c_str(), 0755);
    mkdir((mRoot.path() + "/common/bin").c_str(), 0755);
    std::ofstream(mRoot.file("common/bin/OhciIsr.ko")) << "interrupt module";
    mEnv.set("REDHAWK_CORVANE_ROOT", mRoot.path());
    for (const char* name : {"OHCI_MAX_REC_BYTES", "OHCI_FAIRNESS_CONTROL", "OHCI_PRIORITY_BUDGET", "OHCI_GAP_COUNT",
                             "OHCI_VERBOSE_INIT", "OHCI_VERBOSE_RECV", "OHCI_VERBOSE_SEND", "OHCI_RECV_SLEEP_DURATION",
                             "OHCI_TX_SPEED_CODE", "PRINT_LOG_LEVEL"}) {
      mEnv.unset(name);
    }
    resetDriver();
    mLevel = global_print_level;
  }

  void TearDown() override {
    for (OhciHandle& slot : OhciCardDevice) {
      while (slot != nullptr && OhciClose(slot) == 1) {
      }
      slot = nullptr;
    }
    global_print_level = mLevel;
    resetDriver();
    SimWorldTest::TearDown();
  }

  static void resetDriver() {
    OhciOpen_ResetForTests();
    OhciBus_ResetForTests();
    OhciRecv_ResetForTests();
    g_OhciCurrentErr = 2;
  }

  // A card on this host, BAR windows one page apart.
  VornSim::OhciCardState* addCard(uint32_t guidLo, uint16_t device = 0x8023, int slot = 0,
                                  VornSim::OhciCardSpec spec = {}) {
    spec.guidLo = guidLo;
    VornSim::DeviceSpec pci;
    pci.vendor = 0x104C;
    pci.device = device;
    pci.slot = slot;
    pci.bars[0] = 0xFEB00000u + 0x1000u * static_cast<uint32_t>(host()->deviceCount);
    int index = VornSim::addOhciCard(*mWorld, mHost, spec, pci);
    return VornSim::ohciCard(*mWorld, mHost, index);
  }

  int blocksInUse() const {
    int used = 0;
    for (const VornSim::SimBlock& block : mWorld->layout()->blocks) used += block.kind != VornSim::kBlockFree;
    return used;
  }

  VornTest::TempDir mRoot;
  int mLevel = VORN_LEVEL_ALWAYS;
};
