/*
 * Checks the PCI helper layer against a simulated host: loading and opening the kernel module, its
 * request codes, configuration space, memory mapping, interrupts and the numbering of cards. The
 * simulator records the commands run and the calls made on the device port, and tests clear these
 * records just before the step they judge. PciRequestTest opens the device first, and the card
 * number tests build on it. The tests at the end need no simulated host and use real threads, a
 * pseudo-terminal and real programs.
 */
#include <fcntl.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "links/ohci/ohci_cards.h"
#include "links/pci/pci_port.h"
#include "rtcore/print.h"
#include "tests/links/ohci/sim_fixture.h"

using VornSim::Command;
using VornSim::PortCall;

namespace {

// Keeps the order of the calls and leaves out opens and maps, so a whole exchange can be compared
// with one list.
std::vector<unsigned long> ioctlCodes() {
  std::vector<unsigned long> codes;
  for (const PortCall& call : VornSim::portCalls()) {
    if (call.kind == PortCall::kIoctl) codes.push_back(call.request);
  }
  return codes;
}

// An attempt that failed does not count, so a false result means the path was never opened
// successfully.
bool opened(const std::string& path) {
  for (const PortCall& call : VornSim::portCalls()) {
    if (call.kind == PortCall::kOpen && call.path == path && call.result >= 0) return true;
  }
  return false;
}

// The helper module lies in a folder named after the running kernel, so the expected path has to
// be built at run time.
std::string release() {
  utsname system{};
  uname(&system);
  return system.release;
}

}  // namespace

class PciSetUpTest : public SimWorldTest {};

TEST_F(PciSetUpTest, ListedModuleIsNotLoadedAgainAndASecondCallRunsNothing) {
  host()->moduleLoaded = 1;
  // The loader is present and usable, so its absence from the commands shows that it was not
  // needed.
  writeScript("vorn_load_module");
  EXPECT_EQ(VnInitPciFunc(), 0);
  EXPECT_GT(VnPciDriverHandle, 0);
  EXPECT_TRUE(opened("/dev/vornpci3"));
  std::vector<Command> commands = VornSim::commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].argv, (std::vector<std::string>{"sh", "-c", "lsmod | grep vornpci3"}));

  // The handle is already open, so the second call returns 0 without a probe, a load or an open.
  VornSim::clearRecords();
  EXPECT_EQ(VnInitPciFunc(), 0);
  EXPECT_TRUE(VornSim::commands().empty());
  EXPECT_TRUE(VornSim::portCalls().empty());
}

TEST_F(PciSetUpTest, ReloadIsForcedByAnyValueButOn) {
  host()->moduleLoaded = 1;
  writeScript("vorn_load_module");
  // A value other than ON forces a load even though the module is listed, and the probe is skipped
  // because its answer would not matter.
  mEnv.set("VORNPCI_AVOID_RELOAD", "no");
  VornTest::LogCapture log;
  EXPECT_EQ(VnInitPciFunc(), 0);
  EXPECT_TRUE(log.contains(
      "VnInitPciFunc Error : trying to reload vornpci because VORNPCI_AVOID_RELOAD is set to no\n"));
  std::vector<Command> commands = VornSim::commands();
  ASSERT_EQ(commands.size(), 1u);  // no probe
  // The loader runs inside the module folder, which is why the module is passed as a relative
  // path. A kernel release of 6.1.0 would give ./vornpci/3/bin/v6.1.0/vornpci3.ko.
  EXPECT_EQ(commands[0].directory, mModules.path());
  EXPECT_EQ(commands[0].argv, (std::vector<std::string>{mModules.file("vorn_load_module"),
                                                        "./vornpci/3/bin/v" + release() + "/vornpci3.ko",
                                                        "vornpci3"}));
  EXPECT_GT(VnPciDriverHandle, 0);
}

TEST_F(PciSetUpTest, UnlistedModuleIsLoadedThenOpened) {
  writeScript("vorn_load_module");
  mEnv.set("VORNPCI_AVOID_RELOAD", "ON");
  EXPECT_EQ(VnInitPciFunc(), 0);
  std::vector<Command> commands = VornSim::commands();
  // With ON the probe decides: it finds no module, so the loader runs second and the device can
  // then be opened.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].argv[2], "lsmod | grep vornpci3");
  EXPECT_EQ(commands[1].argv[0], mModules.file("vorn_load_module"));
  EXPECT_EQ(host()->moduleLoaded, 1);
}

