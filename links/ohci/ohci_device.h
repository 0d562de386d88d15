// The user-space OHCI driver's card record, its table of four cards, the driver's last error,
// the register access and the PHY register primitives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "links/ohci/ohci_cards.h"
#include "links/pci/vorn_pci.h"

struct DmaPool;
struct DmaNode;

// Register offsets in the controller's window.
enum : uint32_t {
  OHCI_VERSION = 0x000,
  OHCI_AT_RETRIES = 0x008,
  OHCI_CSR_READ_DATA = 0x00C,
  OHCI_CSR_COMPARE_DATA = 0x010,
  OHCI_CSR_CONTROL = 0x014,
  OHCI_CONFIG_ROM_HDR = 0x018,
  OHCI_BUS_ID = 0x01C,
  OHCI_BUS_OPTIONS = 0x020,
  OHCI_GUID_HI = 0x024,
  OHCI_GUID_LO = 0x028,
  OHCI_CONFIG_ROM_MAP = 0x034,
  OHCI_VENDOR_ID = 0x040,
  OHCI_HC_CONTROL_SET = 0x050,
  OHCI_HC_CONTROL_CLEAR = 0x054,
  OHCI_SELF_ID_BUFFER = 0x064,
  OHCI_SELF_ID_COUNT = 0x068,
  OHCI_INT_EVENT_SET = 0x080,
  OHCI_INT_EVENT_CLEAR = 0x084,
  OHCI_INT_MASK_SET = 0x088,
  OHCI_INT_MASK_CLEAR = 0x08C,
  OHCI_FAIRNESS_CONTROL = 0x0DC,
  OHCI_LINK_CONTROL_SET = 0x0E0,
  OHCI_LINK_CONTROL_CLEAR = 0x0E4,
  OHCI_NODE_ID = 0x0E8,
  OHCI_PHY_CONTROL = 0x0EC,
  OHCI_CYCLE_TIMER = 0x0F0,
  OHCI_REQ_FILTER_HI_SET = 0x100,
  OHCI_REQ_FILTER_LO_SET = 0x108,
  OHCI_PHYS_UPPER_BOUND = 0x120,
  OHCI_AT_REQ_CONTEXT_SET = 0x180,
  OHCI_AT_REQ_CONTEXT_CLEAR = 0x184,
  OHCI_AT_REQ_COMMAND_PTR = 0x18C,
  OHCI_AT_RESP_CONTEXT_SET = 0x1A0,
  OHCI_AT_RESP_CONTEXT_CLEAR = 0x1A4,
  OHCI_AT_RESP_COMMAND_PTR = 0x1AC,
  OHCI_AR_REQ_CONTEXT_SET = 0x1C0,
  OHCI_AR_REQ_CONTEXT_CLEAR = 0x1C4,
  OHCI_AR_REQ_COMMAND_PTR = 0x1CC,
  OHCI_AR_RESP_CONTEXT_SET = 0x1E0,
  OHCI_AR_RESP_CONTEXT_CLEAR = 0x1E4,
  OHCI_AR_RESP_COMMAND_PTR = 0x1EC,
  OHCI_PRIORITY_BUDGET = 0x218,
};

// Register bits.
enum : uint32_t {
  OHCI_HC_SOFT_RESET = 0x00010000,
  OHCI_HC_LINK_ENABLE = 0x00020000,
  OHCI_HC_POSTED_WRITE_ENABLE = 0x00040000,
  OHCI_HC_LPS = 0x00080000,
  OHCI_HC_A_PHY_ENHANCE_ENABLE = 0x00400000,
  OHCI_HC_PROGRAM_PHY_ENABLE = 0x00800000,
  OHCI_HC_NO_BYTE_SWAP_DATA = 0x40000000,
  OHCI_PHY_WR_REG = 0x4000,
  OHCI_PHY_RD_REG = 0x8000,
  OHCI_PHY_RD_DONE = 0x80000000,
  OHCI_EVENT_PHY_REG_RCVD = 0x04000000,
  OHCI_CONTEXT_RUN = 0x8000,
  OHCI_CONTEXT_WAKE = 0x1000,
  OHCI_CONTEXT_DEAD = 0x0800,
  OHCI_CONTEXT_ACTIVE = 0x0400,
  OHCI_CONTEXT_EVENT_CODE = 0x001F,  // the last descriptor's ack or event code
};

