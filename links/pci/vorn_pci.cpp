#include "links/pci/vorn_pci.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "links/pci/pci_port.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

int VnPciDriverHandle = 0;

namespace {

constexpr char kDefaultModulePath[] = "/usr/corvane/common/bin/modules";
constexpr char kDevice[] = "/dev/vornpci3";

std::string gModulePath = kDefaultModulePath;
bool gModulePathDefined = true;
bool gLoadedByThisProcess = false;
bool gExitRegistered = false;

// Level-4 information of this module, with its source name below level 4.
#define PCI_INFO(...)                                                                                  \
  VornPrintDebug(VORN_KIND_INFO, global_print_level < VORN_LEVEL_ALWAYS ? "VornIOUtil" : "", __VA_ARGS__)

const PciHelperPort& port() { return *VnPci_Port(); }

int request(unsigned long code, void* record) { return port().ioctl(VnPciDriverHandle, code, record); }

std::string joinPath(const std::string& directory, const char* name) {
  return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Programs and modules started with root's rights must come from a place that only root or
// this user can change: an absolute path, owned by one of them, writable by nobody else.
int checkTrusted(const std::string& path, char* reason, size_t size) {
  struct stat status {};
  if (path.empty() || path[0] != '/') {
    std::snprintf(reason, size, "not an absolute path");
    return EPERM;
  }
  if (VornSys_Stat(path.c_str(), &status) != 0) {
    int error = errno;
    std::snprintf(reason, size, "%s", std::strerror(error));
    return error;
  }
  if (status.st_uid != 0 && status.st_uid != geteuid()) {
    std::snprintf(reason, size, "owned by user %u", static_cast<unsigned>(status.st_uid));
    return EPERM;
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    std::snprintf(reason, size, "writable by group or others");
    return EPERM;
  }
  return 0;
}

// The folder and the program in it.
int checkTrustedPair(const std::string& directory, const std::string& program, char* reason, size_t size) {
  int error = checkTrusted(directory, reason, size);
  if (error != 0) {
    std::string text = directory + ": " + reason;
    std::snprintf(reason, size, "%s", text.c_str());
    return error;
  }
  error = checkTrusted(program, reason, size);
  if (error != 0) {
    std::string text = program + ": " + reason;
    std::snprintf(reason, size, "%s", text.c_str());
  }
  return error;
}

int loadModule() {
  if (!gModulePathDefined) {
    VornPrint("VnInitPciFunc Error : Module path is not defined. \n");
    return 0;
  }
  const std::string loader = joinPath(gModulePath, "vorn_load_module");
  if (VornSys_Access(loader.c_str(), R_OK) != 0) {
    int error = errno;
    VornPrint("Error initializing PCI access: file %s not found\n", loader.c_str());
    return error;
  }
  if (VornSys_Access(loader.c_str(), X_OK) != 0) {
    int error = errno;
    VornPrint("Error initializing PCI access: file %s is not executable\n", loader.c_str());
    return error;
  }
  char reason[512];
  int error = checkTrustedPair(gModulePath, loader, reason, sizeof reason);
  if (error != 0) {
    VornPrint("Error initializing PCI access: the loader is not trusted (%s)\n", reason);
    return error;
  }
  utsname system {};
  uname(&system);
  const std::string module = std::string("./vornpci/3/bin/v") + system.release + "/vornpci3.ko";
  const char* argv[] = {loader.c_str(), module.c_str(), "vornpci3", nullptr};
  std::fflush(stdout);
  int status = VnPci_Runner()->run(gModulePath.c_str(), argv);
  if (status < 0) {
    int failure = errno;
    VornPrint("Error from popen (%d %s), cmd %s\n", failure, std::strerror(failure), loader.c_str());
  } else if (status == 0) {
    gLoadedByThisProcess = true;
  }
  VornClock_SleepMs(1000);
  return 0;
}

bool moduleListed() {
  char output[256];
  if (VnPci_Runner()->probe("lsmod | grep vornpci3", output, sizeof output) != 0) return false;
  VornClock_SleepMs(1000);
  return output[0] != '\0';
}

int openDevice() {
  int fd = port().open(kDevice, O_RDWR);
  if (fd < 0) {
    int error = errno;
    VornPrint("Error initializing PCI access: couldn't open /dev/vornpci%s (%s)\n", "3", std::strerror(error));
    return error != 0 ? error : EIO;
  }
  VnPciDriverHandle = fd;
  if (!gExitRegistered) {
    if (std::atexit(VnClosePciFunc) != 0) {
      std::printf("Could't register exit function VnClosePciFunc\n");
    } else {
      gExitRegistered = true;
    }
  }
  return 0;
}

// Finds the board of the record's vendor, device and index; its helper handle or 0.
uint32_t findBoard(const PciDevice* device, int* resultOut) {
  uint32_t record[4] = {device->vendorId, device->deviceId, device->index, 0};
  int result = request(VNPCI_FIND_BOARD, record);
  if (resultOut != nullptr) *resultOut = result;
  return record[3];
}

uint32_t boardForConfig(const PciDevice* device) {
  int result = 0;
  uint32_t handle = findBoard(device, &result);
  if (result != 0) VornPrint("Error finding PCI card (%d)\n", result);
  return handle;
}

int readConfig(uint32_t handle, uint32_t offset, uint32_t width, uint32_t* value) {
  uint32_t record[4] = {handle, offset & 0xFF, width, 0};
  int result = request(VNPCI_READ_CONFIG, record);
  if (result == 0) *value = record[3];
  return result;
}

int writeConfig(uint32_t handle, uint32_t offset, uint32_t width, uint32_t value) {
  uint32_t record[4] = {handle, offset & 0xFF, width, value};
  return request(VNPCI_WRITE_CONFIG, record);
}

uint32_t readConfigOf(PciDevice* device, uint32_t offset, uint32_t width) {
  uint32_t handle = boardForConfig(device);
  if (handle == 0) return 0;
  uint32_t value = 0;
  int result = readConfig(handle, offset, width, &value);
  if (result != 0) {
    PCI_INFO("Unable to read at offset %x from the board, Return code=%d", offset & 0xFF, result);
    return 0;
  }
  return value;
}

int writeConfigOf(PciDevice* device, uint32_t offset, uint32_t width, uint32_t value) {
  uint32_t handle = boardForConfig(device);
  if (handle == 0) return 0;
  int result = writeConfig(handle, offset, width, value);
  if (result != 0) {
    PCI_INFO("Unable to write at offset %x, Return code=%d", offset & 0xFF, result);
    return 0;
  }
  return 1;
}

// Steps 2 to 4 of a lookup, once the board is found.
int fillDevice(PciDevice* device, uint32_t handle, bool barByRequest) {
  uint32_t irq = 0;
  int result = readConfig(handle, 0x3C, 1, &irq);
  if (result != 0) {
    PCI_INFO("Unable to read interrupt line from the board, Return code=%d", result);
    return 0;
  }
  uint32_t bar = 0;
  if (barByRequest) {
    uint32_t record[3] = {handle, device->barNumber, 0};
    result = request(VNPCI_READ_BAR, record);
    bar = record[2];
  } else {
    result = readConfig(handle, 0x10 + 4u * device->barNumber, 4, &bar);
  }
  if (result != 0) {
    PCI_INFO("Unable to read Base Address Register from the board, Return code=%d", result);
    return 0;
  }
  device->helperHandle = handle;
  device->irqLine = static_cast<uint8_t>(irq);
  if ((bar & 1u) != 0) {
    device->barAddress = bar & ~1u;
    device->ioBase = bar & ~3u;
  } else {
    device->memoryWord = 0;
    device->barAddress = bar & ~0xFu;
  }
  return 1;
}

int findDevice(PciDevice* device) {
  int result = 0;
  uint32_t handle = findBoard(device, &result);
  if (handle == 0) return 0;
  if (result != 0) VornPrint("Error finding PCI card (%d)\n", result);
  return fillDevice(device, handle, false);
}

int findDevice3(PciDevice* device) {
  int result = 0;
  uint32_t handle = findBoard(device, &result);
  if (result != 0) VornPrint("Error finding PCI card (%d) Error %s\n", result, std::strerror(errno));
  if (handle == 0) return 0;
  return fillDevice(device, handle, true);
}

void unloadModule() {
  if (!gModulePathDefined) {
    VornPrint("VnClosePciFunc Error : REDHAWK_CORVANE_ROOT is not defined\n");
    return;
  }
  const std::string unloader = joinPath(gModulePath, "vorn_unload_module");
  std::string program = unloader;
  std::string directory = gModulePath;
  bool fallBack = false;
  if (VornSys_Access(unloader.c_str(), R_OK) != 0) {
    std::printf("Error unloading vornpci module: file %s not found\n", unloader.c_str());
    fallBack = true;
  } else if (VornSys_Access(unloader.c_str(), X_OK) != 0) {
    std::printf("Error unloading vornpci module: file %s is not executable\n", unloader.c_str());
    fallBack = true;
  } else {
    char reason[512];
    if (checkTrustedPair(gModulePath, unloader, reason, sizeof reason) != 0) {
      VornPrint("Error unloading vornpci module: the unloader is not trusted (%s)\n", reason);
      return;
    }
  }
  std::fflush(stdout);
  if (fallBack) {
    const char* argv[] = {"/sbin/rmmod", "vornpci3", nullptr};
    program = argv[0];
    if (VnPci_Runner()->run(nullptr, argv) < 0) {
      int failure = errno;
      VornPrint("Error from popen (%d %s), cmd %s\n", failure, std::strerror(failure), program.c_str());
    }
  } else {
    const char* argv[] = {unloader.c_str(), "vornpci3", "vornpci3", nullptr};
    if (VnPci_Runner()->run(directory.c_str(), argv) < 0) {
      int failure = errno;
      VornPrint("Error from popen (%d %s), cmd %s\n", failure, std::strerror(failure), program.c_str());
    }
  }
  gLoadedByThisProcess = false;
}

}  // namespace

void VnPciSetModulePath(const char* path) {
  gModulePathDefined = path != nullptr;
  gModulePath = path != nullptr ? path : "";
}

const char* VnPciModulePath() { return gModulePathDefined ? gModulePath.c_str() : nullptr; }

int VnInitPciFunc() {
  if (VnPciDriverHandle > 0) return 0;
  const char* avoid = std::getenv("VORNPCI_AVOID_RELOAD");
  bool load = true;
  if (avoid != nullptr && std::strcmp(avoid, "ON") != 0) {
    VornPrint("VnInitPciFunc Error : trying to reload vornpci because VORNPCI_AVOID_RELOAD is set to %s\n", avoid);
  } else {
    load = !moduleListed();
  }
  if (load) {
    int error = loadModule();
    if (error != 0) return error;
  }
  return openDevice();
}

int VnPciRegisterHandle() {
  if (VnPciDriverHandle > 0) return 0;
  return openDevice();
}

void VnClosePciFunc() {
  if (VnPciDriverHandle > 0) {
    port().close(VnPciDriverHandle);
    VnPciDriverHandle = 0;
    VornClock_SleepMs(250);
  }
  // Other processes may still use a module that was loaded before this one started.
  if (gLoadedByThisProcess) unloadModule();
}

int VnVerifyPciBus() { return 1; }

int VnPciFindDevice(PciDevice* device) { return findDevice(device); }
int VnPciFindDevice_RedHat(PciDevice* device) { return findDevice(device); }
int VnPciFindDevice_3(PciDevice* device) { return findDevice3(device); }
int VnPciFindDevice_RedHat_3(PciDevice* device) { return findDevice3(device); }
int VnPciFindDevice_QNX(PciDevice*) { return 0; }

int VnPciGetSlotFromDevice(PciDevice* device, int* slotOut) {
  if (slotOut == nullptr) return -1;
  uint32_t record[2] = {device->helperHandle, 0xFFFFFFFFu};
  int result = request(VNPCI_SLOT, record);
  if (result != 0) {
    VornPrint("Error getting slot for PCI card (%d)\n", result);
    return result;
  }
  *slotOut = static_cast<int>(record[1]);
  return 0;
}

uint8_t VnPciGetDeviceRevision(PciDevice* device) {
  uint32_t handle = boardForConfig(device);
  if (handle == 0) return 0;
  uint32_t value = 0;
  int result = readConfig(handle, 8, 1, &value);
  if (result != 0) {
    PCI_INFO("Unable to read Revision ID from the board, Return code=%d", result);
    return 0;
  }
  return static_cast<uint8_t>(value);
}

uint8_t VnPciReadConfigReg8(PciDevice* device, uint32_t offset) {
  return static_cast<uint8_t>(readConfigOf(device, offset, 1));
}
uint16_t VnPciReadConfigReg16(PciDevice* device, uint32_t offset) {
  return static_cast<uint16_t>(readConfigOf(device, offset, 2));
}
uint32_t VnPciReadConfigReg32(PciDevice* device, uint32_t offset) { return readConfigOf(device, offset, 4); }
int VnPciWriteConfigReg8(PciDevice* device, uint32_t offset, uint8_t value) {
  return writeConfigOf(device, offset, 1, value);
}
int VnPciWriteConfigReg16(PciDevice* device, uint32_t offset, uint16_t value) {
  return writeConfigOf(device, offset, 2, value);
}
int VnPciWriteConfigReg32(PciDevice* device, uint32_t offset, uint32_t value) {
  return writeConfigOf(device, offset, 4, value);
}

int VnPciReadNConfigReg32(PciDevice* device, uint32_t offset, int count, uint32_t* values) {
  uint32_t handle = boardForConfig(device);
  if (handle == 0) return 0;
  for (int i = 0; i < count; ++i) {
    uint32_t at = (offset + 4u * static_cast<uint32_t>(i)) & 0xFF;
    int result = readConfig(handle, at, 4, &values[i]);
    if (result != 0) {
      PCI_INFO("Unable to read at offset %x from the board, Return code=%d", at, result);
      return 0;
    }
  }
  return 1;
}

int VnPciWriteNConfigReg32(PciDevice* device, uint32_t offset, int count, const uint32_t* values) {
  uint32_t handle = boardForConfig(device);
  if (handle == 0) return 0;
  for (int i = 0; i < count; ++i) {
    uint32_t at = (offset + 4u * static_cast<uint32_t>(i)) & 0xFF;
    int result = writeConfig(handle, at, 4, values[i]);
    if (result != 0) {
      PCI_INFO("Unable to write at offset %x, Return code=%d", at, result);
      return 0;
    }
  }
  return 1;
}

namespace {

void mappingRange(uint32_t physical, uint32_t pages, size_t* offsetOut, size_t* lengthOut) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t offset = physical & (page - 1);
  *offsetOut = offset;
  *lengthOut = page * ((static_cast<size_t>(pages) * page + offset + page - 1) / page);
}

}  // namespace