TEST_F(PciSetUpTest, LoaderProblemsFailBeforeTheDeviceIsOpened) {
  struct Case {
    const char* name;
    mode_t mode;  // 0: no loader
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"missing", 0, ENOENT, "Error initializing PCI access: file %s not found\n"},
      {"not executable", 0644, EACCES, "Error initializing PCI access: file %s is not executable\n"},
      {"world-writable", 0777, EPERM, "Error initializing PCI access: the loader is not trusted ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new case must not inherit the handle or the records of the one before. The module folder
    // is set again afterwards, and the old script is removed so that its mode cannot carry over.
    resetProcess();
    VnPciSetModulePath(mModules.path().c_str());
    unlink(mModules.file("vorn_load_module").c_str());
    if (c.mode != 0) writeScript("vorn_load_module", c.mode);
    VornTest::LogCapture log;
    EXPECT_EQ(VnInitPciFunc(), c.error);
    char expected[512];
    // The third text has no %s; printf-style functions ignore a surplus argument, so one call
    // serves all the cases.
    std::snprintf(expected, sizeof expected, c.text, mModules.file("vorn_load_module").c_str());
    EXPECT_TRUE(log.contains(expected)) << expected;
    EXPECT_EQ(VnPciDriverHandle, 0);
    EXPECT_FALSE(opened("/dev/vornpci3"));
    EXPECT_EQ(VornSim::commands().size(), 1u);  // the probe only
  }
}

TEST_F(PciSetUpTest, UnopenableDeviceGivesItsMessageAndError) {
  host()->moduleLoaded = 1;
  // The module is listed but its device cannot be opened, so no load is tried and the error of the
  // open itself is returned and put in the message.
  host()->helperMissing = 1;
  VornTest::LogCapture log;
  EXPECT_EQ(VnInitPciFunc(), ENOENT);
  EXPECT_TRUE(log.contains("Error initializing PCI access: couldn't open /dev/vornpci3 (No such file or directory)\n"));
  EXPECT_EQ(VnPciDriverHandle, 0);
}

TEST_F(PciSetUpTest, CloseUnloadsOnlyWhatThisProcessLoaded) {
  host()->moduleLoaded = 1;
  ASSERT_EQ(VnInitPciFunc(), 0);
  // The module was there before this process opened it, so closing only drops the handle and
  // leaves the module for other users.
  VornSim::clearRecords();
  VnClosePciFunc();
  EXPECT_EQ(VnPciDriverHandle, 0);
  EXPECT_TRUE(VornSim::commands().empty());
  EXPECT_EQ(host()->moduleLoaded, 1);

  // Loaded here, no unloader: the fallback, announced on standard output.
  writeScript("vorn_load_module");
  // OFF forces a load although the module is listed, which makes this process the one that has to
  // unload it.
  mEnv.set("VORNPCI_AVOID_RELOAD", "OFF");
  ASSERT_EQ(VnInitPciFunc(), 0);
  VornSim::clearRecords();
  // This message goes to standard output, where LogCapture is not the tool to look for it.
  testing::internal::CaptureStdout();
  VnClosePciFunc();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error unloading vornpci module: file " + mModules.file("vorn_unload_module") + " not found\n");
  std::vector<Command> commands = VornSim::commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].argv, (std::vector<std::string>{"/sbin/rmmod", "vornpci3"}));
  EXPECT_EQ(host()->moduleLoaded, 0);

  // With the unloader present it runs with the module's name twice.
  writeScript("vorn_unload_module");
  // The variable is still OFF, so this call loads the module again and the close below has
  // something to unload.
  ASSERT_EQ(VnInitPciFunc(), 0);
  VornSim::clearRecords();
  VnClosePciFunc();
  commands = VornSim::commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].argv, (std::vector<std::string>{mModules.file("vorn_unload_module"), "vornpci3", "vornpci3"}));
}

class PciRequestTest : public SimWorldTest {
 protected:
  // Marking the module as loaded keeps the loader out of the set-up. The probe and open are then
  // cleared, so a test sees only its own commands and calls.
  void SetUp() override {
    SimWorldTest::SetUp();
    host()->moduleLoaded = 1;
    ASSERT_EQ(VnInitPciFunc(), 0);
    VornSim::clearRecords();
  }
};

