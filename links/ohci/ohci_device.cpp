#include "links/ohci/ohci_device.h"

#include "links/pci/pci_port.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

OhciHandle OhciCardDevice[OHCI_MAX_CARDS] = {};
int g_OhciCurrentErr = 2;
int nextTLabel = 62;

int OhciNextTLabel() {
  nextTLabel = (nextTLabel + 1) % 63;
  return nextTLabel;
}

namespace {

uint32_t mappedRead(void* window, uint32_t offset) {
  return *reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(window) + offset);
}
void mappedWrite(void* window, uint32_t offset, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(static_cast<uint8_t*>(window) + offset) = value;
}

const OhciRegisterAccess kMappedRegisters = {mappedRead, mappedWrite};
// The simulated machine's controllers, reached through its register windows.
uint32_t machineRead(void* window, uint32_t offset) { return VnPci_Machine()->readRegister(window, offset); }
void machineWrite(void* window, uint32_t offset, uint32_t value) {
  VnPci_Machine()->writeRegister(window, offset, value);
}
const OhciRegisterAccess kSimulatedRegisters = {machineRead, machineWrite};

bool inTable(OhciHandle handle) {
  if (handle == nullptr) return false;
  for (OhciHandle entry : OhciCardDevice) {
    if (entry == handle) return true;
  }
  return false;
}

}  // namespace

int OhciGetLastError() { return g_OhciCurrentErr; }

OhciDevice* OhciGetDeviceStruct(OhciHandle handle) {
  if (inTable(handle)) {
    g_OhciCurrentErr = Ohci_OK;
    return handle;
  }
  g_OhciCurrentErr = OHCI_ERR_HANDLE;
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciGetDeviceStruct: invalid OHCI device handle (%lu)",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
  return nullptr;
}

OhciDevice* OhciGetDeviceStructInt_func(OhciHandle handle, const char* callerFile, int callerLine) {
  if (inTable(handle)) {
    g_OhciCurrentErr = Ohci_OK;
    return handle;
  }
  g_OhciCurrentErr = OHCI_ERR_HANDLE;
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciGetDeviceStructInt: invalid OHCI device handle (%lu)  %s %d",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)), callerFile, callerLine);
  return nullptr;
}

void OhciBindRegisters(OhciDevice* card, void* window, uint32_t barPhysical) {
  const VornSimMachine* machine = VnPci_Machine();
  void* simulated = machine != nullptr ? machine->bindRegisters(barPhysical) : nullptr;
  if (simulated != nullptr) {
    card->regAccess = &kSimulatedRegisters;
    card->regContext = simulated;
  } else {
    card->regAccess = &kMappedRegisters;
    card->regContext = window;
  }
}

int OhciWritePHYReg(OhciDevice* card, int reg, int value) {
  if (card == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_PHY_WRITE_NULL;
    return 0;
  }
  REG_WRITE(card, OHCI_PHY_CONTROL,
            OHCI_PHY_WR_REG | (static_cast<uint32_t>(reg) & 0xF) << 8 | (static_cast<uint32_t>(value) & 0xFF));
  bool busy = true;
  for (int i = 0; i < 100 && busy; ++i) busy = (REG_READ(card, OHCI_PHY_CONTROL) & OHCI_PHY_WR_REG) != 0;
  for (int i = 0; i < 20 && busy; ++i) {
    busy = (REG_READ(card, OHCI_PHY_CONTROL) & OHCI_PHY_WR_REG) != 0;
    if (busy) VornClock_SleepMs(1);
  }
  g_OhciCurrentErr = busy ? OHCI_ERR_PHY_WRITE : Ohci_OK;
  return busy ? 0 : 1;
}

int OhciReadPHYReg(OhciDevice* card, int reg) {
  if (card == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_PHY_READ_NULL;
    return -1;
  }
  const uint32_t address = static_cast<uint32_t>(reg) & 0xF;
  REG_WRITE(card, OHCI_PHY_CONTROL, OHCI_PHY_RD_REG | address << 8);
  VornClock_SleepMs(1);
  const uint32_t control = REG_READ(card, OHCI_PHY_CONTROL);
  const uint32_t events = REG_READ(card, OHCI_INT_EVENT_SET);
  if ((control & OHCI_PHY_RD_DONE) == 0 && (events & OHCI_EVENT_PHY_REG_RCVD) == 0) {
    g_OhciCurrentErr = OHCI_ERR_PHY_READ;
    return -1;
  }
  g_OhciCurrentErr = Ohci_OK;
  if (((control >> 24) & 0xF) != address) return -1;
  return static_cast<int>((control >> 16) & 0xFF);
}

int OhciWaitSoftReset(OhciDevice* card) {
  REG_WRITE(card, OHCI_HC_CONTROL_SET, OHCI_HC_SOFT_RESET);
  for (uint32_t polls = 0; (REG_READ(card, OHCI_HC_CONTROL_SET) & OHCI_HC_SOFT_RESET) != 0; ++polls) {
    if (polls == OHCI_SOFT_RESET_POLLS) return 0;
    VornClock_SleepMs(1);
  }
  return 1;
}
