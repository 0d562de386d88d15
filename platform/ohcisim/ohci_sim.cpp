/*
 * Simulates the register interface of an OHCI FireWire controller on state kept in a simulated
 * host's device slot. A card is created first, a driver then binds to it by BAR address, and each
 * register read or write takes the card lock, is logged and acts on that shared state. Set and
 * clear registers share one stored value, held at the set offset. Writes that start a bus reset or
 * a transmit program only raise pending flags, and the work itself runs once the lock is released.
 * The functions at the end let a caller inspect the config ROM and the access log.
 */
#include "platform/ohcisim/ohci_sim.h"

#include "platform/ohcisim/ohci_sim_internal.h"

#include <cerrno>
#include <cstring>

#include "platform/base/vorn_clock.h"

namespace VornSim {

namespace {

using namespace OhciReg;

constexpr uint32_t kMagic = 0x4F484349;  // "OHCI"
constexpr uint32_t kBusIdValue = 0x31333934;

constexpr uint32_t kSoftReset = 0x00010000;
constexpr uint32_t kProgramPhyEnable = 0x00800000;
constexpr uint32_t kPhyRegRcvd = 0x04000000;
constexpr uint32_t kRdDone = 0x80000000;
constexpr uint32_t kRdReg = 0x8000;
constexpr uint32_t kWrReg = 0x4000;
constexpr uint32_t kContextRun = 0x8000;
constexpr uint32_t kContextWake = 0x1000;
constexpr uint32_t kContextActive = 0x0400;
constexpr uint32_t kCsrDone = 0x80000000;

// The soft reset completes after this many reads of HCControl that still show it.
constexpr uint32_t kSoftResetReads = 1;

// Ring buffer: logCount keeps growing and its remainder picks the slot, so a full log overwrites
// its oldest entry. Callers hold the card lock, which keeps slot and count in step.
void logAccess(OhciCardState* card, uint32_t offset, uint32_t value, uint32_t write) {
  RegisterEvent& event = card->log[card->logCount % kRegisterLogSize];
  event = {VornClock_NowNs(), offset, value, write};
  ++card->logCount;
}

// Each context owns a 16-byte block, so the base plus 0xC still matches and plus 0x10 does not. On
// false, *base is left untouched.
bool isContextRegister(uint32_t offset, uint32_t* base) {
  for (uint32_t context : {kATRequestContext, kATResponseContext, kARRequestContext, kARResponseContext}) {
    if (offset >= context && offset < context + 0x10) {
      *base = context;
      return true;
    }
  }
  return false;
}

void powerOn(OhciCardState* card) {
  std::memset(card->regs, 0, sizeof card->regs);
  const OhciCardSpec& spec = card->spec;
  reg(card, kVersion) = spec.version;
  reg(card, kGUIDHi) = spec.guidHi;
  reg(card, kGUIDLo) = spec.guidLo;
  // The top 24 bits of the GUID: guidHi 0x00112233 gives 0x001122 here, and the same three bytes
  // go one by one into phyVendor[2] to [4] below.
  reg(card, kVendorID) = spec.guidHi >> 8;
  // maxRec lands in bits 12 to 15 and the link speed in the low three. With maxRec 10 and speed 2
  // the register reads 0xA064A002.
  reg(card, kBusOptions) = 0xA0000000u | (0x64u << 16) | (static_cast<uint32_t>(spec.maxRec & 0xF) << 12) |
                           (spec.linkSpeed & 7u);
  reg(card, kHCControlSet) = spec.programPhyEnable ? kProgramPhyEnable : 0;
  reg(card, kNodeID) = 0x0000FFFF;
  reg(card, kPriorityBudget) = 0x3F00;
  std::memset(card->phy, 0, sizeof card->phy);
  card->phy[1] = 0x3F;
  card->phy[4] = 0x80;  // link powered
  // The port count is cut to five bits under the fixed top bits, so three ports give 0xE3.
  card->phy[2] = static_cast<uint8_t>(0xE0 | (spec.portCount & 0x1F));
  card->phy[3] = static_cast<uint8_t>((spec.phySpeed & 7) << 5);
  std::memset(card->phyPortStatus, 0, sizeof card->phyPortStatus);
  std::memset(card->phyPortSpeed, 0, sizeof card->phyPortSpeed);
  std::memset(card->phyVendor, 0, sizeof card->phyVendor);
  card->phyVendor[0] = spec.complianceLevel;
  card->phyVendor[2] = static_cast<uint8_t>(spec.guidHi >> 24);
  card->phyVendor[3] = static_cast<uint8_t>(spec.guidHi >> 16);
  card->phyVendor[4] = static_cast<uint8_t>(spec.guidHi >> 8);
}

// What a soft reset clears: the link's state, not the PHY, the GUID or the bus options;
// programPhyEnable comes back to its power-on value.
void softReset(OhciCardState* card) {
  reg(card, kHCControlSet) = card->spec.programPhyEnable ? kProgramPhyEnable : 0;
  reg(card, kIntEventSet) = 0;
  reg(card, kIntMaskSet) = 0;
  reg(card, kLinkControlSet) = 0;
  reg(card, kNodeID) = 0x0000FFFF;
  for (uint32_t context : {kATRequestContext, kATResponseContext, kARRequestContext, kARResponseContext}) {
    // Only the control word is cleared; the CommandPtr at base + 0xC keeps its value.
    reg(card, context) = 0;
  }
  // Forgets the place in each transmit program, so the next run starts from CommandPtr again.
  card->transmit[0] = {};
  card->transmit[1] = {};
}

uint8_t phyRead(const OhciCardState* card, uint32_t address) {
  if (address < 8) return card->phy[address];
  // Register 7 selects what addresses 8 to 15 show: the page in its top three bits, the port in
  // its low four. A value of 0x23 means page 1, port 3. Combinations not handled below read as 0.
  const uint32_t page = card->phy[7] >> 5, port = card->phy[7] & 0xF;
  if (page == 0 && address == 8) return card->phyPortStatus[port];
  if (page == 0 && address == 9) return card->phyPortSpeed[port];
  if (page == 1) return card->phyVendor[address - 8];
  return 0;
}

void phyWrite(OhciCardState* card, uint32_t address, uint8_t value) {
  switch (address) {
    case 0:
    case 2:
    case 3:
      return;  // identification, ports and speed are read-only
    case 1:
      // Writing 0x7F stores 0x3F and flags a reset, which ohciWrite carries out later.
      card->phy[1] = static_cast<uint8_t>(value & ~0x40);  // IBR starts a reset, it is not kept
      if ((value & 0x40) != 0) card->pendingReset = 1;
      return;
    case 5:
      // Watchdog and the enables are kept, the status bits are cleared by writing ones, and
      // ISBR starts a (short) reset.
      card->phy[5] = static_cast<uint8_t>((value & 0x83) | (card->phy[5] & 0x3C & ~value));
      if ((value & 0x40) != 0) card->pendingReset = 1;
      return;
    default:
      if (address < 8) card->phy[address] = value;
      return;  // the paged registers are status
  }
}

void writePhyControl(OhciCardState* card, uint32_t value) {
  const uint32_t address = (value >> 8) & 0xF;
  // The request is stored as written, so its read or write bit stays set, no done bit appears and
  // the PHY is not touched. A driver polling for completion sees none.
  if (card->knobs.phyNeverCompletes != 0) {
    reg(card, kPhyControl) = value;
    return;
  }
  if ((value & kWrReg) != 0) {
    phyWrite(card, address, static_cast<uint8_t>(value));
    // A cleared write bit is how the driver sees that the write finished.
    reg(card, kPhyControl) = value & ~kWrReg;
  }
  if ((value & kRdReg) != 0) {
    // The knob changes only the reported address, wrapping 15 to 0; the data still comes from the
    // register that was asked for.
    const uint32_t answered = card->knobs.phyWrongReadAddress != 0 ? (address + 1) & 0xF : address;
    // Packs done flag, answered address, data and the requested address. Writing 0x8100 while PHY
    // register 1 holds 0x3F yields 0x813F0100.
    reg(card, kPhyControl) = kRdDone | answered << 24 | static_cast<uint32_t>(phyRead(card, address)) << 16 |
                             (value & 0x0F00);
    reg(card, kIntEventSet) |= kPhyRegRcvd;
  }
}

uint32_t contextBit(uint32_t base) {
  switch (base) {
    case kATRequestContext:
      return 1;
    case kATResponseContext:
      return 2;
    case kARRequestContext:
      return 4;
    default:
      return 8;
  }
}

// A context runs its program from CommandPtr: active while running with a program.
void writeContext(OhciCardState* card, uint32_t base, uint32_t offset, uint32_t value) {
  uint32_t& control = reg(card, base);
  switch (offset - base) {
    case 0x0: {
      // Sampled before the control word changes, so that the code below can tell a fresh start
      // from a write to a context already active.
      const bool wasActive = (control & kContextActive) != 0;
      control |= value & (kContextRun | kContextWake);
      if (base == kATRequestContext || base == kATResponseContext) {
        const int which = base == kATRequestContext ? 0 : 1;
        TransmitState& state = card->transmit[which];
        // CommandPtr is loaded only when no position is held. A later wake therefore continues
        // where the program stopped instead of starting over.
        if ((value & kContextRun) != 0 && !wasActive && state.current == 0) {
          state.current = reg(card, base + 0xC);
          state.lastOutputLast = 0;
        }
        control &= ~kContextWake;  // taken at once
        // Bit 0 stands for the request context and bit 1 for the response context. The program is
        // not run here, because the card lock is held.
        if ((control & kContextRun) != 0) card->pendingTransmit |= 1u << which;
      } else if ((control & kContextRun) != 0 && reg(card, base + 0xC) != 0) {
        // The low four bits of CommandPtr are dropped to get the descriptor address. Doing this
        // only on the inactive to active step keeps a wake from rewinding the receive position.
        if (base == kARRequestContext && !wasActive) card->arRequestDescriptor = reg(card, base + 0xC) & ~0xFu;
        control |= kContextActive;
      }
      break;
    }
    case 0x4:
      // A stuck context ignores the clear entirely, so run and active stay as they were and a
      // driver waiting for it to stop keeps seeing them.
      if ((card->knobs.stuckContexts & contextBit(base)) != 0) break;
      control &= ~(value & (kContextRun | kContextWake));
      // Clearing wake alone leaves the context running; only with run gone does it turn inactive
      // and lose its position.
      if ((control & kContextRun) == 0) {
        control &= ~kContextActive;
        if (base == kATRequestContext) card->transmit[0] = {};
        if (base == kATResponseContext) card->transmit[1] = {};
        if (base == kARRequestContext) card->arRequestDescriptor = 0;
      }
      break;
    case 0xC:
      reg(card, base + 0xC) = value;
      break;
    default:
      break;
  }
}

uint32_t cycleTimer() {
  // 8000 cycles of 3072 offsets per second, seconds in 7 bits.
  const uint64_t ticks = VornClock_NowNs() * 3072 * 8000 / 1000000000ull;
  const uint64_t cycles = ticks / 3072;
  // Seconds sit in bits 25 and up, the cycle within the second in bits 12 to 24 and the offset
  // below. At 1.5 seconds that is second 1, cycle 4000, offset 0, or 0x02FA0000.
  return static_cast<uint32_t>((cycles / 8000 % 128) << 25 | (cycles % 8000) << 12 | ticks % 3072);
}

}  // namespace

int addOhciCard(World& world, int host, const OhciCardSpec& spec, const DeviceSpec& pci) {
  int device = world.addDevice(host, pci);
  if (device < 0) return -1;
  auto* card = reinterpret_cast<OhciCardState*>(world.host(host)->devices[device].model);
  // The card state lives in the device's model storage. It must be zeroed before the lock is
  // initialised, since clearing it later would wipe the lock.
  std::memset(static_cast<void*>(card), 0, sizeof *card);
  initSharedLock(&card->lock);
  card->spec = spec;
  card->host = host;
  card->device = device;
  // Starting values of the four CSRs that the compare-swap at 0x014 selects by index.
  card->csr[0] = 0x3F;
  card->csr[1] = 4915;
  card->csr[2] = 0xFFFFFFFF;
  card->csr[3] = 0xFFFFFFFF;
  card->knobs.busId = kBusIdValue;
  powerOn(card);
  // Stored last with release order; it pairs with the acquire load in ohciCard, so whoever sees
  // the magic also sees a fully initialised card.
  __atomic_store_n(&card->magic, kMagic, __ATOMIC_RELEASE);
  return device;
}

// Returns null for an unknown host, a device index out of range, or a device whose storage lacks
// the magic and so is not an OHCI card.
OhciCardState* ohciCard(const World& world, int host, int device) {
  SimHost* owner = world.host(host);
  if (owner == nullptr || device < 0 || device >= owner->deviceCount) return nullptr;
  auto* card = reinterpret_cast<OhciCardState*>(owner->devices[device].model);
  return __atomic_load_n(&card->magic, __ATOMIC_ACQUIRE) == kMagic ? card : nullptr;
}

// Finds the card behind a BAR address on the calling process's host. The result is the context
// pointer that ohciRead and ohciWrite expect; it is null if there is no world, no matching device
// or the device is not an OHCI card.
void* ohciBind(uint32_t barPhysical) {
  World* world = processWorld();
  if (world == nullptr) return nullptr;
  int device = -1;
  if (world->deviceByBar(processHost(), barPhysical, &device) == nullptr) return nullptr;
  return ohciCard(*world, processHost(), device);
}

uint32_t ohciRead(void* context, uint32_t offset) {
  auto* card = static_cast<OhciCardState*>(context);
  CardLock lock(card);
  // Keeps a word-aligned offset within 4 KB. Offsets past the register window read as 0 but are
  // still logged.
  offset &= 0xFFC;
  uint32_t value = 0;
  uint32_t base = 0;
  if (offset >= kWindowSize) {
    value = 0;
  } else if (isContextRegister(offset, &base)) {
    // Anything in the block other than CommandPtr returns the control word, so the set and clear
    // offsets read alike.
    value = offset - base == 0xC ? reg(card, base + 0xC) : reg(card, base);
    const int which = base == kATRequestContext ? 0 : base == kATResponseContext ? 1 : -1;
    // reportActive is used up by one read: that read shows the context active, and the flag is
    // dropped so that later reads show the stored control word.
    if (which >= 0 && offset - base != 0xC && card->transmit[which].reportActive != 0 && (value & kContextRun) != 0) {
      card->transmit[which].reportActive = 0;
      value |= kContextActive;
    }
  } else {
    switch (offset) {
      case kBusID:
        value = card->knobs.busId;
        break;
      case kHCControlSet:
      case kHCControlClear:
        value = reg(card, kHCControlSet);
        if ((value & kSoftReset) != 0 && card->knobs.stuckSoftReset == 0) {
          // Shows the reset in progress for a few reads, then completes it.
          if (card->softResetReads >= kSoftResetReads) {
            // value was taken before this clear, so the completing read still returns the reset
            // bit. With a limit of 1, the first two reads show it and the third does not.
            reg(card, kHCControlSet) &= ~kSoftReset;
          } else {
            ++card->softResetReads;
          }
        }
        break;
      case kIntEventClear:
        // Reading the clear offset gives only the unmasked events, while the set offset gives all
        // of them.
        value = reg(card, kIntEventSet) & reg(card, kIntMaskSet);
        break;
      case kIntMaskClear:
        value = reg(card, kIntMaskSet);
        break;
      case kLinkControlClear:
        value = reg(card, kLinkControlSet);
        break;
      case kRequestFilterHiClear:
        value = reg(card, kRequestFilterHiSet);
        break;
      case kRequestFilterLoClear:
        value = reg(card, kRequestFilterLoSet);
        break;
      case kCycleTimer:
        value = cycleTimer();
        break;
      default:
        value = reg(card, offset);
        break;
    }
  }
  logAccess(card, offset, value, 0);
  return value;
}

namespace {

void writeLocked(OhciCardState* card, uint32_t offset, uint32_t value);

}  // namespace

void ohciWrite(void* context, uint32_t offset, uint32_t value) {
  auto* card = static_cast<OhciCardState*>(context);
  bool pending;
  {
    CardLock lock(card);
    writeLocked(card, offset, value);
    // Read under the lock, then acted on after the block ends, so that runPendingWork starts
    // without this lock held. Without a process world the flags simply stay set.
    pending = card->pendingReset != 0 || card->pendingTransmit != 0;
  }
  World* world = processWorld();
  if (pending && world != nullptr) runPendingWork(*world, card);
}

namespace {

// Runs with the card lock held by ohciWrite. The write is logged before it is decoded, so writes
// that have no effect appear in the log too.
void writeLocked(OhciCardState* card, uint32_t offset, uint32_t value) {
  offset &= 0xFFC;
  logAccess(card, offset, value, 1);
  uint32_t base = 0;
  if (offset >= kWindowSize) return;
  if (isContextRegister(offset, &base)) {
    writeContext(card, base, offset, value);
    return;
  }
  switch (offset) {
    case kVersion:
    case kBusID:
    case kGUIDHi:
    case kGUIDLo:
    case kVendorID:
    case kSelfIDCount:
    case kCycleTimer:
    case kPhysicalUpperBound:
      break;  // read-only
    case kHCControlSet:
      if ((value & kSoftReset) != 0) {
        // Must come before the value is merged in below, because softReset overwrites HCControl
        // and would erase the reset bit. It also drops link enable, so a write with both bits
        // counts as enabling the link anew.
        softReset(card);
        card->softResetReads = 0;
      }
      // Only the step from disabled to enabled asks for a bus reset; setting the bit again does
      // nothing more.
      if ((value & kHCLinkEnable) != 0 && (reg(card, kHCControlSet) & kHCLinkEnable) == 0) card->pendingReset = 1;
      reg(card, kHCControlSet) |= value;
      break;
    case kHCControlClear:
      // The reset bit is masked out, so software cannot end a soft reset by clearing it; reads of
      // HCControl do that.
      reg(card, kHCControlSet) &= ~(value & ~kSoftReset);
      break;
    case kIntEventSet:
      reg(card, kIntEventSet) |= value;
      evaluateInterrupt(card);
      break;
    case kIntEventClear:
      reg(card, kIntEventSet) &= ~value;
      break;
    case kIntMaskSet:
      reg(card, kIntMaskSet) |= value;
      evaluateInterrupt(card);
      break;
    case kIntMaskClear:
      reg(card, kIntMaskSet) &= ~value;
      break;
    case kLinkControlSet:
      reg(card, kLinkControlSet) |= value;
      break;
    case kLinkControlClear:
      reg(card, kLinkControlSet) &= ~value;
      break;
    case kRequestFilterHiSet:
    case kRequestFilterLoSet:
      reg(card, offset) |= value;
      break;
    case kRequestFilterHiClear:
    case kRequestFilterLoClear:
      // The clear register sits four bytes above its set register, where the value is stored.
      reg(card, offset - 4) &= ~value;
      break;
    case kNodeID:
      // Only bits 6 to 15 can be written. With 0xFFC1 stored, writing 0x0040 gives 0x0041, so the
      // low six bits survive.
      reg(card, kNodeID) = (reg(card, kNodeID) & ~0xFFC0u) | (value & 0xFFC0u);
      break;
    case kPhyControl:
      writePhyControl(card, value);
      break;
    case 0x014: {  // CSRControl: compare-swap on one of the serial-bus CSRs
      const uint32_t select = value & 3;
      const uint32_t old = card->csr[select];
      // 0x010 holds the compare value and 0x00C the new data, so both must be written first. The
      // swap has to precede the next line, which replaces the data with the old value. If CSR 1
      // holds 4915 and compare is 4915 with data 4000, it becomes 4000 and 0x00C reads 4915; a
      // returned value unlike the compare value means nothing was swapped.
      if (old == reg(card, 0x010)) card->csr[select] = reg(card, 0x00C);
      reg(card, 0x00C) = old;
      reg(card, 0x014) = kCsrDone | select;
      break;
    }
    case kPriorityBudget:
      // Only the low six bits are writable; the 0x3F00 field set at power-on stays.
      reg(card, kPriorityBudget) = (reg(card, kPriorityBudget) & 0x3F00u) | (value & 0x3Fu);
      break;
    default:
      reg(card, offset) = value;
      break;
  }
}

}  // namespace

std::vector<uint8_t> configRomImage(const World& world, const OhciCardState* card, uint32_t bytes) {
  // regs is indexed by 32-bit word, hence the division by 4. The register holds an arena address;
  // if that range cannot be resolved, the result is an empty vector.
  const auto* image = static_cast<const uint8_t*>(world.arenaAt(card->regs[kConfigROMmap / 4], bytes));
  return image != nullptr ? std::vector<uint8_t>(image, image + bytes) : std::vector<uint8_t>();
}

std::vector<RegisterEvent> registerLog(const OhciCardState* card) {
  // Taking the lock changes the card's state, so the const has to be cast away even for a read.
  auto* state = const_cast<OhciCardState*>(card);
  CardLock lock(state);
  std::vector<RegisterEvent> events;
  const uint64_t count = card->logCount;
  // Once the log has wrapped, starts at the oldest entry still held: five accesses beyond the log
  // size means starting at index 5. Events come out oldest first.
  const uint64_t first = count > static_cast<uint64_t>(kRegisterLogSize) ? count - kRegisterLogSize : 0;
  for (uint64_t i = first; i < count; ++i) events.push_back(card->log[i % kRegisterLogSize]);
  return events;
}

std::vector<RegisterEvent> registerWrites(const OhciCardState* card) {
  std::vector<RegisterEvent> writes;
  // Works on the copy made by registerLog, so the lock is no longer held while filtering.
  for (const RegisterEvent& event : registerLog(card)) {
    if (event.write != 0) writes.push_back(event);
  }
  return writes;
}

void clearRegisterLog(OhciCardState* card) {
  CardLock lock(card);
  // Resetting the count is enough, since readers never look past it; the old entries stay until
  // overwritten.
  card->logCount = 0;
}

}  // namespace VornSim
