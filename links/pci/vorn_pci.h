// Access to PCI boards through the platform's helper kernel module: its device "/dev/vornpci3"
// answers ioctl requests (board lookup, configuration space, DMA memory, blocks shared with the
// kernel, interrupt handlers); register windows are mapped through "/dev/mem". All of it goes
// through the port of links/pci/pci_port.h.
#pragma once

#include <linux/ioctl.h>
#include <pthread.h>

#include <cstdint>

// The caller's record of one board; for the OHCI cards it starts the card's shared block.
struct PciDevice {
  uint16_t vendorId;
  uint16_t deviceId;
  uint8_t index;      // which board of that vendor and device, from 0
  uint8_t irqLine;    // configuration register 0x3C
  uint8_t barNumber;  // which base address register to read
  uint8_t reserved;
  uint32_t helperHandle;
  uint32_t memoryWord;  // cleared for a memory BAR
  uint32_t ioBase;
  uint32_t barAddress;
};
static_assert(sizeof(PciDevice) == 24);

// A block of memory shared with the kernel.
struct IrqShmem {
  uint32_t size;
  void* virtualAddress;
  uint32_t physical;
  uint32_t kernel;
};

// The helper's requests: magic 'o', the Linux encoding of direction and size.
inline constexpr unsigned long VNPCI_FIND_BOARD = _IOC(_IOC_READ | _IOC_WRITE, 'o', 1, 16);
inline constexpr unsigned long VNPCI_READ_CONFIG = _IOC(_IOC_READ, 'o', 2, 16);
inline constexpr unsigned long VNPCI_WRITE_CONFIG = _IOC(_IOC_WRITE, 'o', 3, 16);
inline constexpr unsigned long VNPCI_ALLOC_DMA = _IOC(_IOC_READ | _IOC_WRITE, 'o', 4, 12);
inline constexpr unsigned long VNPCI_FREE_DMA = _IOC(_IOC_READ, 'o', 5, 8);
inline constexpr unsigned long VNPCI_ATTACH = _IOC(_IOC_WRITE, 'o', 6, 272);
inline constexpr unsigned long VNPCI_DETACH = _IOC(_IOC_WRITE, 'o', 7, 4);
inline constexpr unsigned long VNPCI_WAIT_IRQ = _IOC(_IOC_WRITE, 'o', 8, 8);
inline constexpr unsigned long VNPCI_MASK_IRQ = _IOC(_IOC_WRITE, 'o', 9, 4);
inline constexpr unsigned long VNPCI_UNMASK_IRQ = _IOC(_IOC_WRITE, 'o', 10, 4);
inline constexpr unsigned long VNPCI_SYMBOL = _IOC(_IOC_READ | _IOC_WRITE, 'o', 11, 516);
inline constexpr unsigned long VNPCI_KERNEL_WINDOW = _IOC(_IOC_READ | _IOC_WRITE, 'o', 13, 12);
inline constexpr unsigned long VNPCI_SLOT = _IOC(_IOC_READ | _IOC_WRITE, 'o', 14, 8);
inline constexpr unsigned long VNPCI_READ_BAR = _IOC(_IOC_READ | _IOC_WRITE, 'o', 16, 12);
inline constexpr unsigned long VNPCI_ALLOC_SHARED = _IOC(_IOC_READ | _IOC_WRITE, 'o', 18, 20);

// The open descriptor of the helper's device, > 0 while open.
extern int VnPciDriverHandle;

// Where the helper's load and unload scripts and its build tree are; null makes it undefined.
void VnPciSetModulePath(const char* path);
const char* VnPciModulePath();  // null when undefined

// Access set-up: 0 or the system error number.
int VnInitPciFunc();
int VnPciRegisterHandle();
void VnClosePciFunc();
int VnVerifyPciBus();

// Boards: 1 found, 0 otherwise.
int VnPciFindDevice(PciDevice* device);
int VnPciFindDevice_RedHat(PciDevice* device);
int VnPciFindDevice_3(PciDevice* device);
int VnPciFindDevice_RedHat_3(PciDevice* device);
int VnPciFindDevice_QNX(PciDevice* device);
int VnPciGetSlotFromDevice(PciDevice* device, int* slotOut);
uint8_t VnPciGetDeviceRevision(PciDevice* device);

uint8_t VnPciReadConfigReg8(PciDevice* device, uint32_t offset);
uint16_t VnPciReadConfigReg16(PciDevice* device, uint32_t offset);
uint32_t VnPciReadConfigReg32(PciDevice* device, uint32_t offset);
int VnPciWriteConfigReg8(PciDevice* device, uint32_t offset, uint8_t value);
int VnPciWriteConfigReg16(PciDevice* device, uint32_t offset, uint16_t value);
int VnPciWriteConfigReg32(PciDevice* device, uint32_t offset, uint32_t value);
int VnPciReadNConfigReg32(PciDevice* device, uint32_t offset, int count, uint32_t* values);
int VnPciWriteNConfigReg32(PciDevice* device, uint32_t offset, int count, const uint32_t* values);

// Memory: 1 mapped, 0 failure.
int VnMapPciAddr(void** virtualOut, uint32_t physical, uint32_t pages);
void VnUnmapPciAddr(void* virtualAddress, uint32_t physical, uint32_t pages);
int VnIrqAllocShmem(IrqShmem* shm);
int VnIrqAllocShmem2(IrqShmem* shm, uint32_t argument);
void VnIrqFreeShmem(IrqShmem* shm);

// Interrupts.
uint32_t vn_irq_pci_attach(PciDevice* device, const char* moduleName, const char* handlerSymbol, uint32_t argument);
int vn_int_pci_detach(uint32_t handlerId);
int vn_mask_and_ack_irq(uint32_t handlerId);
int vn_unmask_irq(uint32_t handlerId);

// Utilities of the same module.
using VnThreadStart = void* (*)(void*);
int vn_begin_thread(VnThreadStart start, void* argument);
int vn_begin_thread2(VnThreadStart start, void* reserved, void* argument, int priority);
uint32_t atoh(const char* text);
uint32_t ascii_to_hexa(const char* text);
int term_raw(int fd);
int term_unraw(int fd);

// Test support: forget the open device and the module state.
void VnPci_ResetForTests();