// Each code packs direction, size, the letter 'o' (0x6F) and a number. In 0xC0106F01 the top bits
// mean read and write, 0x10 is a 16-byte record and 01 is the number. A record that changes size
// therefore changes its code, and the comments beside the calls give the numbers expected from
// each.
TEST_F(PciRequestTest, RequestsGoOutInTheLinuxEncoding) {
  addBoard(0x104C, 0x8023, 4);
  PciDevice device{};
  device.vendorId = 0x104C;
  device.deviceId = 0x8023;
  ASSERT_EQ(VnPciFindDevice(&device), 1);                         // 01, 02, 02
  // The write looks the board up again before it sends its own request, hence the second 01 in the
  // list.
  EXPECT_EQ(VnPciWriteConfigReg32(&device, 0x40, 7), 1);           // 01, 03
  DmaBuf buffer{};
  ASSERT_EQ(VnAllocDmaBuf(&buffer, 4096), 0);                      // 04
  VnFreeDmaBuf(&buffer);                                           // 05
  VornTest::TempDir root;
  mkdir((root.path() + "/common").c_str(), 0755);
  mkdir((root.path() + "/common/bin").c_str(), 0755);
  // The attach insists on finding the handler module under this root; its content does not matter
  // to the simulated host.
  std::ofstream(root.file("common/bin/OhciIsr.ko")) << "module";
  mEnv.set("REDHAWK_CORVANE_ROOT", root.path());
  uint32_t id = vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11);  // 0B, 06
  ASSERT_NE(id, 0u);
  uint32_t wait[2] = {id, 0};
  // Only the code of this request is of interest, so the result is not checked.
  VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_WAIT_IRQ, wait);    // 08
  uint32_t window[3] = {0xFEBFF000, 2048, 0};
  EXPECT_EQ(VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_KERNEL_WINDOW, window), 0);  // 0D
  IrqShmem shm{};
  shm.size = 2052;
  ASSERT_EQ(VnIrqAllocShmem(&shm), 0);                             // 12
  EXPECT_EQ(ioctlCodes(), (std::vector<unsigned long>{0xC0106F01, 0x80106F02, 0x80106F02, 0xC0106F01, 0x40106F03,
                                                      0xC00C6F04, 0x80086F05, 0xC2046F0B, 0x41106F06, 0x40086F08,
                                                      0xC00C6F0D, 0xC0146F12}));
  // Released after the comparison, so these calls do not appear in the list.
  VnIrqFreeShmem(&shm);
  vn_int_pci_detach(id);
}

