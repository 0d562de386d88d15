// A simulated OHCI card on the test's host, and a card record bound to its registers the way
// the driver binds an opened card.
#pragma once

#include <cstring>

#include "links/ohci/ohci_device.h"
#include "platform/ohcisim/ohci_sim.h"
#include "tests/links/ohci/sim_fixture.h"

class SimCardTest : public SimWorldTest {
 protected:
  static constexpr uint32_t kBar = 0xFEBFF000;

  void SetUp() override {
    SimWorldTest::SetUp();
    VornSim::OhciCardSpec spec;
    spec.guidHi = 0x0050F2AB;
    spec.guidLo = 0x12345678;
    spec.portCount = 4;
    VornSim::DeviceSpec pci;
    pci.vendor = 0x104C;
    pci.device = 0x8023;
    pci.bars[0] = kBar;
    mDevice = VornSim::addOhciCard(*mWorld, mHost, spec, pci);
    ASSERT_GE(mDevice, 0);
    mSim = VornSim::ohciCard(*mWorld, mHost, mDevice);
    ASSERT_NE(mSim, nullptr);
    std::memset(static_cast<void*>(&mCard), 0, sizeof mCard);
    OhciBindRegisters(&mCard, nullptr, kBar);
    ASSERT_NE(mCard.regContext, nullptr);
    g_OhciCurrentErr = 2;
  }

  void TearDown() override {
    for (OhciHandle& slot : OhciCardDevice) {
      if (slot == &mCard) slot = nullptr;
    }
    SimWorldTest::TearDown();
  }

  int mDevice = -1;
  VornSim::OhciCardState* mSim = nullptr;
  OhciDevice mCard;
};
