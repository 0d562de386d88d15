#include "links/ohci/ohci_cards.h"

#include <sys/mman.h>

#include <cstdlib>

#include "links/pci/pci_port.h"
#include "links/pci/vorn_pci.h"
#include "rtcore/print.h"

const OhciChipId g_supported_chips[15] = {
    {0x104C, 0x8009}, {0x104C, 0x8019}, {0x104C, 0x8020}, {0x104C, 0x8021}, {0x104C, 0x8024},
    {0x104C, 0x8025}, {0x104C, 0x8023}, {0x104D, 0x8039}, {0x1033, 0x0063}, {0x1033, 0x00CD},
    {0x1033, 0x00CE}, {0x11C1, 0x5811}, {0x11C1, 0x5901}, {1, 1},           {0, 0},
};

namespace {

constexpr int kEnvironmentEntry = 13;

// The chip a table entry stands for; false ends the walk. The {1, 1} entry becomes the pair
// of the environment, unless it is unset or already listed.
bool chipOfEntry(int entry, OhciChipId* chip, bool announce) {
  *chip = g_supported_chips[entry];
  if (chip->vendor == 1 && chip->device == 1) {
    const char* vendor = std::getenv("ADD_OHCI_VENDOR_ID");
    const char* device = std::getenv("ADD_OHCI_DEVICE_ID");
    if (vendor == nullptr || device == nullptr) return false;
    chip->vendor = static_cast<uint16_t>(ascii_to_hexa(vendor));
    chip->device = ascii_to_hexa(device);
    for (int i = 0; i < kEnvironmentEntry; ++i) {
      if (g_supported_chips[i].vendor == chip->vendor && g_supported_chips[i].device == chip->device) return false;
    }
    if (announce) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Using environment variable for finding OHCI card (Ven=0x%X, Dev=0x%X)",
                chip->vendor, chip->device);
    }
  }
  return chip->vendor != 0 && chip->device != 0;
}

// Walks the cards in their numbering order; visit returns true to stop at the current one.
template <typename Visit>
bool walkCards(Visit visit) {
  int count = 0;
  for (int entry = 0; g_supported_chips[entry].device != 0; ++entry) {
    OhciChipId chip;
    if (!chipOfEntry(entry, &chip, true)) return false;
    for (uint8_t instance = 0;; ++instance) {
      PciDevice device{};
      device.vendorId = chip.vendor;
      device.deviceId = static_cast<uint16_t>(chip.device);
      device.index = instance;
      if (VnPciFindDevice(&device) != 1) break;
      if (visit(device, count)) return true;
      ++count;
    }
  }
  return false;
}

}  // namespace

int FindOhciID(uint16_t* vendorOut, uint16_t* deviceOut, int index, uint8_t* instanceOut) {
  *vendorOut = 0;
  *deviceOut = 0;
  *instanceOut = 0;
  return walkCards([&](const PciDevice& device, int number) {
           if (number != index) return false;
           *vendorOut = device.vendorId;
           *deviceOut = device.deviceId;
           *instanceOut = device.index;
           return true;
         })
             ? 1
             : 0;
}

int GetOhciCardNumber(uint16_t vendor, uint16_t device, int slot) {
  int found = -1;
  walkCards([&](PciDevice& board, int number) {
    int boardSlot = -1;
    if (VnPciGetSlotFromDevice(&board, &boardSlot) != 0) return false;
    if (board.vendorId != vendor || board.deviceId != device || boardSlot != slot) return false;
    found = number;
    return true;
  });
  return found;
}

int VnAllocDmaBuf(DmaBuf* buffer, uint32_t size) {
  uint32_t record[3] = {size, 0, 0};
  if (VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_ALLOC_DMA, record) != 0) return -1;
  void* map = VnPci_Port()->mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, VnPciDriverHandle,
                                 static_cast<off_t>(record[1]));
  if (map == MAP_FAILED) {
    uint32_t release[2] = {size, record[1]};
    VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_FREE_DMA, release);
    return -1;
  }
  buffer->physical = record[1];
  buffer->mapping = map;
  buffer->size = size;
  return 0;
}

int VnFreeDmaBuf(DmaBuf* buffer) {
  if (buffer->mapping != nullptr) VnPci_Port()->munmap(buffer->mapping, buffer->size);
  uint32_t record[2] = {buffer->size, buffer->physical};
  VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_FREE_DMA, record);
  buffer->mapping = nullptr;
  return 0;
}
