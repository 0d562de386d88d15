// A card's view of its IEEE 1394 bus: bus options and PHY settings.
#pragma once

#include <cstdint>

#include "links/ohci/ohci_device.h"

extern const int code2speed[8];
extern const int speedCode2RecSize[8];
extern const int maxRecBytesTable[6];

int OhciSetOptValues(OhciDevice* card);
uint32_t OhciGetMaxRecBytes(OhciHandle handle);

int OhciCheckCardPorts(OhciHandle handle, int desiredSpeedMb, unsigned long* speedMbOut, uint32_t* connectedPortsOut);
// flags: 0x10 long reset; 0x04 short reset (0x08 also enables accelerated arbitration).
int OhciBusReset(OhciHandle handle, uint8_t reserved, int flags);
int OhciHandleBusReset(OhciHandle handle);
int Vn1394FindRemCard(OhciDevice* card, const uint32_t guid[2]);
int OhciFindRemoteCardByGuid(OhciHandle handle, const uint32_t guid[2], OhciRemoteCard** entryOut);
int OhciFindLocalCardByGuid(const uint32_t guid[2], OhciHandle* handleOut);
int OhciFindLocalConnectedToGuid(const uint32_t guid[2], OhciHandle* handleOut);
int OhciSetUpGapCount(OhciHandle handle, int gapCount);
int OhciCompareSwap(OhciHandle handle, uint32_t* valueInOut, uint32_t compare, int csrSel);

// The OHCI_MAX_BUS_RESET_RETRIES of consecutive failed handlings after which no reset is started.
inline constexpr uint32_t OHCI_MAX_BUS_RESET_RETRIES = 20;

// Test support: forget the last reported OHCI_MAX_REC_BYTES.
void OhciBus_ResetForTests();
