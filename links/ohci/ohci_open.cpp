/*
 * Opens a card by number, brings its controller up and gives everything back at the last close.
 * OhciOpen builds one record per card in OhciCardDevice, adding the shared block, register window,
 * DMA pools and interrupt handler, then runs OhciInitCard and OhciInitConfigRom. BufPrepInt needs
 * a card opened that way, as it takes its buffers from the receive pool. A failing step goes
 * through failOpen, which frees whatever the record holds so far, so the steps themselves undo
 * nothing. Errors are left in g_OhciCurrentErr, and further opens of a card only count references.
 */
#include "links/ohci/ohci_open.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_diag.h"
#include "links/ohci/ohci_dma.h"
#include "links/ohci/ohci_recv.h"
#include "links/ohci/ohci_send.h"
#include "links/pci/pci_port.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_cpus.h"

namespace {

// Set once VnInitPciFunc has succeeded. failOpen clears it together with VnClosePciFunc, so that
// the next open initialises the access again.
int gPciInitDone = 0;

// The machine as the system reports it.
uid_t systemUser() { return geteuid(); }
FILE* systemProcModules() { return std::fopen("/proc/modules", "r"); }
int systemIOAccess() { return VnInitIOAccess(); }

// The simulated machine's host: its own user id, module list and I/O privilege.
uid_t simulatedUser() { return static_cast<uid_t>(VnPci_Machine()->effectiveUser()); }
FILE* simulatedProcModules() { return VnPci_Machine()->openProcModules(); }
int simulatedIOAccess() { return VnPci_Machine()->initIOAccess(); }

// The initialisers are positional: user, module list, I/O access, in the field order of
// OhciHostOps.
const OhciHostOps kSystemHost = {systemUser, systemProcModules, systemIOAccess};
const OhciHostOps kSimulatedHost = {simulatedUser, simulatedProcModules, simulatedIOAccess};
// Null until OhciHost makes its choice. The release store and acquire load let another thread that
// sees the pointer also see what was set up before it.
std::atomic<const OhciHostOps*> gHost{nullptr};

// True for "ON" in any case; an unset variable or any other value counts as off.
bool verboseFlag(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && strcasecmp(value, "ON") == 0;
}

// Returns 1 for success, while VnInitPciFunc reports success as 0. Repeated calls cost nothing
// once the flag is set.
int initPciAccess() {
  if (gPciInitDone != 0) return 1;
  if (VnInitPciFunc() != 0) return 0;
  gPciInitDone = 1;
  return 1;
}

// The pool keeps the three values of its allocation, not the DmaBuf itself, so the record that
// VnFreeDmaBuf wants is rebuilt here.
DmaBuf bufferOf(const DmaPool* pool) { return DmaBuf{pool->size, pool->physical, pool->virtualAddress}; }

// Takes one DMA buffer for a pool record; 1 or 0.
int allocatePoolBuffer(DmaPool* pool, uint32_t size) {
  DmaBuf buffer{};
  if (VnAllocDmaBuf(&buffer, size) != 0) return 0;
  // The size is read back from the buffer rather than copied from the request, because the same
  // value is handed to the free later.
  pool->size = buffer.size;
  pool->physical = buffer.physical;
  pool->virtualAddress = static_cast<uint8_t*>(buffer.mapping);
  pool->allocatedList = nullptr;
  pool->freeList = nullptr;
  return 1;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The pool's own lists
// are released before the memory behind them, and a pool that got no buffer loses just its record.
void releasePool(DmaPool*& pool) {
  if (pool == nullptr) return;
  DmaReleasePool(pool);
  if (pool->virtualAddress != nullptr) {
    DmaBuf buffer = bufferOf(pool);
    VnFreeDmaBuf(&buffer);
  }
  delete pool;
  pool = nullptr;
}

// Refuses null and the all-ones pointer, which is the value mmap returns on failure.
bool windowMapped(const OhciDevice* card) {
  return card->ohciRegMemMap != nullptr && card->ohciRegMemMap != reinterpret_cast<void*>(~uintptr_t{0});
}

// Everything a card holds besides its record, whatever step it reached; the interrupt handler
// was attached when the record has an attach id.
void releaseResources(OhciDevice* card) {
  // The handler goes first, while the window and the pools it may use still exist. Clearing the
  // attach id keeps it from being detached twice.
  if (card->isrInfo != nullptr && card->isrInfo->attachId != 0) {
    OhciCloseHandler(card);
    card->isrInfo->attachId = 0;
  }
  // The receive nodes belong to recvPool and must return to it before the pool is released below.
  for (DmaNode*& node : card->arReqNode) {
    if (node != nullptr && card->recvPool != nullptr) DmaFreeDmaNode(card->recvPool, node);
    node = nullptr;
  }
  if (card->descrPool != nullptr) {
    OhciReleaseAddressRanges(card);
    OhciReleaseSendRecords(card);
  }
  if (card->configRom.mapping != nullptr) VnFreeDmaBuf(&card->configRom);
  releasePool(card->descrPool);
  releasePool(card->recvPool);
  releasePool(card->selfIdPool);
  // The BAR address is read from the shared block, so the unmapping has to come before
  // VnIrqFreeShmem. A mapped window implies a valid isrInfo, since mapAndAllocate runs after
  // allocateRecord has set it.
  if (windowMapped(card)) VnUnmapPciAddr(card->ohciRegMemMap, card->isrInfo->pci.barAddress, 1);
  card->ohciRegMemMap = nullptr;
  VnIrqFreeShmem(&card->isrShmem);
  // isrInfo pointed into the shared block just freed.
  card->isrInfo = nullptr;
}

// Returns 0 so that OhciOpen can end with it directly. It sets no error code of its own; the
// caller sets one beforehand or keeps the one a failing step left.
int failOpen(int cardNumber) {
  OhciDevice*& slot = OhciCardDevice[cardNumber];
  if (slot != nullptr) {
    releaseResources(slot);
    delete slot;
    slot = nullptr;
  }
  // PCI access is shared by the cards. If card 1 fails while card 0 is open, slot 0 is still
  // filled and the access stays; it is closed when the last slot is empty.
  bool allEmpty = true;
  for (OhciHandle entry : OhciCardDevice) allEmpty = allEmpty && entry == nullptr;
  if (allEmpty) {
    VnClosePciFunc();
    gPciInitDone = 0;
  }
  return 0;
}

int failOpenWith(int cardNumber, int error) {
  g_OhciCurrentErr = error;
  return failOpen(cardNumber);
}

// Step 3 of the open: the record and its shared block.
int allocateRecord(int cardNumber) {
  OhciDevice*& slot = OhciCardDevice[cardNumber];
  if (slot != nullptr) {
    // The shared block survives the clearing of a reused record, so the allocation below is
    // skipped when there already is one.
    IrqShmem kept = slot->isrShmem;
    std::memset(static_cast<void*>(slot), 0, sizeof *slot);
    slot->isrShmem = kept;
  } else {
    slot = new (std::nothrow) OhciDevice();
    if (slot == nullptr) return OHCI_ERR_MEMORY;
  }
  if (slot->isrShmem.virtualAddress == nullptr) {
    slot->isrShmem.size = OHCI_ISR_INFO_SIZE;
    if (VnIrqAllocShmem(&slot->isrShmem) != 0) return OHCI_ERR_MEMORY;
  }
  slot->isrInfo = static_cast<OhciIsrInfo*>(slot->isrShmem.virtualAddress);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciOpen: (card # %d) allocated shareable isrInfo, virtual 0x%lx, physical 0x%lx, kernel 0x%lx",
            cardNumber, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(slot->isrShmem.virtualAddress)),
            static_cast<unsigned long>(slot->isrShmem.physical), static_cast<unsigned long>(slot->isrShmem.kernel));
  return Ohci_OK;
}

// Steps 10 and 11: the register window and the DMA buffers.
int mapAndAllocate(OhciDevice* card) {
  // Returns Ohci_OK or an error code for failOpenWith. The callees differ in what they call
  // success: 1 for VnMapPciAddr and allocatePoolBuffer, 0 for the ioctl.
  card->ohciRegMemSize = 4096;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciOpen : Mapping pci addr");
  const uint32_t bar = card->isrInfo->pci.barAddress;
  void* window = nullptr;
  if (VnMapPciAddr(&window, bar, 1) != 1) return 13;
  // Stored at once, so that a failure in the next steps still finds the window and unmaps it.
  card->ohciRegMemMap = window;
  // Address and size go in; the third element comes back as the window's kernel address.
  uint32_t record[3] = {bar, card->ohciRegMemSize, 0};
  if (VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_KERNEL_WINDOW, record) != 0) return OHCI_ERR_MEMORY;
  card->isrInfo->registerWindowKernel = record[2];
  OhciBindRegisters(card, window, bar);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciOpen: (card #%d) mapped PCI addr phys 0x%lx, virtual 0x%lx, kernel 0x%lx",
            card->cardNumber, static_cast<unsigned long>(bar),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)), static_cast<unsigned long>(record[2]));
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciOpen : Allocating DMA ");
  // If one allocation fails, the later pools have a null virtualAddress, and releasePool then
  // skips VnFreeDmaBuf for them.
  if (allocatePoolBuffer(card->descrPool, OHCI_DESCR_POOL_SIZE) == 0) return OHCI_ERR_MEMORY;
  if (allocatePoolBuffer(card->recvPool, OHCI_RECV_POOL_SIZE) == 0) return OHCI_ERR_MEMORY;
  if (allocatePoolBuffer(card->selfIdPool, OHCI_SELF_ID_POOL_SIZE) == 0) return OHCI_ERR_MEMORY;
  return Ohci_OK;
}

