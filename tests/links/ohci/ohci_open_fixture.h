// A host of the simulated world whose cards the driver opens as on hardware: the helper module
// loaded, the interrupt module in the platform root, the driver's state back at its start.
#pragma once

#include <sys/stat.h>

#include <fstream>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_open.h"
#include "links/ohci/ohci_recv.h"
#include "platform/ohcisim/ohci_sim.h"
#include "rtcore/print.h"
#include "tests/links/ohci/sim_fixture.h"

class OhciOpenTest : public SimWorldTest {
 protected:
  // The base SetUp comes first because host(), the world and the saved environment are used right
  // after it.
  void SetUp() override {
    SimWorldTest::SetUp();
    host()->moduleLoaded = 1;
    mkdir((mRoot.path() + "/common").c_str(), 0755);
    mkdir((mRoot.path() + "/common/bin").c_str(), 0755);
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before an open can look for it.
    std::ofstream(mRoot.file("common/bin/OhciIsr.ko")) << "interrupt module";
    mEnv.set("REDHAWK_CORVANE_ROOT", mRoot.path());
    // Values inherited from the calling shell could change what the driver writes and logs, so a
    // test starts with none of these set.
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
      // A card opened several times needs one close per reference: OhciClose returns 1 while
      // clients remain and empties the slot at the last one, so two references take two rounds. A
      // refused close ends the loop, and the slot is nulled all the same to keep it from the next
      // test. This has to precede the base TearDown, as closing still works on the simulated
      // world.
      while (slot != nullptr && OhciClose(slot) == 1) {
      }
      slot = nullptr;
    }
    global_print_level = mLevel;
    resetDriver();
    SimWorldTest::TearDown();
  }

  // Runs both before and after a test, so neither an earlier test nor this one leaves driver state
  // behind.
  static void resetDriver() {
    VornSim::stopTransmitPump();
    g_openOneSpecificBoardModeDescr = {0, 0, 0, 0, -1};
    OhciSetModprobeConfPath(nullptr);
    OhciOpen_ResetForTests();
    OhciBus_ResetForTests();
    OhciRecv_ResetForTests();
    g_OhciCurrentErr = 2;
  }

  // A card on this host, BAR windows one page apart.
  VornSim::OhciCardState* addCard(uint32_t guidLo, uint16_t device = 0x8023, int slot = 0,
                                  VornSim::OhciCardSpec spec = {}) {
    return addCardOn(mHost, guidLo, device, slot, spec);
  }
  VornSim::OhciCardState* addCardOn(int hostIndex, uint32_t guidLo, uint16_t device = 0x8023, int slot = 0,
                                    VornSim::OhciCardSpec spec = {}) {
    // The guidLo argument replaces whatever the passed spec holds.
    spec.guidLo = guidLo;
    VornSim::DeviceSpec pci;
    pci.vendor = 0x104C;
    pci.device = device;
    pci.slot = slot;
    // deviceCount is read before the card is added, so a host's third device, added at count 2,
    // gets 0xFEB02000.
    pci.bars[0] = 0xFEB00000u + 0x1000u * static_cast<uint32_t>(mWorld->host(hostIndex)->deviceCount);
    int index = VornSim::addOhciCard(*mWorld, hostIndex, spec, pci);
    return VornSim::ohciCard(*mWorld, hostIndex, index);
  }
  // Another host of the world, its helper module loaded.
  int addHost(const std::string& name) {
    int index = mWorld->addHost(name);
    mWorld->host(index)->moduleLoaded = 1;
    return index;
  }
  // A process of the world on that host (ohci_test_peer with these steps).
  std::unique_ptr<VornTest::ChildProcess> startPeer(const std::string& hostName, const std::vector<std::string>& steps) {
    // The peer joins this world by name and acts as the given host. Being a process of its own it
    // has separate driver globals, so what it does reaches the test through the simulated world.
    std::vector<std::string> argv = {OHCI_TEST_PEER};
    argv.insert(argv.end(), steps.begin(), steps.end());
    return std::make_unique<VornTest::ChildProcess>(
        argv, std::map<std::string, std::string>{{"VORN_SIM_WORLD", mWorldName},
                                                 {"VORN_SIM_HOST", hostName},
                                                 {"REDHAWK_CORVANE_ROOT", mRoot.path()}});
  }

  // Counts blocks across the whole world without asking which host holds them. Tests expect 0
  // after a full close or a failed open.
  int blocksInUse() const {
    int used = 0;
    for (const VornSim::SimBlock& block : mWorld->layout()->blocks) used += block.kind != VornSim::kBlockFree;
    return used;
  }

  VornTest::TempDir mRoot;
  int mLevel = VORN_LEVEL_ALWAYS;
};
