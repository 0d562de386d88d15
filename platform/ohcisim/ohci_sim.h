// Simulated OHCI 1.1 controllers with their IEEE 1394a PHYs, living in the boards of the PCI
// simulator's world (platform/pcisim), so the driver in one process and the bus in others see
// one register file. The driver reaches a card only through its register access seam: each
// read or write here behaves as the controller does (Set/Clear register pairs, self-clearing
// soft reset, PHY register access through PhyControl) and is logged with a time stamp of the
// process's clock (platform/base/vorn_clock.h), so tests can check sequences and poll timing.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pcisim/pci_world.h"
#include "platform/pcisim/sim_machine.h"

namespace VornSim {

// Register offsets of the controller, as the hardware decodes them.
namespace OhciReg {
inline constexpr uint32_t kVersion = 0x000;
inline constexpr uint32_t kATRetries = 0x008;
inline constexpr uint32_t kConfigROMhdr = 0x018;
inline constexpr uint32_t kBusID = 0x01C;
inline constexpr uint32_t kBusOptions = 0x020;
inline constexpr uint32_t kGUIDHi = 0x024;
inline constexpr uint32_t kGUIDLo = 0x028;
inline constexpr uint32_t kConfigROMmap = 0x034;
inline constexpr uint32_t kVendorID = 0x040;
inline constexpr uint32_t kHCControlSet = 0x050;
inline constexpr uint32_t kHCControlClear = 0x054;
inline constexpr uint32_t kSelfIDBuffer = 0x064;
inline constexpr uint32_t kSelfIDCount = 0x068;
inline constexpr uint32_t kIntEventSet = 0x080;
inline constexpr uint32_t kIntEventClear = 0x084;
inline constexpr uint32_t kIntMaskSet = 0x088;
inline constexpr uint32_t kIntMaskClear = 0x08C;
inline constexpr uint32_t kFairnessControl = 0x0DC;
inline constexpr uint32_t kLinkControlSet = 0x0E0;
inline constexpr uint32_t kLinkControlClear = 0x0E4;
inline constexpr uint32_t kNodeID = 0x0E8;
inline constexpr uint32_t kPhyControl = 0x0EC;
inline constexpr uint32_t kCycleTimer = 0x0F0;
inline constexpr uint32_t kRequestFilterHiSet = 0x100;
inline constexpr uint32_t kRequestFilterHiClear = 0x104;
inline constexpr uint32_t kRequestFilterLoSet = 0x108;
inline constexpr uint32_t kRequestFilterLoClear = 0x10C;
inline constexpr uint32_t kPhysicalUpperBound = 0x120;
inline constexpr uint32_t kATRequestContext = 0x180;
inline constexpr uint32_t kATResponseContext = 0x1A0;
inline constexpr uint32_t kARRequestContext = 0x1C0;
inline constexpr uint32_t kARResponseContext = 0x1E0;
inline constexpr uint32_t kPriorityBudget = 0x218;
inline constexpr uint32_t kWindowSize = 0x800;  // decoded part of the 4096-byte window
}  // namespace OhciReg

// A card as a test describes it.
struct OhciCardSpec {
  uint32_t guidHi = 0x0050F200;
  uint32_t guidLo = 0x00000001;
  uint8_t portCount = 3;        // PHY register 2, bits 4-0
  uint8_t phySpeed = 2;         // PHY register 3 bits 7-5: 0 S100, 1 S200, 2 S400
  uint8_t maxRec = 10;          // BusOptions.max_rec at power-on (2048 bytes)
  uint8_t linkSpeed = 2;        // BusOptions.link_spd
  uint8_t complianceLevel = 1;  // vendor page, register 8
  uint32_t version = 0x01010010;
  bool programPhyEnable = true;
};

// Misbehaviours a test can switch on while processes run.
struct OhciKnobs {
  int32_t stuckSoftReset;       // HCControl.softReset never clears
  int32_t phyNeverCompletes;    // wrReg and rdReg stay set, rdDone never comes
  int32_t phyWrongReadAddress;  // a PHY read answers with another rdAddr
  uint32_t busId;               // the BusID register (0x31333934 "1394")
  uint32_t stuckContexts;       // contexts that ignore a stop: 1 AT request, 2 AT response, 4 AR request,
                                // 8 AR response
  uint32_t ackCode;             // ack of the requests this card sends (0: ack_complete 0x11)
  // Faults of the self-ID sequences this card receives, each for that many bus resets.
  int32_t selfIdBadInverse;     // the last packet's inverse is wrong
  int32_t selfIdOutOfOrder;     // the second node's phy_ID is skipped (0, 2, ...)
  int32_t selfIdErrorBit;       // SelfIDCount.selfIDError set
  int32_t selfIdGenerationMismatch;  // the buffer header's generation differs from SelfIDCount's
  int32_t selfIdNoPacket0;      // only the header arrives
  int32_t selfIdFailedRoot;     // the root's packet shows a parent port
  int32_t selfIdOversize;       // SelfIDCount announces more quadlets than the buffer holds
  uint32_t transmitDelayUs;     // deferred mode: programs run from a background pump after this delay
  int32_t deadTransmit;         // the next transmitted blocks kill their context
};

struct RegisterEvent {
  uint64_t ns;
  uint32_t offset;
  uint32_t value;
  uint32_t write;  // 1 write, 0 read
};

inline constexpr int kRegisterLogSize = 2048;
inline constexpr int kPhyPorts = 16;
inline constexpr int kMaxCables = 64;

// A transmit context as the controller walks its program.
struct TransmitState {
  uint32_t current;       // next descriptor block (address | Z), 0 when idle
  uint32_t lastOutputLast;  // the OUTPUT_LAST descriptor processed last, whose branch a wake follows
  uint32_t reportActive;  // a finished program still reads as active once, as DMA lags the CPU
  uint64_t dueNs;         // deferred mode: when the pump processes the program (0: not pending)
};

// A block read response the card sent, as the tests see it.
struct SentResponse {
  uint32_t destination;
  uint32_t tLabel;
  uint32_t rcode;
  uint32_t length;
  uint8_t data[64];
};
inline constexpr int kResponseLogSize = 16;

struct OhciCardState {
  uint32_t magic;
  pthread_mutex_t lock;  // process-shared, robust; taken by every register access
  OhciCardSpec spec;
  OhciKnobs knobs;
  uint32_t regs[OhciReg::kWindowSize / 4];  // Set offsets hold the value of each Set/Clear pair
  int32_t host;
  int32_t device;
  uint32_t busToken;        // cards with the same token were on one bus at their last reset
  uint32_t generation;      // self-ID generation
  uint32_t csr[4];          // BUS_MANAGER_ID, BANDWIDTH_AVAILABLE, CHANNELS_AVAILABLE_HI/LO
  uint32_t pendingReset;    // a register write asked for a bus reset
  uint32_t pendingTransmit; // transmit contexts a register write started or woke: 1 request, 2 response
  TransmitState transmit[2];  // request (0x180) and response (0x1A0) transmit contexts
  uint64_t responsesSent;
  SentResponse responses[kResponseLogSize];
  uint32_t arRequestDescriptor;  // the request receive buffer being filled (descriptor address)
  uint32_t isrAttachId;          // the interrupt attachment last found for this board
  uint32_t isrPhysical;          // and its record shared with the handler
  uint64_t interrupts;           // interrupts the handler took
  uint64_t packetsLost;          // received packets that found no buffer
  uint64_t broadcastsSent;       // block writes this card sent to every node of its bus
  uint64_t busResets;       // bus resets this card took part in
  uint32_t softResetReads;                  // reads that showed the reset in progress
  uint8_t phy[8];                           // base registers 0-7
  uint8_t phyPortStatus[kPhyPorts];         // page 0 register 8 per port (bit 2 connected)
  uint8_t phyPortSpeed[kPhyPorts];          // page 0 register 9 per port (bits 7-5 peer speed)
  uint8_t phyVendor[8];                     // page 1 registers 8-15
  uint64_t logCount;                        // events ever logged; the ring keeps the last ones
  RegisterEvent log[kRegisterLogSize];
};
static_assert(sizeof(OhciCardState) <= kDeviceModelBytes);

// Adds a board carrying an OHCI controller to a host of the world; the board index, or -1.
int addOhciCard(World& world, int host, const OhciCardSpec& card, const DeviceSpec& pci);
OhciCardState* ohciCard(const World& world, int host, int device);

// Cables between PHY ports; plugging and unplugging reset the buses on both sides. The cable
// index, or -1 (a port out of range or taken).
int plugCable(World& world, int hostA, int deviceA, int portA, int hostB, int deviceB, int portB);
void unplugCable(World& world, int cable);
// A bench of hosts of these names, each with its helper module loaded and `cards` OHCI cards (card
// c with GUID 0x0050f200:0xa0 + 16 c + host index), card c of each host joined to card c of the
// next by a cable (port 0 towards the previous host, port 1 towards the next). 0, or -1 when a
// host, card or cable cannot be added.
int addChainOfHosts(World& world, const std::vector<std::string>& hosts, int cards = 1);
// A bus reset of the bus this card is on, as its PHY would start one.
void busReset(World& world, int host, int device);

// A packet as the controller stores it in the card's request receive buffers: header quadlets
// (host order), the data (unchanged, padded to quadlets) and a trailer with the speed code in bits
// 23-21. false when it found no room (lost).
bool receivePacket(World& world, OhciCardState* card, const std::vector<uint32_t>& header, const void* data,
                   uint32_t length, uint32_t speedCode = 2);
// A block write from node sourceNode, or a filler packet of `bytes` bytes (a read block response,
// which the driver skips) that moves the fill position, e.g. next to a buffer's end.
bool injectBlockWrite(World& world, OhciCardState* card, uint32_t sourceNode, const void* data, uint32_t length,
                      uint32_t speedCode = 2);
bool injectFiller(World& world, OhciCardState* card, uint32_t bytes);
bool injectBlockRead(World& world, OhciCardState* card, uint32_t sourceNode, uint16_t offsetHigh, uint32_t offsetLow,
                     uint32_t length, uint32_t tLabel = 5);
// The block read responses a card sent, oldest first.
std::vector<SentResponse> sentResponses(OhciCardState* card);
// Runs a card's deferred transmit programs now (benchmarks keep the hardware's work out of the
// timed region this way).
void runTransmitNow(World& world, OhciCardState* card);
// Waits (bounded) until no deferred program is pending, then stops the pump of this process.
void stopTransmitPump();
// The kernel interrupt handler's view: raise events as the controller would.
void raiseCardEvents(OhciCardState* card, uint32_t events);

// The register access of the driver: the card whose BAR 0 window is at barPhysical on this
// process's host (null when there is none), and its register reads and writes.
void* ohciBind(uint32_t barPhysical);
uint32_t ohciRead(void* card, uint32_t offset);
void ohciWrite(void* card, uint32_t offset, uint32_t value);

// The whole simulated machine as one table (platform/pcisim/sim_machine.h), for the driver of a
// process that links the simulator: a test's set-up installs it.
const VornSimMachine* machine();

// The configuration ROM image the card points at (ConfigROMmap), as the bus reads it: big-endian
// bytes; empty when ConfigROMmap is not in the arena.
std::vector<uint8_t> configRomImage(const World& world, const OhciCardState* card, uint32_t bytes = 152);

// The logged register accesses of a card, oldest first (at most kRegisterLogSize).
std::vector<RegisterEvent> registerLog(const OhciCardState* card);
std::vector<RegisterEvent> registerWrites(const OhciCardState* card);
void clearRegisterLog(OhciCardState* card);

}  // namespace VornSim