// Fields of the controller's registers, after the OHCI 1.1 names. Multi-bit fields are a mask
// and a shift: the value is (register >> SHIFT) & MASK.
enum : uint32_t {
  // NodeID: the node number is valid only after a self-ID phase completed.
  OHCI_NODE_ID_VALID = 0x80000000,
  OHCI_NODE_ID_ROOT_SHIFT = 30,
  OHCI_NODE_ID_CPS = 0x08000000,  // cable power status: a bus without power does not work
  OHCI_NODE_ID_BUS_SHIFT = 6,
  OHCI_NODE_ID_BUS_MASK = 0x3FF,
  OHCI_NODE_NUMBER_MASK = 0x3F,  // node numbers (phy_ID) of requests and self-IDs have the same six bits
  OHCI_NODE_NUMBER_BROADCAST = 63,
  OHCI_LOCAL_BUS = 0xFFC0,  // bus number 1023 (this bus) with no node: or the node number into it
  // SelfIDCount: the generation is read again after the buffer, so a reset in between is seen.
  OHCI_SELF_ID_ERROR = 0x80000000,
  OHCI_SELF_ID_GENERATION_SHIFT = 16,
  OHCI_SELF_ID_GENERATION_MASK = 0xFF,
  OHCI_SELF_ID_SIZE_SHIFT = 2,  // quadlets in the buffer, its header included
  OHCI_SELF_ID_SIZE_MASK = 0x7FF,
  // LinkControl.
  OHCI_LC_RCV_SELF_ID = 0x00000200,  // self-ID packets go to the self-ID buffer
  OHCI_LC_CYCLE_MASTER_SHIFT = 21,
  // BusOptions: max_rec bounds the block payload the node accepts (2^(max_rec+1) bytes).
  OHCI_BO_MAX_REC_SHIFT = 12,
  OHCI_BO_MAX_REC_MASK = 0xF,
  OHCI_BO_CAPABILITIES = 0xF8FF0000,   // irmc, cmc, isc, bmc, pmc and cyc_clk_acc
  OHCI_BO_CMC_ISC = 0x60000000,        // cycle-master and isochronous capable, no bus manager
  // CSRControl.
  OHCI_CSR_DONE = 0x80000000,
  // PriorityBudget and FairnessControl: six-bit counts.
  OHCI_PRIORITY_MASK = 0x3F,
  OHCI_PRIORITY_MAX_SHIFT = 8,
  // ATRetries: one retry for requests, responses and physical responses each; a lost ack is
  // reported at once instead of blocking the context.
  OHCI_AT_ONE_RETRY_EACH = 0x00000111,
  // The bus-ID register of every OHCI controller reads "1394".
  OHCI_BUS_ID_1394 = 0x31333934,
};

// IntEvent and IntMask bits the driver uses.
enum : uint32_t {
  OHCI_INT_REQ_TX_COMPLETE = 0x00000001,
  OHCI_INT_ARRQ = 0x00000004,   // AR request context: a descriptor completed
  OHCI_INT_RQ_PKT = 0x00000010,  // AR request context: a packet arrived
  OHCI_INT_SELF_ID_COMPLETE = 0x00010000,
  OHCI_INT_BUS_RESET = 0x00020000,
  OHCI_INT_MASTER_ENABLE = 0x80000000,  // IntMask only: gates every other bit
  OHCI_INT_ALL = 0xFFFFFFFF,
};

