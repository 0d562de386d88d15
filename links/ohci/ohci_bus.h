// A card's view of its IEEE 1394 bus: bus options and PHY settings.
#pragma once

#include <cstdint>

#include "links/ohci/ohci_device.h"

extern const int code2speed[8];
extern const int speedCode2RecSize[8];
extern const int maxRecBytesTable[6];

int OhciSetOptValues(OhciDevice* card);
uint32_t OhciGetMaxRecBytes(OhciHandle handle);

// Test support: forget the last reported OHCI_MAX_REC_BYTES.
void OhciBus_ResetForTests();