int initPools(OhciDevice* card) {
  // Builds the free lists over the buffers, so it must follow mapAndAllocate and precede the first
  // DmaAllocDmaNode.
  for (DmaPool* pool : {card->recvPool, card->descrPool, card->selfIdPool}) {
    if (DmaInitPool(pool, pool->size, pool->physical, pool->virtualAddress) == 0) return 0;
  }
  return 1;
}

void stopContext(OhciDevice* card, uint32_t clearRegister) {
  // A write to a context's clear register drops just the bits given. The pause lets the controller
  // finish its current work, but nothing here checks that it did; BufPrepInt reads the context
  // back for that.
  REG_WRITE(card, clearRegister, OHCI_CONTEXT_RUN);
  VornClock_SleepMs(1);
}

// Takes the controller off the DMA memory before that memory is given back: the four contexts
// stopped, then a soft reset, which also ends the link and the self-ID reception. 1 when the
// reset completed.
int quiesceController(OhciDevice* card) {
  stopContext(card, OHCI_AT_REQ_CONTEXT_CLEAR);
  // With the request transmit context stopped, there is no running program left to append a
  // descriptor to.
  card->lastQueuedDescr = nullptr;
  stopContext(card, OHCI_AT_RESP_CONTEXT_CLEAR);
  stopContext(card, OHCI_AR_REQ_CONTEXT_CLEAR);
  stopContext(card, OHCI_AR_RESP_CONTEXT_CLEAR);
  return OhciWaitSoftReset(card);
}