TEST_F(PciRequestTest, DeviceRefusesEveryOtherEncoding) {
  addBoard(0x104C, 0x8023);
  uint32_t record[130] = {0x104C, 0x8023, 0, 0};
  // Each entry differs in one part from the accepted find request, which is read and write, 'o',
  // number 1 and 16 bytes. A refusal can thus be put down to that part.
  const unsigned long refused[] = {
      _IOC(_IOC_READ | _IOC_WRITE, 'o', 1, 12),  // wrong size
      _IOC(_IOC_READ, 'o', 1, 16),               // wrong direction
      _IOC(_IOC_READ | _IOC_WRITE, 'p', 1, 16),  // wrong magic
      _IOC(_IOC_READ | _IOC_WRITE, 'o', 12, 16),  // unknown number
  };
  for (unsigned long code : refused) {
    SCOPED_TRACE(code);
    errno = 0;
    EXPECT_EQ(VnPci_Port()->ioctl(VnPciDriverHandle, code, record), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  // The same record passes with the right code, so the refusals were about the code. The last of
  // its four words comes back as the board's handle.
  EXPECT_EQ(VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_FIND_BOARD, record), 0);
  EXPECT_NE(record[3], 0u);
}

TEST_F(PciRequestTest, LookupDecodesMemoryAndIoBars) {
  struct Case {
    uint32_t bar;
    uint32_t barAddress;
    uint32_t ioBase;
    uint32_t memoryWord;
  };
  // Bit 0 of a base address register marks I/O space. The memory value 0xFEBFF00C loses its low
  // flag bits and gives 0xFEBFF000. The I/O value 0xE003 gives 0xE002 as barAddress, with only bit
  // 0 cleared, and 0xE000 as ioBase. The 0x5A5A5A5A entries are fields the lookup must leave as
  // they were.
  const Case cases[] = {
      {0xFEBFF00C, 0xFEBFF000, 0x5A5A5A5A, 0},
      {0x0000E003, 0x0000E002, 0x0000E000, 0x5A5A5A5A},
  };
  int (*const lookups[])(PciDevice*) = {VnPciFindDevice, VnPciFindDevice_3};
  uint16_t deviceId = 0x8000;
  for (const Case& c : cases) {
    for (auto lookup : lookups) {
      SCOPED_TRACE(c.bar);
      // Every run gets a new device ID, 0x8001 to 0x8004, so a lookup cannot match a board added
      // by an earlier run.
      addBoard(0x104C, ++deviceId, 0, c.bar, 9);
      PciDevice device{};
      device.vendorId = 0x104C;
      device.deviceId = deviceId;
      device.memoryWord = 0x5A5A5A5A;
      device.ioBase = 0x5A5A5A5A;
      ASSERT_EQ(lookup(&device), 1);
      EXPECT_EQ(device.barAddress, c.barAddress);
      EXPECT_EQ(device.ioBase, c.ioBase);
      EXPECT_EQ(device.memoryWord, c.memoryWord);
      EXPECT_EQ(device.irqLine, 9);
      EXPECT_NE(device.helperHandle, 0u);
    }
  }
  PciDevice absent{};
  absent.vendorId = 0x1234;
  absent.deviceId = 0x5678;
  EXPECT_EQ(VnPciFindDevice(&absent), 0);
  EXPECT_EQ(absent.helperHandle, 0u);
}

TEST_F(PciRequestTest, ConfigurationSpaceReadsAndWritesByWidth) {
  addBoard(0x104C, 0x8023, 0, 0xFEBFF000, 5);
  PciDevice device{};
  device.vendorId = 0x104C;
  device.deviceId = 0x8023;
  EXPECT_EQ(VnPciReadConfigReg16(&device, 0), 0x104C);
  // Configuration space is little-endian: the vendor ID at offset 0 is the low half and the device
  // ID at offset 2 the high half.
  EXPECT_EQ(VnPciReadConfigReg32(&device, 0), 0x8023104Cu);
  // 0x13C minus 0x100 is 0x3C, the interrupt line register, which holds the 5 given to addBoard.
  EXPECT_EQ(VnPciReadConfigReg8(&device, 0x13C), 5);  // offsets wrap at 256
  EXPECT_EQ(VnPciWriteConfigReg32(&device, 0x40, 0x11223344), 1);
  // The low byte 0x44 is at 0x40, so 0x41 holds 0x33. The 16-bit write at 0x42 then replaces
  // 0x1122 and leaves 0xBEEF3344.
  EXPECT_EQ(VnPciReadConfigReg8(&device, 0x41), 0x33);
  EXPECT_EQ(VnPciWriteConfigReg16(&device, 0x42, 0xBEEF), 1);
  uint32_t values[2] = {};
  EXPECT_EQ(VnPciReadNConfigReg32(&device, 0x40, 2, values), 1);
  EXPECT_EQ(values[0], 0xBEEF3344u);
  // A count of zero succeeds as long as the board exists; the absent board below fails with the
  // same count.
  EXPECT_EQ(VnPciReadNConfigReg32(&device, 0x40, 0, values), 1);
  const uint32_t written[2] = {1, 2};
  EXPECT_EQ(VnPciWriteNConfigReg32(&device, 0x48, 2, written), 1);
  EXPECT_EQ(VnPciReadConfigReg32(&device, 0x4C), 2u);

  VornTest::LogCapture log;
  // A start offset wraps, but a single access may not: four bytes from 0xFE would run past 0xFF.
  // The read then gives 0, which could also be real data, so the log is what shows the failure.
  EXPECT_EQ(VnPciReadConfigReg32(&device, 0xFE), 0u);  // crosses the end of the space
  EXPECT_TRUE(log.contains("Unable to read at offset fe from the board, Return code=-1"));
  EXPECT_EQ(VnPciWriteConfigReg32(&device, 0xFE, 1), 0);
  EXPECT_TRUE(log.contains("Unable to write at offset fe, Return code=-1"));

  PciDevice absent{};
  absent.vendorId = 0x1111;
  absent.deviceId = 0x2222;
  EXPECT_EQ(VnPciReadNConfigReg32(&absent, 0, 0, values), 0);
  EXPECT_TRUE(log.contains("Error finding PCI card (-1)\n"));
  int slot = 77;
  EXPECT_EQ(VnPciGetSlotFromDevice(&absent, nullptr), -1);
  EXPECT_NE(VnPciGetSlotFromDevice(&absent, &slot), 0);
  // On failure the caller's slot is left unchanged.
  EXPECT_EQ(slot, 77);
  EXPECT_TRUE(log.contains("Error getting slot for PCI card (-1)\n"));
}

TEST_F(PciRequestTest, MappingCoversWholePagesAroundThePhysicalAddress) {
  struct Case {
    uint32_t physical;
    uint32_t pages;
    size_t length;
    long long offset;
  };
  // The mapping starts at the page boundary below the address and must still cover the pages asked
  // for from the address itself. One page from 0x1FF0 ends at 0x2FF0, so two pages are mapped from
  // 0x1000. The aligned 0x2000 needs only one.
  const Case cases[] = {{0x1FF0, 1, 8192, 0x1000}, {0x2000, 1, 4096, 0x2000}, {0x100, 1, 8192, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.physical);
    VornSim::clearRecords();
    void* address = nullptr;
    ASSERT_EQ(VnMapPciAddr(&address, c.physical, c.pages), 1);
    PortCall map{};
    for (const PortCall& call : VornSim::portCalls()) {
      if (call.kind == PortCall::kMmap) map = call;
    }
    EXPECT_TRUE(opened("/dev/mem"));
    EXPECT_EQ(map.length, c.length);
    EXPECT_EQ(map.offset, c.offset);
    // The returned pointer has the same offset within its page as the physical address, so 0x1FF0
    // comes back ending in 0xFF0.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % 4096, c.physical % 4096);
    // Unmapping takes the same physical address and page count as the mapping, not the rounded
    // values.
    VnUnmapPciAddr(address, c.physical, c.pages);
  }
}

TEST_F(PciRequestTest, SharedBlocksCarryPhysicalAndKernelAddresses) {
  IrqShmem shm{};
  shm.size = 2052;
  ASSERT_EQ(VnIrqAllocShmem(&shm), 0);
  ASSERT_NE(shm.virtualAddress, nullptr);
  // Written through the process's pointer and read back through the physical address, which shows
  // that both reach the same bytes.
  std::memcpy(shm.virtualAddress, "kernel", 6);
  EXPECT_EQ(std::memcmp(mWorld->arenaAt(shm.physical, 6), "kernel", 6), 0);
  // Offset 2048 is still inside the 2052-byte block, so the lookup has to accept addresses within
  // a block and not just its start.
  const VornSim::SimBlock* block = mWorld->blockByKernel(shm.kernel + 2048);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->physical, shm.physical);
  VnIrqFreeShmem(&shm);
  EXPECT_EQ(shm.virtualAddress, nullptr);
  // Freeing clears the process pointer but leaves the kernel address in the record, so it can be
  // used here to show that the block is gone.
  EXPECT_EQ(mWorld->blockByKernel(shm.kernel), nullptr);
}

