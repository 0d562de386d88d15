// The life of a card: opening (PCI lookup, register window, DMA pools, interrupt handler,
// controller and PHY initialisation, configuration ROM), the request receive buffers, closing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>

#include "links/ohci/ohci_device.h"

// What the driver asks of the machine besides the PCI helper: who it runs as, which kernel
// modules are loaded, and the I/O privilege. The system's answers, or the simulated host's
// when the process runs on the simulated machine (VnPci_Machine).
struct OhciHostOps {
  uid_t (*effectiveUser)();
  FILE* (*openProcModules)();  // "/proc/modules" or its stand-in; null when it cannot be opened
  int (*initIOAccess)();
};
const OhciHostOps* OhciHost();
void OhciSetHostOps(const OhciHostOps* ops);  // null: choose again at next use

inline constexpr uint32_t OHCI_ISR_INFO_SIZE = 2052;
inline constexpr uint32_t OHCI_DESCR_POOL_SIZE = 16384;
inline constexpr uint32_t OHCI_RECV_POOL_SIZE = 65536;
inline constexpr uint32_t OHCI_SELF_ID_POOL_SIZE = 4096;
inline constexpr uint32_t OHCI_AR_BUFFER_SIZE = 32000;
inline constexpr uint32_t OHCI_CONFIG_ROM_SIZE = 152;

int OhciOpen(int cardNumber, OhciHandle* handleOut);  // 1 opened; 0 (error 18 with a handle: a reference)
int OhciClose(OhciHandle handle);
int OhciInitCard(OhciDevice* card);
int OhciInitConfigRom(OhciDevice* card);
uint16_t OhciCrc16(const uint32_t* quadlets, int count);
int BufPrepInt(OhciDevice* card);

// Test support: the PCI access is considered not initialised.
void OhciOpen_ResetForTests();