// The configuration ROM template as big-endian quadlet values.
void romTemplate(uint32_t rom[38]) {
  // 38 quadlets in host byte order. The initialiser covers the first 18 and leaves the others
  // zero, to be filled by the lines below and by OhciInitConfigRom.
  static const uint32_t kFixed[38] = {
      0x04040000, 0, 0, 0, 0, 0x00040000, 0x0C0083C0, 0x030050F2, 0x81000007, 0xD1000001,
      0x00040000, 0x12566F72, 0x13000000, 0x17000000, 0x8100000A, 0x00080000, 0x80000000, 0x00000409,
  };
  std::memcpy(rom, kFixed, sizeof kFixed);
  rom[24] = 0x000C0000;
  rom[25] = 0x80000000;
  rom[26] = 0x00000409;
  // Writes text as two bytes per character, packed big-endian into quadlets and padded with zeros.
  // "1394raw" starts with 0x31 and 0x33, so rom[27] becomes 0x31003300; its 14 bytes leave 26 of
  // the 40 zero. The 64-byte buffer limits a text to 32 characters and 16 quadlets.
  auto text = [rom](int first, int quadlets, const char* ascii) {
    uint8_t bytes[64] = {};
    for (size_t i = 0; ascii[i] != '\0'; ++i) bytes[2 * i] = static_cast<uint8_t>(ascii[i]);  // UTF-16, low byte first
    for (int q = 0; q < quadlets; ++q) {
      rom[first + q] = static_cast<uint32_t>(bytes[4 * q]) << 24 | static_cast<uint32_t>(bytes[4 * q + 1]) << 16 |
                       static_cast<uint32_t>(bytes[4 * q + 2]) << 8 | bytes[4 * q + 3];
    }
  };
  // Six quadlets from 18 end at 23, just before the block header at 24; ten from 27 end at 36.
  text(18, 6, "Corvane");
  text(27, 10, "1394raw");
}

}  // namespace