TEST_F(PciRequestTest, InterruptAttachLoadsTheHandlerModuleWithoutForce) {
  addBoard(0x104C, 0x8023);
  PciDevice device{};
  device.vendorId = 0x104C;
  device.deviceId = 0x8023;
  ASSERT_EQ(VnPciFindDevice(&device), 1);

  VornTest::LogCapture log;
  // The steps that follow remove one obstacle at a time: the variable, then the module file, then
  // its permissions. Each refusal therefore has a single cause.
  EXPECT_EQ(vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11), 0u);
  EXPECT_TRUE(log.contains("vn_irq_pci_attach Error : REDHAWK_CORVANE_ROOT is not defined\n"));

  VornTest::TempDir root;
  mEnv.set("REDHAWK_CORVANE_ROOT", root.path());
  EXPECT_EQ(vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11), 0u);
  EXPECT_TRUE(log.contains("Error PCI IRQ attach: module " + root.path() + "/common/bin/OhciIsr.ko not found\n"));

  mkdir((root.path() + "/common").c_str(), 0755);
  mkdir((root.path() + "/common/bin").c_str(), 0755);
  std::ofstream(root.file("common/bin/OhciIsr.ko")) << "module";
  // The mode is set explicitly because the umask would normally strip the write bits from a newly
  // created file.
  chmod(root.file("common/bin/OhciIsr.ko").c_str(), 0666);
  EXPECT_EQ(vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11), 0u);
  EXPECT_TRUE(log.contains("is not trusted (writable by group or others)"));

  chmod(root.file("common/bin/OhciIsr.ko").c_str(), 0644);
  VornSim::clearRecords();
  uint32_t id = vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11);
  ASSERT_NE(id, 0u);
  std::vector<Command> commands = VornSim::commands();
  ASSERT_EQ(commands.size(), 1u);
  // insmod gets the module's full path and no further option.
  EXPECT_EQ(commands[0].argv, (std::vector<std::string>{"/sbin/insmod", root.file("common/bin/OhciIsr.ko")}));
  VornSim::SimAttach* attach = mWorld->attachById(id);
  ASSERT_NE(attach, nullptr);
  EXPECT_STREQ(attach->name, "Ohci_irq_handler");
  EXPECT_EQ(attach->argument, 11u);

  // A second attach of the same board is refused by the device.
  EXPECT_EQ(vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11), 0u);
  EXPECT_TRUE(log.contains("PCI IRQ attach: error attaching ISR Ohci_irq_handler (Device or resource busy)\n"));
  // Detaching removes the record of the attach, so the ID no longer leads to anything.
  EXPECT_EQ(vn_int_pci_detach(id), 0);
  EXPECT_EQ(mWorld->attachById(id), nullptr);
}