// The 1394a PHY registers the driver reads and writes through PhyControl.
enum : int {
  OHCI_PHY_REG_GAP = 1,          // RHB, IBR, gap_count
  OHCI_PHY_REG_PORTS = 2,        // extended (7), total_ports
  OHCI_PHY_REG_LINK = 4,         // LCtrl, contender, jitter, power class
  OHCI_PHY_REG_EVENTS = 5,       // the interrupt and reset bits below
  OHCI_PHY_REG_SELECT = 7,       // page_select (7-5), port_select (3-0)
  OHCI_PHY_REG_PAGE_0 = 8,       // first register of the selected page
};
enum : uint32_t {
  OHCI_PHY_GAP_MASK = 0x3F,
  OHCI_PHY_IBR = 0x40,                 // register 1: a long bus reset
  OHCI_PHY_PORTS_MASK = 0x1F,
  OHCI_PHY_LCTRL = 0x80,               // register 4: the link is active
  OHCI_PHY_ISBR = 0x40,                // register 5: a short (arbitrated) bus reset
  OHCI_PHY_CTOI = 0x20,                // register 5: configuration time-out, a loop in the bus
  OHCI_PHY_STOI = 0x08,                // register 5: state time-out
  OHCI_PHY_EAA_EMC = 0x03,             // register 5: enhanced arbitration and multi-speed concatenation
  OHCI_PHY_CLEAR_EVENTS = 0x3F,        // register 5: the four events written back to clear them, EAA and EMC set
  OHCI_PHY_PAGE_VENDOR = 0x20,         // register 7: page 1, register 8 then holds the compliance level
  OHCI_PHY_PORT_CONNECTED = 0x04,      // port status page, register 8
  OHCI_PHY_PEER_SPEED_SHIFT = 5,       // port status page, register 9
};

// Fields of a self-ID packet (IEEE 1394a); a packet is followed by its inverse.
enum : uint32_t {
  OHCI_SELF_ID_PHY_SHIFT = 24,
  OHCI_SELF_ID_EXTENDED = 0x00800000,     // an extended packet (n > 0) of the same phy_ID
  OHCI_SELF_ID_LINK_ACTIVE = 0x00400000,  // L: the node has a link that can take packets
  OHCI_SELF_ID_CONTENDER = 0x00000800,    // c: a contender for isochronous resource manager
  OHCI_SELF_ID_MORE = 0x00000001,         // m: more packets of this node follow
  OHCI_PORT_PARENT = 2,                   // a two-bit port field: connected to the parent
};

// The 1394 acks in a descriptor's status and a context's event code.
enum : uint32_t { OHCI_ACK_COMPLETE = 0x11, OHCI_ACK_PENDING = 0x12 };

// A descriptor's status quadlet: xferStatus (a copy of ContextControl) in the high half.
enum : uint32_t {
  OHCI_DESCR_ACTIVE = OHCI_CONTEXT_ACTIVE << 16,
  OHCI_DESCR_ACK_SHIFT = 16,
  OHCI_DESCR_RES_COUNT_MASK = 0xFFFF,
  OHCI_BRANCH_Z_MASK = 0xF,  // the low nibble of a branch address: descriptors in the next block
};

// The flags of OhciBusReset.
enum : int {
  OHCI_RESET_SHORT = 0x04,  // an arbitrated short bus reset (PHY ISBR)
  OHCI_RESET_ACCELERATED = 0x08,  // with a short reset: enhanced arbitration on
  OHCI_RESET_LONG = 0x10,   // a long bus reset (PHY IBR), with the gap count set to 63
};

// The last-error codes (g_OhciCurrentErr).
enum : int {
  Ohci_OK = 3,
  OHCI_ERR_NOT_ROOT = 10,
  OHCI_ERR_PCI_INIT = 11,
  OHCI_ERR_POOL = 14,
  OHCI_ERR_MEMORY = 17,
  OHCI_ERR_ALREADY_OPEN = 18,
  OHCI_ERR_CARD_NUMBER = 19,
  OHCI_ERR_HANDLE_POINTER = 20,
  OHCI_ERR_INTERRUPT = 21,
  OHCI_ERR_POOL_RECORD = 22,
  OHCI_ERR_RECV_NODE = 300,
  OHCI_ERR_RECV_CONTEXT = 301,
  OHCI_ERR_RECV_HANDLE = 302,
  OHCI_ERR_BUS_ID = 700,
  OHCI_ERR_INIT_HANDLE = 701,
  OHCI_ERR_PHY_READ_NULL = 2001,
  OHCI_ERR_PHY_READ = 2002,
  OHCI_ERR_PHY_WRITE = 3000,
  OHCI_ERR_PHY_WRITE_NULL = 3001,
  OHCI_ERR_HANDLE = 4000,
  OHCI_ERR_CLOSE_HANDLE = 5000,
  OHCI_ERR_DUMP_HANDLE = 6000,
  OHCI_ERR_SOFT_RESET = 8000,
  OHCI_ERR_SOFT_RESET_HANDLE = 8001,
  OHCI_ERR_SELF_ID = 400,
  OHCI_ERR_NODE_ID = 401,
  OHCI_ERR_BUS_RESET_HANDLE = 402,
  OHCI_ERR_BUS_RESET_CARD = 500,
  OHCI_ERR_BUS_LOOP = 501,
  OHCI_ERR_BUS_RESET_FLAGS = 503,
  OHCI_ERR_CSR_NOT_DONE = 900,
  OHCI_ERR_CSR_SELECT = 901,
  OHCI_ERR_CSR_CARD = 902,
  OHCI_ERR_GAP_NOT_CONTENDER = 14001,
  OHCI_ERR_GAP_NODE = 14002,
  OHCI_ERR_GAP_CONTEXT = 14003,
  OHCI_ERR_QUADLET_CARD = 15001,
  OHCI_ERR_QUADLET_NO_RESPONSE = 15002,
  OHCI_ERR_QUADLET_SEND = 15003,
};