// Chooses the host at first use and keeps that choice: a simulated machine set up afterwards is
// not noticed until OhciSetHostOps(nullptr).
const OhciHostOps* OhciHost() {
  const OhciHostOps* host = gHost.load(std::memory_order_acquire);
  if (host == nullptr) {
    const bool simulated = VnPci_Machine() != nullptr;
    if (simulated) VnPci_PlaceSimulatedProcess();
    host = simulated ? &kSimulatedHost : &kSystemHost;
    gHost.store(host, std::memory_order_release);
  }
  return host;
}

// Only the pointer is kept, so the caller's table must outlive its use.
void OhciSetHostOps(const OhciHostOps* ops) { gHost.store(ops, std::memory_order_release); }

// Touches neither the card slots nor the PCI helper itself; it just makes the next open initialise
// and choose the host anew.
void OhciOpen_ResetForTests() {
  gPciInitDone = 0;
  OhciSetHostOps(nullptr);
}

int OhciOpen(int cardNumber, OhciHandle* handleOut) {
  if (cardNumber < 0 || cardNumber >= OHCI_MAX_CARDS) {
    g_OhciCurrentErr = OHCI_ERR_CARD_NUMBER;
    return 0;
  }
  if (handleOut == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_HANDLE_POINTER;
    return 0;
  }
  OhciDevice* existing = OhciCardDevice[cardNumber];
  // A card already open returns 0 although the handle is valid, so callers must look at the error
  // code too. The reference is counted and needs its own OhciClose.
  if (existing != nullptr && existing->openCount > 0) {
    ++existing->openCount;
    *handleOut = existing;
    g_OhciCurrentErr = OHCI_ERR_ALREADY_OPEN;
    return 0;
  }
  if (!initPciAccess()) return failOpenWith(cardNumber, OHCI_ERR_PCI_INIT);
  int result = allocateRecord(cardNumber);
  if (result != Ohci_OK) return failOpenWith(cardNumber, result);
  OhciDevice* card = OhciCardDevice[cardNumber];

  card->localNodeId = 0xFF;
  card->cardNumber = static_cast<uint8_t>(cardNumber);
  card->writeOffsetLow = 0;
  card->writeOffsetHigh = 0x000F;
  card->isRoot = 0;
  card->txCountSeen = 0;
  card->isrInfo->txCompleteCount = 1;
  for (int i = 0; i < 2; ++i) {
    card->arReqNode[i] = nullptr;
    card->arReqDescr[i] = nullptr;
    card->arReqData[i] = nullptr;
  }
  // Read when the card is really opened; a further reference to an open card does not look at the
  // environment again.
  card->verboseInit = verboseFlag("OHCI_VERBOSE_INIT");
  card->verboseRecv = verboseFlag("OHCI_VERBOSE_RECV");
  card->verboseSend = verboseFlag("OHCI_VERBOSE_SEND");

  if (OhciHost()->effectiveUser() != 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciOpen: need root permission to access card");
    return failOpenWith(cardNumber, OHCI_ERR_NOT_ROOT);
  }
  OhciHost()->initIOAccess();
  if (!initPciAccess()) return failOpenWith(cardNumber, OHCI_ERR_PCI_INIT);
  if (VnVerifyPciBus() == 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciOpen : No pci bus");
    return failOpen(cardNumber);
  }

  // A reference into the shared block: what the look-ups fill in here is what mapAndAllocate and
  // releaseResources read later.
  PciDevice& pci = card->isrInfo->pci;
  if (FindOhciID(&pci.vendorId, &pci.deviceId, cardNumber, &pci.index) != 1) {
    // Callers can open rising numbers until one fails. With cards 0 and 1 present, number 2 fails
    // and the message rightly says 2 cards were found; only a missing card 0 is reported as an
    // error.
    if (cardNumber == 0) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciOpen : No OHCI card found");
    } else {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciOpen : %d OHCI cards found", cardNumber);
    }
    return failOpenWith(cardNumber, OHCI_ERR_CARD_NUMBER);
  }
  // An OHCI 1394 controller has its registers behind BAR 0, and the choice must be made before
  // VnPciFindDevice is called.
  pci.barNumber = 0;
  if (VnPciFindDevice(&pci) != 1) return failOpenWith(cardNumber, OHCI_ERR_CARD_NUMBER);
  OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciOpen : Card # %d) VendorID = 0x%X,  DeviceID = 0x%X,  Interrupt Nb  = %d, Pci index = %d",
            cardNumber, pci.vendorId, pci.deviceId, pci.irqLine, pci.index);

  if (card->descrPool == nullptr) card->descrPool = new (std::nothrow) DmaPool();
  if (card->recvPool == nullptr) card->recvPool = new (std::nothrow) DmaPool();
  if (card->selfIdPool == nullptr) card->selfIdPool = new (std::nothrow) DmaPool();
  if (card->descrPool == nullptr || card->recvPool == nullptr || card->selfIdPool == nullptr) {
    return failOpenWith(cardNumber, OHCI_ERR_POOL_RECORD);
  }
  result = mapAndAllocate(card);
  if (result != Ohci_OK) return failOpenWith(cardNumber, result);
  // Attached before OhciInitCard unmasks the interrupts, so that no event arrives without a
  // handler.
  if (OhciInitHandler(card) != 0) return failOpenWith(cardNumber, OHCI_ERR_INTERRUPT);
  if (initPools(card) == 0) return failOpenWith(cardNumber, OHCI_ERR_POOL);
  if (card->verboseInit != 0) VnOhciDisplayRegister(card);

  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciOpen : OhciInitCard()");
  if (OhciInitCard(card) == 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciOpen : OhciInitCard() error");
    // OhciInitCard has set the error code already, so plain failOpen is used to keep it.
    return failOpen(cardNumber);
  }
  VornClock_SleepMs(1);
  // Counted only now that the controller runs.
  ++card->openCount;
  card->guidHi = REG_READ(card, OHCI_GUID_HI);
  card->guidLo = REG_READ(card, OHCI_GUID_LO);
  if (OhciInitConfigRom(card) != 0) {
    // The link and the self-ID reception are on by now: the controller would go on writing
    // into the buffers the clean-up gives back.
    quiesceController(card);
    return failOpenWith(cardNumber, OHCI_ERR_MEMORY);
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciOpen: (card # %d)  GUID 0x%08x%08x", cardNumber, card->guidHi, card->guidLo);
  g_OhciCurrentErr = Ohci_OK;
  *handleOut = card;
  return 1;
}

int OhciInitCard(OhciDevice* card) {
  // The order below matters: reset, link power, link and PHY settings, self-ID buffer, interrupts,
  // and the link enabled last, when everything it can trigger is in place.
  if (card == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_INIT_HANDLE;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciInitCard return not Ohci_OK");
    return 0;
  }
  REG_WRITE(card, OHCI_HC_CONTROL_CLEAR, 0xFFFFFFFF);  // link and PHY off before the soft reset
  VornClock_SleepMs(50);
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitCard : HCControl register cleared");
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitCard : OhciSoftReset");
  if (OhciWaitSoftReset(card) == 0) {
    g_OhciCurrentErr = OHCI_ERR_SOFT_RESET;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSoftReset return not Ohci_OK");
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciInitCard return not Ohci_OK");
    return 0;
  }
  g_OhciCurrentErr = Ohci_OK;
  VornClock_SleepMs(1);
  // irmc 0, cmc 1, isc 1, bmc 0, pmc 0, cyc_clk_acc 0; the rest as it is.
  uint32_t options = REG_READ(card, OHCI_BUS_OPTIONS);
  // Must be done before OhciInitConfigRom, which reads this register back into the ROM's bus
  // information.
  options = (options & ~OHCI_BO_CAPABILITIES) | OHCI_BO_CMC_ISC;
  REG_WRITE(card, OHCI_BUS_OPTIONS, options);
  REG_WRITE(card, OHCI_HC_CONTROL_SET, OHCI_HC_LPS);
  VornClock_SleepMs(50);  // the PHY clock must run before the link registers answer
  // The register holds a fixed value, so any other answer means that the window does not reach a
  // working controller.
  if (REG_READ(card, OHCI_BUS_ID) != OHCI_BUS_ID_1394) {
    g_OhciCurrentErr = OHCI_ERR_BUS_ID;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciInitCard return not Ohci_OK");
    return 0;
  }
  REG_WRITE(card, OHCI_NODE_ID, OHCI_LOCAL_BUS);  // the local bus until a self-ID phase names the node
  // The controller sets this bit when software may configure the PHY enhancements; without it they
  // are left alone.
  if ((REG_READ(card, OHCI_HC_CONTROL_SET) & OHCI_HC_PROGRAM_PHY_ENABLE) != 0) {
    REG_WRITE(card, OHCI_HC_CONTROL_SET, OHCI_HC_A_PHY_ENHANCE_ENABLE);
  }
  VornClock_SleepMs(1);
  REG_WRITE(card, OHCI_LINK_CONTROL_CLEAR, 0xFFFFFFFF);
  VornClock_SleepMs(1);
  REG_WRITE(card, OHCI_AT_RETRIES, OHCI_AT_ONE_RETRY_EACH);
  REG_WRITE(card, OHCI_HC_CONTROL_SET, OHCI_HC_POSTED_WRITE_ENABLE);
  REG_WRITE(card, OHCI_HC_CONTROL_CLEAR, OHCI_HC_NO_BYTE_SWAP_DATA);
  // A failed PHY write is only reported, and the initialisation goes on.
  if (OhciWritePHYReg(card, OHCI_PHY_REG_EVENTS, OHCI_PHY_CLEAR_EVENTS) == 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitCard: (card # %d) error writing to PHY register 5", card->cardNumber);
  }
  // Selects the page first, because what the paged PHY registers show depends on it.
  OhciWritePHYReg(card, OHCI_PHY_REG_SELECT, OHCI_PHY_PAGE_VENDOR);
  int compliance = OhciReadPHYReg(card, OHCI_PHY_REG_PAGE_0);
  if (global_print_level == VORN_LEVEL_DEBUG_ALL) {
    // This extra PHY read happens only at the highest print level. A negative result is a failed
    // read and prints as "disabled".
    int reg6 = OhciReadPHYReg(card, 6);
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciInitCard: (card %d) B_link %sabled, compliance level %d", card->cardNumber,
              reg6 >= 0 && (reg6 & 0x10) != 0 ? "en" : "dis", compliance);
  }
  OhciWritePHYReg(card, OHCI_PHY_REG_LINK, OHCI_PHY_LCTRL);  // other nodes see this link as active
  VornClock_SleepMs(1);

  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitCard : OhciInitSelfId");
  // The buffer is cleared and its address given before reception is switched on, so no self-ID
  // packet is written to an unset address.
  std::memset(card->selfIdPool->virtualAddress, 0, OHCI_SELF_ID_POOL_SIZE);
  REG_WRITE(card, OHCI_SELF_ID_BUFFER, card->selfIdPool->physical);
  REG_WRITE(card, OHCI_LINK_CONTROL_SET, OHCI_LC_RCV_SELF_ID);
  g_OhciCurrentErr = Ohci_OK;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitSelfId : return");

  // Everything is masked and old events are dropped first; otherwise a stale event would interrupt
  // as soon as the mask is set below.
  REG_WRITE(card, OHCI_INT_MASK_CLEAR, OHCI_INT_ALL);
  REG_WRITE(card, OHCI_INT_EVENT_CLEAR, OHCI_INT_ALL);
  OhciSetOptValues(card);
  // The interrupts the receive search and bus-reset handling wait for.
  REG_WRITE(card, OHCI_INT_MASK_SET, OHCI_INT_MASTER_ENABLE | OHCI_INT_BUS_RESET | OHCI_INT_SELF_ID_COMPLETE |
                                         OHCI_INT_RQ_PKT | OHCI_INT_ARRQ | OHCI_INT_REQ_TX_COMPLETE);
  VornClock_SleepMs(1);
  REG_WRITE(card, OHCI_HC_CONTROL_SET, OHCI_HC_LINK_ENABLE);
  VornClock_SleepMs(1);
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}

// The CRC of the configuration ROM, polynomial 0x1021, taken four bits at a time from the top of
// each quadlet. For the single quadlet 1, seven zero nibbles leave 0 and the last gives 0x1000 ^
// 0x20 ^ 1 = 0x1021. A count of 0 returns 0.
uint16_t OhciCrc16(const uint32_t* quadlets, int count) {
  uint32_t crc = 0;
  for (int i = 0; i < count; ++i) {
    for (int shift = 28; shift >= 0; shift -= 4) {
      const uint32_t sum = ((crc >> 12) ^ (quadlets[i] >> shift)) & 0xF;
      // The mask keeps 16 bits, so that crc >> 12 is a single nibble in the next round.
      crc = ((crc << 4) ^ (sum << 12) ^ (sum << 5) ^ sum) & 0xFFFF;
    }
  }
  return static_cast<uint16_t>(crc);
}

int OhciInitConfigRom(OhciDevice* card) {
  // 152 bytes are the 38 quadlets of the image. Unlike OhciInitCard, this function returns 0 for
  // success.
  if (VnAllocDmaBuf(&card->configRom, OHCI_CONFIG_ROM_SIZE) != 0) return -1;
  uint32_t rom[38];
  romTemplate(rom);
  rom[1] = REG_READ(card, OHCI_BUS_ID);
  rom[2] = REG_READ(card, OHCI_BUS_OPTIONS);
  rom[3] = REG_READ(card, OHCI_GUID_HI);
  rom[4] = REG_READ(card, OHCI_GUID_LO);
  // Each pair is the index of a block's header and the number of quadlets after it that the CRC
  // covers: {15, 8} covers 16 to 23. The lengths must agree with the upper half of the headers,
  // such as 0x000C0000 for the 12 of the last block.
  const struct {
    int header;
    int length;
  } blocks[] = {{0, 4}, {5, 4}, {10, 4}, {15, 8}, {24, 12}};
  for (const auto& block : blocks) {
    rom[block.header] = (rom[block.header] & 0xFFFF0000u) | OhciCrc16(rom + block.header + 1, block.length);
    // The controller holds the first quadlet in a register of its own, written here once its CRC
    // is in.
    if (block.header == 0) REG_WRITE(card, OHCI_CONFIG_ROM_HDR, rom[0]);
  }
  auto* image = static_cast<uint32_t*>(card->configRom.mapping);
  // The bus reads the ROM big-endian. The swap comes last because the CRCs are computed on
  // host-order values.
  for (int q = 0; q < 38; ++q) image[q] = htonl(rom[q]);
  // The address is handed over only when the image is complete.
  REG_WRITE(card, OHCI_CONFIG_ROM_MAP, card->configRom.physical);
  return 0;
}

int BufPrepInt(OhciDevice* card) {
  if (card == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_RECV_HANDLE;
    return 0;
  }
  // The context is stopped first: the pool holds two buffers, so those of an earlier
  // preparation are released before new ones are taken, and only once nothing writes them.
  stopContext(card, OHCI_AR_REQ_CONTEXT_CLEAR);
  // If the context still runs, is active or is dead, the old buffers stay with the card and the
  // call fails.
  if ((REG_READ(card, OHCI_AR_REQ_CONTEXT_SET) & (OHCI_CONTEXT_RUN | OHCI_CONTEXT_ACTIVE | OHCI_CONTEXT_DEAD)) != 0) {
    g_OhciCurrentErr = OHCI_ERR_RECV_CONTEXT;
    return 0;
  }
  for (DmaNode*& old : card->arReqNode) {
    DmaFreeDmaNode(card->recvPool, old);
    old = nullptr;
  }
  // Two buffers of 32000 bytes take 64000 of the pool's 65536, so a third would not fit.
  DmaNode* nodes[2] = {nullptr, nullptr};
  for (DmaNode*& node : nodes) {
    if (DmaAllocDmaNode(sizeof(OhciDescriptor), OHCI_AR_BUFFER_SIZE, &node, card->recvPool) == 0) {
      // Returns the node already taken, if any; the card is then left with its context stopped and
      // no request buffers.
      for (DmaNode* taken : nodes) DmaFreeDmaNode(card->recvPool, taken);
      g_OhciCurrentErr = OHCI_ERR_RECV_NODE;
      return 0;
    }
  }
  for (int i = 0; i < 2; ++i) {
    auto* descriptor = reinterpret_cast<OhciDescriptor*>(nodes[i]->descr->virtualAddress);
    // INPUT_MORE, s = 1, i = 3, b = 3.
    descriptor->control = 0x2u << 28 | 1u << 27 | 3u << 20 | 3u << 18 | OHCI_AR_BUFFER_SIZE;
    descriptor->dataAddress = nodes[i]->data->physical;
    // The low bits count the descriptors at the branch address. Node 0 leads on to node 1 with a
    // count of 1; node 1 points back to node 0 with a count of 0, which stops the controller there
    // instead of letting it overwrite the first buffer.
    descriptor->branch = nodes[1 - i]->descr->physical | (i == 0 ? 1u : 0u);
    // The low half is the count of bytes still free, so a full count marks an empty buffer.
    descriptor->status = OHCI_AR_BUFFER_SIZE;
  }
  // The start address, again with a count of 1, must be in place before the run bit is set.
  REG_WRITE(card, OHCI_AR_REQ_COMMAND_PTR, nodes[0]->descr->physical | 1u);
  REG_WRITE(card, OHCI_AR_REQ_CONTEXT_SET, OHCI_CONTEXT_RUN);
  VornClock_SleepMs(1);
  for (int i = 0; i < 2; ++i) {
    card->arReqNode[i] = nodes[i];
    card->arReqDescr[i] = nodes[i]->descr->virtualAddress;
    card->arReqData[i] = nodes[i]->data->virtualAddress;
  }
  card->arReqBufferSize = OHCI_AR_BUFFER_SIZE;
  // Reading starts at buffer 0, offset 0, where the command pointer makes the controller start.
  card->arBufIndex = 0;
  card->arBufPos = 0;
  return 1;
}

int OhciClose(OhciHandle handle) {
  int slotIndex = -1;
  for (int i = 0; i < OHCI_MAX_CARDS; ++i) {
    // The handle is only compared, not followed, until a slot is found to hold it, so a null
    // handle or one already closed is refused. The null test matters because empty slots are null
    // too.
    if (handle != nullptr && OhciCardDevice[i] == handle) slotIndex = i;
  }
  if (slotIndex < 0) {
    g_OhciCurrentErr = OHCI_ERR_CLOSE_HANDLE;
    return 0;
  }
  OhciDevice* card = handle;
  // After one open and one further reference the count is 2: the first close returns 1 here, the
  // second goes on to free the card.
  if (--card->openCount > 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciClose: (card # %d), not actually closed, %d clients remaining", slotIndex,
              card->openCount);
    return 1;
  }
  // Registers can be written only through a mapped and bound window; without one the controller is
  // left as it is and just the resources are released.
  if (windowMapped(card) && card->regAccess != nullptr) {
    if (quiesceController(card) == 0) {
      g_OhciCurrentErr = OHCI_ERR_SOFT_RESET;
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSoftReset return not Ohci_OK");
    } else {
      g_OhciCurrentErr = Ohci_OK;
    }
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciClose: ohciRegMemMap was NULL");
  }
  releaseResources(card);
  // An empty slot makes the next OhciOpen start with a new record.
  OhciCardDevice[slotIndex] = nullptr;
  delete card;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciClose() : (card # %d) All ressources freed - exiting", slotIndex);
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}