TEST_F(PciRequestTest, InterruptWaitEndsOnARaiseOrItsTimeOutAndMaskingHoldsRaises) {
  addBoard(0x104C, 0x8023);
  PciDevice device{};
  device.vendorId = 0x104C;
  device.deviceId = 0x8023;
  ASSERT_EQ(VnPciFindDevice(&device), 1);
  VornTest::TempDir root;
  mkdir((root.path() + "/common").c_str(), 0755);
  mkdir((root.path() + "/common/bin").c_str(), 0755);
  std::ofstream(root.file("common/bin/OhciIsr.ko")) << "module";
  mEnv.set("REDHAWK_CORVANE_ROOT", root.path());
  uint32_t id = vn_irq_pci_attach(&device, "OhciIsr", "Ohci_irq_handler", 11);
  ASSERT_NE(id, 0u);
  // The record is the attach ID followed by a timeout in milliseconds. The wait gives 0 for an
  // interrupt and -1 when the time runs out.
  auto wait = [&](int32_t timeoutMs) {
    int32_t record[2] = {static_cast<int32_t>(id), timeoutMs};
    return VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_WAIT_IRQ, record);
  };
  EXPECT_EQ(wait(20), -1);
  // The raise comes from another thread after 20 ms, so the wait is normally already blocked. The
  // 5000 ms limit only bounds a failure.
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mWorld->raiseInterrupt(id);
  });
  EXPECT_EQ(wait(5000), 0);
  raiser.join();

  EXPECT_EQ(vn_mask_and_ack_irq(id), 0);
  // An interrupt raised while masked is kept, not lost: the wait times out now, and after
  // unmasking it succeeds without a second raise.
  mWorld->raiseInterrupt(id);
  EXPECT_EQ(wait(10), -1);
  EXPECT_EQ(vn_unmask_irq(id), 0);
  EXPECT_EQ(wait(10), 0);
  // An ID that was never handed out is refused with EINVAL.
  EXPECT_EQ(vn_mask_and_ack_irq(id + 100), EINVAL);
  vn_int_pci_detach(id);
}

class OhciCardNumberTest : public PciRequestTest {};

TEST_F(OhciCardNumberTest, CardsAreNumberedInTableOrderThenByHelperOrder) {
  // The boards are added in a different order from the chip table on purpose. The 0x11C1 board
  // comes first here but gets number 3, because the table order decides. The two 0x8023 boards
  // follow the order of the helper and become instances 0 and 1.
  addBoard(0x11C1, 0x5811, 1);
  addBoard(0x104C, 0x8023, 2);
  addBoard(0x104C, 0x8024, 3);
  addBoard(0x104C, 0x8023, 4);
  struct Expect {
    int card;
    int found;
    uint16_t vendor, device;
    uint8_t instance;
  };
  const Expect expected[] = {
      {0, 1, 0x104C, 0x8024, 0}, {1, 1, 0x104C, 0x8023, 0}, {2, 1, 0x104C, 0x8023, 1},
      {3, 1, 0x11C1, 0x5811, 0}, {4, 0, 0, 0, 0},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.card);
    // Starting at 9 shows that a card number that does not exist clears all three results to 0.
    uint16_t vendor = 9, device = 9;
    uint8_t instance = 9;
    EXPECT_EQ(FindOhciID(&vendor, &device, e.card, &instance), e.found);
    EXPECT_EQ(vendor, e.vendor);
    EXPECT_EQ(device, e.device);
    EXPECT_EQ(instance, e.instance);
  }
  // The reverse lookup uses the slot to tell equal chips apart: slot 4 is the second 0x8023 board,
  // so card 2. A known chip in a slot where it is not found gives -1.
  EXPECT_EQ(GetOhciCardNumber(0x104C, 0x8023, 4), 2);
  EXPECT_EQ(GetOhciCardNumber(0x11C1, 0x5811, 1), 3);
  EXPECT_EQ(GetOhciCardNumber(0x11C1, 0x5811, 2), -1);
}

