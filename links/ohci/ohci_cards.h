// Numbering of the host's OHCI cards (the supported chips in table order, then the helper's
// order of the boards of one chip) and the DMA buffers the driver gives the controllers.
#pragma once

#include <cstdint>

struct OhciChipId {
  uint16_t vendor;
  uint32_t device;
};

// {1, 1} stands for the chip named by ADD_OHCI_VENDOR_ID and ADD_OHCI_DEVICE_ID; {0, 0} ends.
extern const OhciChipId g_supported_chips[15];

struct DmaBuf {
  uint32_t size;
  uint32_t physical;  // also the offset at which the helper device maps it
  void* mapping;
};

// 1 when card number index exists (its identifiers and instance index out), else 0 (outputs 0).
int FindOhciID(uint16_t* vendorOut, uint16_t* deviceOut, int index, uint8_t* instanceOut);
// The number of the card with these identifiers in that PCI slot, or -1.
int GetOhciCardNumber(uint16_t vendor, uint16_t device, int slot);

int VnAllocDmaBuf(DmaBuf* buffer, uint32_t size);  // 0 or -1
int VnFreeDmaBuf(DmaBuf* buffer);                  // 0