int VnMapPciAddr(void** virtualOut, uint32_t physical, uint32_t pages) {
  int fd = port().open("/dev/mem", O_RDWR | O_SYNC);
  if (fd < 0) return 0;
  size_t offset, length;
  mappingRange(physical, pages, &offset, &length);
  void* map = port().mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                          static_cast<off_t>(physical - offset));
  port().close(fd);
  if (map == MAP_FAILED) return 0;
  *virtualOut = static_cast<uint8_t*>(map) + offset;
  return 1;
}

void VnUnmapPciAddr(void* virtualAddress, uint32_t physical, uint32_t pages) {
  if (virtualAddress == nullptr) return;
  size_t offset, length;
  mappingRange(physical, pages, &offset, &length);
  port().munmap(static_cast<uint8_t*>(virtualAddress) - offset, length);
}

int VnIrqAllocShmem(IrqShmem* shm) { return VnIrqAllocShmem2(shm, 0); }

int VnIrqAllocShmem2(IrqShmem* shm, uint32_t argument) {
  uint32_t record[5] = {argument, 0, shm->size, 0, 0};
  if (request(VNPCI_ALLOC_SHARED, record) != 0) return errno != 0 ? errno : EIO;
  void* map = port().mmap(nullptr, shm->size, PROT_READ | PROT_WRITE, MAP_SHARED, VnPciDriverHandle,
                          static_cast<off_t>(record[1]));
  if (map == MAP_FAILED) {
    int error = errno != 0 ? errno : EIO;
    uint32_t release[2] = {shm->size, record[3]};
    request(VNPCI_FREE_DMA, release);
    return error;
  }
  shm->virtualAddress = map;
  shm->physical = record[3];
  shm->kernel = record[4];
  return 0;
}