TEST_F(OhciCardNumberTest, EnvironmentChipIsNumberedAfterTheTableAndFoundBySlot) {
  addBoard(0x11C1, 0x5811, 1);
  addBoard(0x104C, 0x8023, 2);
  addBoard(0x104C, 0x8024, 3);
  addBoard(0x1B21, 0x1234, 7);
  uint16_t vendor, device;
  uint8_t instance;
  EXPECT_EQ(FindOhciID(&vendor, &device, 3, &instance), 0);  // not named: not a card
  EXPECT_EQ(GetOhciCardNumber(0x1B21, 0x1234, 7), -1);

  // The values are read as hexadecimal with or without a 0x prefix; the prefixed form is used
  // further down.
  mEnv.set("ADD_OHCI_VENDOR_ID", "1b21");
  mEnv.set("ADD_OHCI_DEVICE_ID", "1234");
  int level = global_print_level;
  // The level is raised only around the call that should log its message, then put back.
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  EXPECT_EQ(FindOhciID(&vendor, &device, 3, &instance), 1);
  global_print_level = level;
  EXPECT_EQ(vendor, 0x1B21);
  EXPECT_EQ(device, 0x1234);
  EXPECT_TRUE(log.contains("Using environment variable for finding OHCI card (Ven=0x1B21, Dev=0x1234)"));
  // Three boards match the table and take numbers 0 to 2, so the chip named in the environment
  // gets 3.
  EXPECT_EQ(GetOhciCardNumber(0x1B21, 0x1234, 7), 3);

  // A pair the table lists adds nothing; a half-named pair neither.
  mEnv.set("ADD_OHCI_VENDOR_ID", "0x104c");
  mEnv.set("ADD_OHCI_DEVICE_ID", "8024");
  EXPECT_EQ(FindOhciID(&vendor, &device, 3, &instance), 0);
  mEnv.unset("ADD_OHCI_DEVICE_ID");
  EXPECT_EQ(FindOhciID(&vendor, &device, 3, &instance), 0);
  // A half-named pair does not disturb the table: its third card is still found.
  EXPECT_EQ(FindOhciID(&vendor, &device, 2, &instance), 1);
}