inline constexpr int OHCI_MAX_CARDS = 4;
inline constexpr int OHCI_MAX_NODES = 64;
inline constexpr uint8_t OHCI_NODE_ABSENT = 62;
// Soft-reset waits: polls of 1 ms before the reset counts as failed.
inline constexpr uint32_t OHCI_SOFT_RESET_POLLS = 1000;

// How the driver reaches a card's registers: the mapped window on hardware, the simulated
// controller otherwise. Every register access goes through it.
struct OhciRegisterAccess {
  uint32_t (*read)(void* context, uint32_t offset);
  void (*write)(void* context, uint32_t offset, uint32_t value);
};

// The block shared with the kernel interrupt handler (the helper's shared block, 2052 bytes).
inline constexpr int OHCI_ISR_RING_SIZE = 500;
struct OhciIsrInfo {  // natural alignment gives exactly the offsets below
  PciDevice pci;                          // 0: the card's board
  uint32_t attachId;                      // 24
  uint32_t pending;                       // 28: events taken by polling, not yet drained
  uint32_t polling;                       // 32: the search's second flag
  uint32_t ring[OHCI_ISR_RING_SIZE];      // 36: interrupt-event words
  uint32_t writeIndex;                    // 2036: written by the handler after the event word
  uint32_t attachIdCopy;                  // 2040
  uint8_t txCompleteCount;                // 2044: transmit completions seen by the handler
  uint8_t reserved[3];
  uint32_t registerWindowKernel;          // 2048: kernel address of the register window
};
static_assert(sizeof(OhciIsrInfo) == 2052);
static_assert(offsetof(OhciIsrInfo, txCompleteCount) == 2044);
static_assert(offsetof(OhciIsrInfo, registerWindowKernel) == 2048);

// A descriptor of the controller's DMA programs (OHCI 1.1), in host order.
struct OhciDescriptor {
  uint32_t control;      // cmd, s, key, i, b, w, reqCount
  uint32_t dataAddress;  // physical
  uint32_t branch;       // branchAddress | Z
  uint32_t status;       // xferStatus << 16 | resCount (timeStamp for transmit)
};
static_assert(sizeof(OhciDescriptor) == 16);

struct OhciRecvRequest;
struct OhciSendDescr;
struct OhciAddressRange;

struct OhciRemoteCard {
  uint32_t guidHi;
  uint32_t guidLo;
  uint8_t nodeNumber;  // OHCI_NODE_ABSENT when not on the bus in the last sequence
  OhciRecvRequest* request;  // where block writes from this card go
};

