// The receive side of the OHCI driver: the interrupt handler's attachment and the wait for
// its interrupts.
#pragma once

#include <cstdint>

#include "links/ohci/ohci_device.h"

// Busy wait between parsed packets, in ns (OHCI_RECV_SLEEP_DURATION, default 1000).
extern double OhciNanoSleepDuration;

int OhciInitHandler(OhciDevice* card);  // 0 or 19
void OhciCloseHandler(OhciDevice* card);
// Waits in the helper module for the next interrupt of an attachment; non-zero without one.
int VN_WAIT_IRQ_TIME(uint32_t id, int32_t timeoutMs);

// Test support: forget the warning about an unreadable OHCI_RECV_SLEEP_DURATION.
void OhciRecv_ResetForTests();