TEST_F(OhciCardNumberTest, DmaBuffersAreSharedByPhysicalAddressAndReused) {
  DmaBuf buffer{};
  ASSERT_EQ(VnAllocDmaBuf(&buffer, 16384), 0);
  EXPECT_EQ(buffer.size, 16384u);
  EXPECT_GE(buffer.physical, VornSim::kArenaPhysBase);
  std::memset(buffer.mapping, 0xA5, 16384);
  // The last byte differs from the fill, so checking both ends covers the full length.
  static_cast<uint8_t*>(buffer.mapping)[16383] = 0x3C;

  // Another process of the world follows the physical address to the same bytes.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens the world by name instead of using the inherited mapping, as an unrelated
  // process would. It leaves with _exit, so it does not go on through the test framework or its
  // exit handlers, and its status carries the verdict.
  if (child == 0) {
    auto world = VornSim::World::open(mWorldName);
    auto* bytes = world ? static_cast<uint8_t*>(world->arenaAt(buffer.physical, 16384)) : nullptr;
    _exit(bytes != nullptr && bytes[0] == 0xA5 && bytes[16383] == 0x3C ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const uint32_t physical = buffer.physical;
  EXPECT_EQ(VnFreeDmaBuf(&buffer), 0);
  DmaBuf again{};
  // A smaller request is served from the block just freed, at the same physical address. Clearing
  // therefore matters, or the 0xA5 bytes would still be there.
  ASSERT_EQ(VnAllocDmaBuf(&again, 8192), 0);
  EXPECT_EQ(again.physical, physical);
  EXPECT_EQ(static_cast<uint8_t*>(again.mapping)[0], 0);  // handed out cleared
  VnFreeDmaBuf(&again);

  DmaBuf tooLarge{};
  EXPECT_EQ(VnAllocDmaBuf(&tooLarge, 64u * 1024 * 1024), -1);
}

TEST(PciUtilities, HexadecimalTexts) {
  struct Case {
    const char* text;
    uint32_t hexa;
    uint32_t plain;
  };
  // The two functions differ on "abcx10": ascii_to_hexa reads what follows the x and gives 0x10,
  // or 16, while atoh reads the leading digits, stops at the x and gives 0xABC. Text without
  // hexadecimal digits gives 0 in both.
  const Case cases[] = {
      {"0Xff", 255, 255}, {"0x1A", 26, 26}, {"1A", 26, 26}, {"zz", 0, 0}, {"", 0, 0}, {"abcx10", 16, 0xABC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ascii_to_hexa(c.text), c.hexa);
    EXPECT_EQ(atoh(c.text), c.plain);
  }
}

TEST(PciUtilities, DetachedThreadsRunAndKeepTheirSchedulingWithMinusOne) {
  // The body is passed as a plain function pointer, so it cannot capture; statics are how it
  // reports back.
  static std::atomic<int> runs{0};
  static std::atomic<int> policy{-1};
  auto body = [](void*) -> void* {
    int current;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &current, &parameters);
    // Stored before the run is counted, so a reader that sees the count also sees the policy.
    policy.store(current);
    runs.fetch_add(1);
    return nullptr;
  };
  EXPECT_EQ(vn_begin_thread(body, nullptr), 0);
  EXPECT_EQ(vn_begin_thread2(body, nullptr, nullptr, -1), 0);
  // Detached threads cannot be joined, so the count is polled for about one second at most.
  for (int i = 0; i < 500 && runs.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(policy.load(), SCHED_OTHER);
  EXPECT_EQ(vn_begin_thread2(body, nullptr, nullptr, -2), 0);  // real time, or the default when refused
  for (int i = 0; i < 500 && runs.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The policy is not checked for -2, because it depends on whether the system grants real time.
  EXPECT_EQ(runs.load(), 3);
}

TEST(PciUtilities, RawTerminalModeAndBack) {
  int master = -1, slave = -1;
  // A pseudo-terminal gives the test a real terminal device even when it runs without one.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(term_raw(slave), 0);
  termios settings{};
  tcgetattr(slave, &settings);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  // A read returns as soon as one byte is there, without waiting for a full line.
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  ASSERT_EQ(term_unraw(slave), 0);
  tcgetattr(slave, &settings);
  EXPECT_NE(settings.c_lflag & ICANON, 0u);
  EXPECT_NE(settings.c_oflag & OPOST, 0u);
  close(master);
  close(slave);
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  // A pipe is not a terminal, so its settings cannot be read and the call fails.
  EXPECT_EQ(term_raw(channel[0]), -1);
  close(channel[0]);
  close(channel[1]);
}

TEST(PciSystemRunner, RunsProgramsInTheirFolderWithoutAShell) {
  VornTest::TempDir folder;
  // The script records its folder and arguments and exits with 3, so one run shows the working
  // directory, the arguments and the returned status.
  std::ofstream(folder.file("tool")) << "#!/bin/sh\necho \"$PWD $1 $2\" > out.txt\nexit 3\n";
  chmod(folder.file("tool").c_str(), 0755);
  const std::string program = folder.file("tool");
  // A shell would split "a b" and expand $HOME; both have to arrive exactly as written.
  const char* argv[] = {program.c_str(), "a b", "$HOME", nullptr};
  EXPECT_EQ(VnPci_SystemRunner()->run(folder.path().c_str(), argv), 3);
  std::ifstream in(folder.file("out.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, folder.path() + " a b $HOME");

  const char* missing[] = {"/nonexistent/tool", nullptr};
  errno = 0;
  EXPECT_EQ(VnPci_SystemRunner()->run(nullptr, missing), -1);
  EXPECT_EQ(errno, ENOENT);

  // Eight bytes hold seven characters and the terminator, so longer output is cut off and the call
  // still returns 0.
  char output[8];
  EXPECT_EQ(VnPci_SystemRunner()->probe("echo 0123456789", output, sizeof output), 0);
  EXPECT_STREQ(output, "0123456");
}