struct OhciDevice {
  uint8_t localNodeId;
  uint32_t localBusId;
  uint32_t guidHi;
  uint32_t guidLo;
  uint8_t selfIdCount;
  uint8_t linkActiveCount;
  OhciRemoteCard remoteCards[OHCI_MAX_NODES];
  uint8_t cardNumber;
  uint32_t connectedPorts;
  uint8_t isRoot;
  uint8_t isCycleMaster;
  uint8_t isContender;
  int32_t openCount;
  uint32_t reservedFor;
  int32_t verboseInit;
  int32_t verboseRecv;
  int32_t verboseSend;
  uint8_t probed;
  uint8_t txSpeedCode;
  uint32_t maxRecBytes;
  OhciRemoteCard* nodeTable[OHCI_MAX_NODES];
  OhciIsrInfo* isrInfo;
  IrqShmem isrShmem;
  uint8_t txCountSeen;
  uint8_t selfIdGeneration;
  uint32_t busResetRetries;
  void* ohciRegMemMap;
  uint32_t ohciRegMemSize;
  const OhciRegisterAccess* regAccess;
  void* regContext;
  DmaBuf configRom;
  DmaNode* arReqNode[2];
  DmaPool* descrPool;
  DmaPool* recvPool;
  DmaPool* selfIdPool;
  uint8_t* arReqDescr[2];
  uint8_t* arReqData[2];
  uint32_t arReqBufferSize;
  void* lastQueuedDescr;
  // Receive side.
  int32_t ignoredWarned;
  int32_t pollingMode;
  uint32_t eventReadIdx;
  int8_t mapsDoneCount;
  int32_t arBufIndex;
  int32_t arBufPos;  // in quadlets
  uint32_t rangeCount;
  OhciAddressRange** ranges;          // records by pointer, so a range handed out never moves
  OhciAddressRange* retiredRanges;    // removed ranges, released at the close
  OhciSendDescr* respDescr;    // carries the answers to block reads of unknown addresses
  // Transmit side: the broadcast's record (kept until the next broadcast or the close, since the
  // controller reads it after the call returns) and the acknowledgements that were not complete.
  OhciSendDescr* broadcastDescr;
  uint32_t failedAcks;
  uint16_t writeOffsetHigh;
  uint32_t writeOffsetLow;
};

using OhciHandle = OhciDevice*;

extern OhciHandle OhciCardDevice[OHCI_MAX_CARDS];
extern int g_OhciCurrentErr;
int OhciGetLastError();

// The handle itself when it is one of the table's cards (error 3), else null (error 4000).
OhciDevice* OhciGetDeviceStruct(OhciHandle handle);
OhciDevice* OhciGetDeviceStructInt_func(OhciHandle handle, const char* callerFile, int callerLine);
#define OhciGetDeviceStructInt(handle) OhciGetDeviceStructInt_func((handle), __FILE__, __LINE__)

// Binds a card's registers: the simulated controller of that BAR address when the process runs
// on the simulated machine (VnPci_Machine), the window mapped at `window` otherwise.
void OhciBindRegisters(OhciDevice* card, void* window, uint32_t barPhysical);

inline uint32_t REG_READ(const OhciDevice* card, uint32_t offset) {
  return card->regAccess->read(card->regContext, offset);
}
inline void REG_WRITE(const OhciDevice* card, uint32_t offset, uint32_t value) {
  card->regAccess->write(card->regContext, offset, value);
}

int OhciReadPHYReg(OhciDevice* card, int reg);  // the 8-bit value or -1
int OhciWritePHYReg(OhciDevice* card, int reg, int value);  // 1 written, 0 failed

// Sets softReset and waits, at most OHCI_SOFT_RESET_POLLS polls of 1 ms, for it to clear;
// 1 when it did.
int OhciWaitSoftReset(OhciDevice* card);

// Transaction labels of every request this process sends: 0 to 62, then 0 again.
extern int nextTLabel;
int OhciNextTLabel();

// Prints of this driver: the source name "OhciLib" below level 4.
#define OHCI_LOG(level, kind, ...)                                                                            \
  do {                                                                                                        \
    if (global_print_level <= (level)) {                                                                      \
      VornPrintDebug((kind), global_print_level < VORN_LEVEL_ALWAYS ? "OhciLib" : "", __VA_ARGS__);           \
    }                                                                                                         \
  } while (0)
#define OHCI_ERROR(level, ...) OHCI_LOG((level), VORN_KIND_ERROR, __VA_ARGS__)
#define OHCI_WARNING(level, ...) OHCI_LOG((level), VORN_KIND_WARNING, __VA_ARGS__)
#define OHCI_INFO(level, ...) OHCI_LOG((level), VORN_KIND_INFO, __VA_ARGS__)