void VnIrqFreeShmem(IrqShmem* shm) {
  if (shm->virtualAddress == nullptr) return;
  port().munmap(shm->virtualAddress, shm->size);
  uint32_t record[2] = {shm->size, shm->physical};
  request(VNPCI_FREE_DMA, record);
  shm->virtualAddress = nullptr;
}

uint32_t vn_irq_pci_attach(PciDevice* device, const char* moduleName, const char* handlerSymbol, uint32_t argument) {
  const char* root = std::getenv("REDHAWK_CORVANE_ROOT");
  if (root == nullptr) {
    VornPrint("vn_irq_pci_attach Error : REDHAWK_CORVANE_ROOT is not defined\n");
    return 0;
  }
  const std::string module = joinPath(root, "common/bin/") + moduleName + ".ko";
  if (VornSys_Access(module.c_str(), R_OK) != 0) {
    VornPrint("Error PCI IRQ attach: module %s not found\n", module.c_str());
    return 0;
  }
  char reason[512];
  if (checkTrusted(module, reason, sizeof reason) != 0) {
    VornPrint("Error PCI IRQ attach: module %s is not trusted (%s)\n", module.c_str(), reason);
    return 0;
  }
  const char* argv[] = {"/sbin/insmod", module.c_str(), nullptr};
  if (VnPci_Runner()->run(nullptr, argv) < 0) {
    int failure = errno;
    VornPrint("Error from popen (%d %s), cmd %s\n", failure, std::strerror(failure), argv[0]);
  }
  VornClock_SleepMs(250);

  char symbolRecord[516] = {};
  std::snprintf(symbolRecord, 256, "%s", handlerSymbol);
  std::snprintf(symbolRecord + 256, 256, "%s", moduleName);
  if (request(VNPCI_SYMBOL, symbolRecord) != 0) {
    VornPrint("PCI IRQ attach: error getting symbol %s (%s)\n", handlerSymbol, std::strerror(errno));
    return 0;
  }
  uint32_t address;
  std::memcpy(&address, symbolRecord + 512, sizeof address);

  uint32_t attachRecord[68] = {};
  attachRecord[0] = device->helperHandle;
  attachRecord[1] = address;
  attachRecord[2] = argument;
  std::snprintf(reinterpret_cast<char*>(attachRecord + 3), 256, "%s", handlerSymbol);
  if (request(VNPCI_ATTACH, attachRecord) != 0) {
    VornPrint("PCI IRQ attach: error attaching ISR %s (%s)\n", handlerSymbol, std::strerror(errno));
    return 0;
  }
  return attachRecord[67];
}

int vn_int_pci_detach(uint32_t handlerId) {
  uint32_t record = handlerId;
  request(VNPCI_DETACH, &record);
  return 0;
}

int vn_mask_and_ack_irq(uint32_t handlerId) {
  uint32_t record = handlerId;
  return request(VNPCI_MASK_IRQ, &record) != 0 ? errno : 0;
}

int vn_unmask_irq(uint32_t handlerId) {
  uint32_t record = handlerId;
  return request(VNPCI_UNMASK_IRQ, &record) != 0 ? errno : 0;
}

void VnPci_ResetForTests() {
  if (VnPciDriverHandle > 0) port().close(VnPciDriverHandle);
  VnPciDriverHandle = 0;
  gLoadedByThisProcess = false;
  gModulePath = kDefaultModulePath;
  gModulePathDefined = true;
  VnPci_SetPort(nullptr);
  VnPci_SetRunner(nullptr);
}
