#include "links/ohci/ohci_bus.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_diag.h"
#include "links/ohci/ohci_dma.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

const int code2speed[8] = {100, 200, 400, 800, 1600, 3200, 0, 0};
// Code 7 stays 32678, as the table has always been.
const int speedCode2RecSize[8] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 32678};
const int maxRecBytesTable[6] = {2048, 4096, 8192, 16384, 32768, 65536};

namespace {

int lastMsgMaxRecBytes = 0;

bool envInt(const char* name, long* value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  *value = std::strtol(text, nullptr, 10);
  return true;
}

int desiredMaxRecBytes(const OhciDevice* card, uint32_t options) {
  long requested = 0;
  if (envInt("OHCI_MAX_REC_BYTES", &requested)) {
    if (requested != lastMsgMaxRecBytes) {
      OHCI_INFO(VORN_LEVEL_ALWAYS,
                "OhciGetDesiredMaxRecBytes: (card # %d) max # of bytes received requested by user variable "
                "OHCI_MAX_REC_BYTES = %d",
                card->cardNumber, static_cast<int>(requested));
      lastMsgMaxRecBytes = static_cast<int>(requested);
    }
  }
  if (requested <= 0) return speedCode2RecSize[options & 7];
  return static_cast<int>(requested);
}

uint32_t maxRecFor(int bytes) {
  if (bytes < 2048) return 10;
  for (uint32_t i = 0; i < 5; ++i) {
    if (maxRecBytesTable[i] >= bytes) return 10 + i;
  }
  return 15;
}

void setMaxRec(OhciDevice* card) {
  uint32_t options = REG_READ(card, OHCI_BUS_OPTIONS);
  uint32_t maxRec = (options >> OHCI_BO_MAX_REC_SHIFT) & OHCI_BO_MAX_REC_MASK;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) old values max_rec = %d, max_rec_bytes = %d (BusOptions = 0x%x)",
            card->cardNumber, maxRec, 1 << (maxRec + 1), options);
  maxRec = maxRecFor(desiredMaxRecBytes(card, options));
  REG_WRITE(card, OHCI_BUS_OPTIONS,
            (options & ~(OHCI_BO_MAX_REC_MASK << OHCI_BO_MAX_REC_SHIFT)) | maxRec << OHCI_BO_MAX_REC_SHIFT);
  options = REG_READ(card, OHCI_BUS_OPTIONS);
  maxRec = (options >> OHCI_BO_MAX_REC_SHIFT) & OHCI_BO_MAX_REC_MASK;  // the controller may cap it
  card->maxRecBytes = 1u << (maxRec + 1);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) new values max_rec = %d, max_rec_bytes = %d (BusOptions = 0x%x)",
            card->cardNumber, maxRec, card->maxRecBytes, options);
}

void setFairness(OhciDevice* card) {
  long value = 0;
  if (!envInt("OHCI_FAIRNESS_CONTROL", &value)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) Fairness Control is 0x%x", card->cardNumber,
              REG_READ(card, OHCI_FAIRNESS_CONTROL));
    return;
  }
  REG_WRITE(card, OHCI_FAIRNESS_CONTROL, static_cast<uint32_t>(value));
  uint32_t readBack = REG_READ(card, OHCI_FAIRNESS_CONTROL);
  if (readBack == static_cast<uint32_t>(value)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card # %d) Fairness Control set to 0x%x", card->cardNumber,
              readBack);
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSetOptValues: (card # %d) could not set Fairness Control to 0x%x, value is 0x%x",
              card->cardNumber, static_cast<uint32_t>(value), readBack);
  }
}

void setPriorityBudget(OhciDevice* card) {
  long value = 0;
  if (!envInt("OHCI_PRIORITY_BUDGET", &value)) {
    uint32_t budget = REG_READ(card, OHCI_PRIORITY_BUDGET);
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) prio budget max 0x%x, req 0x%x", card->cardNumber,
              (budget >> OHCI_PRIORITY_MAX_SHIFT) & OHCI_PRIORITY_MASK, budget & OHCI_PRIORITY_MASK);
    return;
  }
  REG_WRITE(card, OHCI_PRIORITY_BUDGET, static_cast<uint32_t>(value));
  uint32_t readBack = REG_READ(card, OHCI_PRIORITY_BUDGET) & OHCI_PRIORITY_MASK;
  if (readBack == static_cast<uint32_t>(value)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) prio budget set to 0x%x", card->cardNumber, readBack);
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSetOptValues: (card %d) could not set prio budget to 0x%x, value is 0x%x",
              card->cardNumber, static_cast<uint32_t>(value), readBack);
  }
}

void setGapCount(OhciDevice* card) {
  long value = 0;
  int gap;
  if (envInt("OHCI_GAP_COUNT", &value)) {
    if (value < 0) {
      int reg1 = OhciReadPHYReg(card, OHCI_PHY_REG_GAP);
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) gap count is %d", card->cardNumber, reg1 & OHCI_PHY_GAP_MASK);
      return;
    }
    gap = static_cast<int>(value & OHCI_PHY_GAP_MASK);
  } else {
    // PHYs of compliance level 0 or 1 (1394a) settle with a gap count of 16 on the small buses
    // this link builds; others keep the safe maximum.
    OhciWritePHYReg(card, OHCI_PHY_REG_SELECT, OHCI_PHY_PAGE_VENDOR);
    int compliance = OhciReadPHYReg(card, OHCI_PHY_REG_PAGE_0);
    gap = compliance >= 0 && compliance <= 1 ? 16 : static_cast<int>(OHCI_PHY_GAP_MASK);
  }
  OhciWritePHYReg(card, OHCI_PHY_REG_GAP, gap);
  int readBack = OhciReadPHYReg(card, OHCI_PHY_REG_GAP);
  if (readBack >= 0 && (readBack & OHCI_PHY_GAP_MASK) == static_cast<uint32_t>(gap)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetOptValues: (card %d) gap count set to %d", card->cardNumber, gap);
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSetOptValues: (card %d) could not set gap count to %d, value is %d",
              card->cardNumber, gap, readBack & OHCI_PHY_GAP_MASK);
  }
}

}  // namespace

int OhciSetOptValues(OhciDevice* card) {
  // Requests from every node of the bus are taken; the exchange checks who sent what.
  REG_WRITE(card, OHCI_REQ_FILTER_HI_SET, 0xFFFFFFFF);
  REG_WRITE(card, OHCI_REQ_FILTER_LO_SET, 0xFFFFFFFF);
  setMaxRec(card);
  setFairness(card);
  setPriorityBudget(card);
  setGapCount(card);
  return 0;
}

uint32_t OhciGetMaxRecBytes(OhciHandle handle) { return handle != nullptr ? handle->maxRecBytes : 0; }

void OhciBus_ResetForTests() { lastMsgMaxRecBytes = 0; }

// ---- Ports, bus resets and the table of cards on the bus ----

namespace {

constexpr uint32_t kRomBase = 0xF0000400;
constexpr uint32_t kRomSignature = kRomBase + 0x04;
constexpr uint32_t kRomGuidHi = kRomBase + 0x0C;
constexpr uint32_t kRomGuidLo = kRomBase + 0x10;

// Reads PHY register reg of port `port` (page 0): its value, or -1.
int portRegister(OhciDevice* card, int port, int reg) {
  OhciWritePHYReg(card, OHCI_PHY_REG_SELECT, port);  // page 0: port status
  return OhciReadPHYReg(card, reg);
}

bool validSelfId(uint32_t packet, uint32_t inverse) { return packet == ~inverse; }

// The two-bit port fields of a packet 0 (p0-p2) or of an extended packet (eight ports).
bool anyPortIsParent(uint32_t packet, bool extended) {
  if (!extended) {
    for (int shift : {6, 4, 2}) {
      if (((packet >> shift) & 3u) == OHCI_PORT_PARENT) return true;
    }
    return false;
  }
  for (int shift = 16; shift >= 2; shift -= 2) {
    if (((packet >> shift) & 3u) == OHCI_PORT_PARENT) return true;
  }
  return false;
}

void dumpSelfId(const OhciDevice* card, int index, uint32_t packet) {
  const int n = card->cardNumber;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d) SelfID[%d] = 0x%x", n, index, packet);
  if ((packet >> 30) != 2) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   packet_identifier not 01 (self id %d)", n, index);
  }
  const int phyId = static_cast<int>((packet >> OHCI_SELF_ID_PHY_SHIFT) & OHCI_NODE_NUMBER_MASK);
  auto field = [packet](int shift, uint32_t mask) { return static_cast<int>((packet >> shift) & mask); };
  if ((packet & OHCI_SELF_ID_EXTENDED) == 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   phy_ID %d  (selfid packet 0)", n, phyId);
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   L %d, gap_cnt %d, sp %d, del %d", n,
              field(22, 1), field(16, 0x3F), field(14, 3), field(12, 3));
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   c %d, pwr %d, p0 %d, p1 %d", n, field(11, 1),
              field(8, 7), field(6, 3), field(4, 3));
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   p2 %d, i %d, m %d", n, field(2, 3),
              field(1, 1), field(0, 1));
    return;
  }
  const int sequence = field(20, 7);
  if (sequence > 2) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   phy_ID %d (self id packet %d) format not disassembled",
              n, phyId, sequence + 1);
    return;
  }
  const int first = 3 + 8 * sequence;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d)   phy_ID %d  (selfid packet %d)", n, phyId,
            sequence + 1);
  char line[160];
  std::snprintf(line, sizeof line, "OhciHandleBusReset: (card # %%d)   rsv %%d, p%d %%d, p%d %%d, p%d %%d", first,
                first + 1, first + 2);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, line, n, field(18, 3), field(16, 3), field(14, 3), field(12, 3));
  std::snprintf(line, sizeof line, "OhciHandleBusReset: (card # %%d)   p%d %%d, p%d %%d, p%d %%d, p%d %%d", first + 3,
                first + 4, first + 5, first + 6);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, line, n, field(10, 3), field(8, 3), field(6, 3), field(4, 3));
  std::snprintf(line, sizeof line, "OhciHandleBusReset: (card # %%d)   p%d %%d, r %%d, m %%d", first + 7);
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, line, n, field(2, 3), field(1, 1), field(0, 1));
}

// Reads one quadlet of a remote configuration ROM with up to `attempts` tries; host order.
bool readRomQuadlet(OhciDevice* card, int node, uint32_t offsetLow, int attempts, uint32_t* value) {
  for (int i = 0; i < attempts; ++i) {
    uint32_t raw = 0;
    if (ReadQuadlet(card, static_cast<uint8_t>(node), 0xFFFF, offsetLow, &raw) == 1) {
      *value = OhciBusToHost(raw);
      return true;
    }
  }
  return false;
}

// Step 11 b: a link-active node's GUID from its configuration ROM.
void addRemoteNode(OhciDevice* card, int node) {
  const int n = card->cardNumber;
  uint32_t signature = 0;
  if (!readRomQuadlet(card, node, kRomSignature, 20, &signature)) {
    if (g_OhciCurrentErr == OHCI_ERR_QUADLET_NO_RESPONSE) {
      OHCI_WARNING(VORN_LEVEL_DEBUG_RUN,
                   "OhciHandleBusReset: (card # %d) could not read CONFIG_ROM_SIGNATURE_ADDRESS from FW id %d "
                   "(probably: remote card is not initialized)",
                   n, node);
    } else {
      OHCI_WARNING(VORN_LEVEL_DEBUG_RUN,
                   "OhciHandleBusReset: (card # %d) could not read CONFIG_ROM_SIGNATURE_ADDRESS from FW id %d", n, node);
    }
    return;
  }
  if (signature != OHCI_BUS_ID_1394) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT,
                 "OhciHandleBusReset: (card # %d) FW id %d, IEEE1394 id not found (expecting 0x%x, got 0x%x)", n, node,
                 0x34393331u, htonl(signature));
    return;
  }
  uint32_t guid[2];
  if (!readRomQuadlet(card, node, kRomGuidHi, 10, &guid[0])) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT,
                 "OhciHandleBusReset: (card # %d) could not read CONFIG_ROM_NODE_UNIQUE_ID_HI_ADDR from FW id %d", n, node);
    return;
  }
  if (!readRomQuadlet(card, node, kRomGuidLo, 10, &guid[1])) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT,
                 "OhciHandleBusReset: (card # %d) could not read CONFIG_ROM_NODE_UNIQUE_ID_LO_ADDR from FW id %d", n, node);
    return;
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciHandleBusReset: (card # %d) connected to FW id %d, GUID 0x%08x%08x", n, node,
            guid[0], guid[1]);
  OhciRemoteCard& entry = card->remoteCards[Vn1394FindRemCard(card, guid)];
  entry.guidHi = guid[0];
  entry.guidLo = guid[1];
  entry.nodeNumber = static_cast<uint8_t>(node);
  card->nodeTable[node] = &entry;
}

// Step 12: another long bus reset, while the retries last.
int retryBusReset(OhciDevice* card) {
  if (card->busResetRetries <= OHCI_MAX_BUS_RESET_RETRIES) {
    ++card->busResetRetries;
    const int error = g_OhciCurrentErr;  // the caller learns why the handling failed
    OhciBusReset(card, 0, OHCI_RESET_LONG);
    g_OhciCurrentErr = error;
    OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d) retrying Bus Reset", card->cardNumber);
  } else {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandleBusReset: (card # %d) max number of reset retries", card->cardNumber);
  }
  return 0;
}

int selfIdFailure(OhciDevice* card, int error) {
  g_OhciCurrentErr = error;
  return retryBusReset(card);
}

// The local node after a self-ID phase, from NodeID; false when the number is not valid yet.
bool readLocalNode(OhciDevice* card) {
  const int n = card->cardNumber;
  const uint32_t nodeId = REG_READ(card, OHCI_NODE_ID);
  if ((nodeId & OHCI_NODE_ID_VALID) == 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card #%d) NodeID register says ID is not valid, retrying", n);
    return false;
  }
  OhciSetOptValues(card);
  if ((nodeId & OHCI_NODE_ID_CPS) == 0) {
    OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciHandleBusReset: (card # %d)   Cable Power Status not OK", n);
  }
  card->localNodeId = static_cast<uint8_t>(nodeId & OHCI_NODE_NUMBER_MASK);
  card->localBusId = (nodeId >> OHCI_NODE_ID_BUS_SHIFT) & OHCI_NODE_ID_BUS_MASK;
  card->isRoot = static_cast<uint8_t>((nodeId >> OHCI_NODE_ID_ROOT_SHIFT) & 1);
  card->isCycleMaster = static_cast<uint8_t>((REG_READ(card, OHCI_LINK_CONTROL_SET) >> OHCI_LC_CYCLE_MASTER_SHIFT) & 1);
  return true;
}

// The self-ID buffer as the controller filled it: one header quadlet, then each packet and its
// inverse.
struct SelfIds {
  const uint32_t* buffer;
  uint32_t size;     // quadlets, the header included
  uint32_t packets;  // packet and inverse pairs
  uint32_t generation;
  uint32_t packet(uint32_t i) const { return buffer[1 + 2 * i]; }
  uint32_t inverse(uint32_t i) const { return buffer[2 + 2 * i]; }
};

// Zero, or the error of a count that does not fit the buffer.
int readSelfIdCount(OhciDevice* card, SelfIds* ids) {
  const uint32_t count = REG_READ(card, OHCI_SELF_ID_COUNT);
  ids->buffer = reinterpret_cast<const uint32_t*>(card->selfIdPool->virtualAddress);
  card->selfIdGeneration = static_cast<uint8_t>((count >> OHCI_SELF_ID_GENERATION_SHIFT) & OHCI_SELF_ID_GENERATION_MASK);
  ids->size = (count >> OHCI_SELF_ID_SIZE_SHIFT) & OHCI_SELF_ID_SIZE_MASK;
  if (ids->size > card->selfIdPool->size / 4) return OHCI_ERR_SELF_ID;  // never read past the self-ID buffer
  ids->packets = ids->size == 0 ? 0 : (ids->size - 1) / 2;
  ids->generation = (ids->buffer[0] >> OHCI_SELF_ID_GENERATION_SHIFT) & OHCI_SELF_ID_GENERATION_MASK;
  return 0;
}

// Walks the packets 0: every phy_ID once, in order, and the nodes whose link is active. Zero, or
// the error of a broken sequence; *lastPacket0 is the index of the root's (the last) packet 0.
int walkSelfIds(OhciDevice* card, const SelfIds& ids, uint8_t* linkActive, int* lastPacket0) {
  const int n = card->cardNumber;
  card->selfIdCount = 0;
  card->linkActiveCount = 0;
  for (uint32_t i = 0; i < ids.packets; ++i) {
    const uint32_t packet = ids.packet(i);
    if (card->verboseInit != 0) dumpSelfId(card, static_cast<int>(i), packet);
    if (!validSelfId(packet, ids.inverse(i))) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d) self ID error (inverse check incorrect), ignoring element", n);
      continue;
    }
    if ((packet & OHCI_SELF_ID_EXTENDED) != 0) continue;  // packet 0 alone names the node
    const uint32_t phyId = (packet >> OHCI_SELF_ID_PHY_SHIFT) & OHCI_NODE_NUMBER_MASK;
    if (phyId != card->selfIdCount) {
      OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d) self ID error (failed monotony check, expecting %d got %d)",
                n, card->selfIdCount, phyId);
      return OHCI_ERR_NODE_ID;
    }
    *lastPacket0 = static_cast<int>(i);
    ++card->selfIdCount;
    if ((packet & OHCI_SELF_ID_LINK_ACTIVE) != 0) {
      linkActive[card->linkActiveCount++] = static_cast<uint8_t>(phyId);
      if (card->localNodeId != OHCI_NODE_NUMBER_BROADCAST && (packet & OHCI_SELF_ID_CONTENDER) != 0 &&
          phyId == card->localNodeId) {
        card->isContender = 1;
      }
    } else {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciHandleBusReset: (card # %d) ignoring card with FW ID %d because its Link is not active",
                n, phyId);
    }
  }
  if (card->selfIdCount == 0) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d) self ID error (invalid number of self ID packets)", n);
    return OHCI_ERR_SELF_ID;
  }
  return 0;
}

// The root (highest phy_ID) has no parent port, in its packet 0 or its extended packets.
bool rootHasNoParent(const SelfIds& ids, int lastPacket0) {
  const uint32_t root = ids.packet(static_cast<uint32_t>(lastPacket0));
  if (anyPortIsParent(root, false)) return false;
  const uint32_t rootPhy = (root >> OHCI_SELF_ID_PHY_SHIFT) & OHCI_NODE_NUMBER_MASK;
  for (uint32_t i = static_cast<uint32_t>(lastPacket0); (ids.packet(i) & OHCI_SELF_ID_MORE) != 0; ++i) {
    if (i + 1 >= ids.packets) return false;
    const uint32_t next = ids.packet(i + 1);
    if ((next & OHCI_SELF_ID_EXTENDED) == 0 || ((next >> OHCI_SELF_ID_PHY_SHIFT) & OHCI_NODE_NUMBER_MASK) != rootPhy ||
        anyPortIsParent(next, true)) {
      return false;
    }
  }
  return true;
}

// A bus reset during the walk changed the generation: the buffer read is not this bus's.
bool sameGeneration(OhciDevice* card, const SelfIds& ids) {
  const uint32_t again = REG_READ(card, OHCI_SELF_ID_COUNT);
  return (again & OHCI_SELF_ID_ERROR) == 0 &&
         ((again >> OHCI_SELF_ID_GENERATION_SHIFT) & OHCI_SELF_ID_GENERATION_MASK) == ids.generation;
}

int handleBusReset(OhciDevice* card) {
  const int n = card->cardNumber;
  for (OhciRemoteCard& entry : card->remoteCards) entry.nodeNumber = OHCI_NODE_ABSENT;
  for (OhciRemoteCard*& slot : card->nodeTable) slot = nullptr;
  card->isContender = 0;
  if (!readLocalNode(card)) return selfIdFailure(card, OHCI_ERR_NODE_ID);

  SelfIds ids{};
  if (readSelfIdCount(card, &ids) != 0) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d) self ID error (invalid number of self ID packets)", n);
    return selfIdFailure(card, OHCI_ERR_SELF_ID);
  }
  if (card->verboseInit != 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBusReset: (card # %d) SelfID generation %d,  size: %d quadlets, %d SelfIDs",
              n, ids.generation, ids.size, ids.packets);
  }
  uint8_t linkActive[OHCI_MAX_NODES];
  int lastPacket0 = -1;
  const int walked = walkSelfIds(card, ids, linkActive, &lastPacket0);
  if (walked != 0) return selfIdFailure(card, walked);
  if (!rootHasNoParent(ids, lastPacket0)) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d) self ID error (failed root check)", n);
    return selfIdFailure(card, OHCI_ERR_SELF_ID);
  }
  if (!sameGeneration(card, ids)) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d) self ID error (error set or inconsistent generation)", n);
    return selfIdFailure(card, OHCI_ERR_SELF_ID);
  }

  const uint32_t local[2] = {card->guidHi, card->guidLo};
  const int index = Vn1394FindRemCard(card, local);
  if (index != 0) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT, "OhciHandleBusReset: (card # %d)  invalid index (%d) for local card", n, index);
    return selfIdFailure(card, OHCI_ERR_SELF_ID);
  }
  card->remoteCards[0].guidHi = card->guidHi;  // its posted request stays
  card->remoteCards[0].guidLo = card->guidLo;
  card->remoteCards[0].nodeNumber = card->localNodeId;
  card->nodeTable[card->localNodeId & OHCI_NODE_NUMBER_MASK] = &card->remoteCards[0];
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciHandleBusReset: (card # %d) local FW ID %d, GUID 0x%08x%08x", n, card->localNodeId,
            card->guidHi, card->guidLo);
  for (int i = 0; i < card->linkActiveCount; ++i) {
    if (linkActive[i] != card->localNodeId) addRemoteNode(card, linkActive[i]);
  }
  card->busResetRetries = 0;
  if (card->verboseInit != 0) VnOhciDisplayRegister(card);
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}

}  // namespace

int OhciCheckCardPorts(OhciHandle handle, int desiredSpeedMb, unsigned long* speedMbOut, uint32_t* connectedPortsOut) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "Invalid OHCI handle.");
    return 22;
  }
  OhciDevice* card = handle;
  int reg2 = OhciReadPHYReg(card, OHCI_PHY_REG_PORTS);
  const int total = static_cast<int>(static_cast<uint32_t>(reg2 < 0 ? 0xFF : reg2) & OHCI_PHY_PORTS_MASK);
  unsigned long lowest = 99999999;
  uint32_t connected = 0;
  for (int port = 0; port < total; ++port) {
    int status = portRegister(card, port, OHCI_PHY_REG_PAGE_0);
    if (status < 0 || (status & OHCI_PHY_PORT_CONNECTED) == 0) continue;
    ++connected;
    int reg9 = portRegister(card, port, OHCI_PHY_REG_PAGE_0 + 1);
    const int code = reg9 < 0 ? 7 : (reg9 >> OHCI_PHY_PEER_SPEED_SHIFT) & 7;
    const unsigned long speed = static_cast<unsigned long>(code2speed[code]);
    if (speed < static_cast<unsigned long>(desiredSpeedMb)) {
      OHCI_WARNING(VORN_LEVEL_ALWAYS, "Ohci port # %d, card # %d: Peer_Speed = %lu Mb", port, card->cardNumber, speed);
    } else {
      OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "Ohci port # %d, card # %d: Peer_Speed = %lu Mb", port, card->cardNumber, speed);
    }
    if (speed < lowest) {
      lowest = speed;
      card->txSpeedCode = static_cast<uint8_t>(code);
    }
    if (reg9 > 0x5F) {
      int reg11 = portRegister(card, port, 11);
      if (reg11 >= 0 && (reg11 & 0x08) != 0) {
        OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciCheckCardPorts: (card %d) Beta mode enabled on port %d", card->cardNumber, port);
      }
      int reg10 = portRegister(card, port, 10);
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciCheckCardPorts: (card # %d)  max port speed code %d, cable speed code %d",
                card->cardNumber, reg10 < 0 ? 7 : (reg10 >> 4) & 7, reg10 < 0 ? 7 : reg10 & 7);
    }
  }
  card->connectedPorts = connected;
  long wanted = 0;
  if (envInt("OHCI_TX_SPEED_CODE", &wanted)) {
    if (wanted < card->txSpeedCode) {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciCheckCardPorts: (card # %d) using specified speed code (%d), detected was %d",
                card->cardNumber, static_cast<int>(wanted), card->txSpeedCode);
      card->txSpeedCode = static_cast<uint8_t>(wanted);
    } else if (wanted > card->txSpeedCode) {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN,
                "OhciCheckCardPorts: (card # %d) not using specified speed code (%d) because it is higher than the "
                "detected speed code (%d)",
                card->cardNumber, static_cast<int>(wanted), card->txSpeedCode);
    }
  }
  if (speedMbOut != nullptr) *speedMbOut = lowest;
  if (connectedPortsOut != nullptr) *connectedPortsOut = connected;
  return 0;
}

int OhciBusReset(OhciHandle handle, uint8_t, int flags) {
  if (handle == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_BUS_RESET_CARD;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciBusReset\tnot Ohci_OK");
    return 0;
  }
  OhciDevice* card = handle;
  if ((flags & OHCI_RESET_LONG) != 0) {
    if ((flags & (OHCI_RESET_SHORT | OHCI_RESET_ACCELERATED)) != 0) {
      g_OhciCurrentErr = OHCI_ERR_BUS_RESET_FLAGS;
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciBusReset\tnot Ohci_OK");
      return 0;
    }
    OhciWritePHYReg(card, OHCI_PHY_REG_GAP, OHCI_PHY_IBR | OHCI_PHY_GAP_MASK);
  } else if ((flags & OHCI_RESET_SHORT) != 0) {
    OhciWritePHYReg(card, OHCI_PHY_REG_EVENTS,
                    (flags & OHCI_RESET_ACCELERATED) != 0 ? OHCI_PHY_ISBR | OHCI_PHY_EAA_EMC : OHCI_PHY_ISBR);
  }
  VornClock_SleepMs(5);
  // A PHY that cannot read its register reports every event, so the reset counts as failed.
  int reg5 = OhciReadPHYReg(card, OHCI_PHY_REG_EVENTS);
  if (reg5 < 0) reg5 = 0xFF;
  if ((reg5 & OHCI_PHY_CTOI) != 0) {
    g_OhciCurrentErr = OHCI_ERR_BUS_LOOP;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciBusReset\tnot Ohci_OK");
    return 0;
  }
  reg5 = OhciReadPHYReg(card, OHCI_PHY_REG_EVENTS);
  if (reg5 < 0) reg5 = 0xFF;
  if ((reg5 & OHCI_PHY_STOI) != 0) OHCI_WARNING(VORN_LEVEL_DEBUG_INIT, "OhciBusReset : State timeout");
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciBusReset: (card #%d) BusReset triggered", card->cardNumber);
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}

int OhciHandleBusReset(OhciHandle handle) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandleBusReset: invalid OHCI handle (%d)", 0);
    g_OhciCurrentErr = OHCI_ERR_BUS_RESET_HANDLE;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandleBusReset return not Ohci_OK (%d)", 0);
    return 0;
  }
  int result = handleBusReset(handle);
  handle->txCountSeen = static_cast<uint8_t>(handle->isrInfo->txCompleteCount - 1);
  return result;
}

int Vn1394FindRemCard(OhciDevice* card, const uint32_t guid[2]) {
  // A card keeps its entry for the life of the record, also while it is off the bus: the
  // whole table is searched, not only the entries of the cards now present.
  for (int i = 0; i < OHCI_MAX_NODES; ++i) {
    const OhciRemoteCard& entry = card->remoteCards[i];
    if (entry.guidHi == guid[0] && entry.guidLo == guid[1] && (guid[0] | guid[1]) != 0) return i;
  }
  for (int i = 0; i < OHCI_MAX_NODES; ++i) {
    if ((card->remoteCards[i].guidHi | card->remoteCards[i].guidLo) == 0) return i;
  }
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "Vn1394FindRemCard could not find free entry for remote card");
  return OHCI_MAX_NODES - 1;
}

int OhciFindRemoteCardByGuid(OhciHandle handle, const uint32_t guid[2], OhciRemoteCard** entryOut) {
  if (handle == nullptr) return 22;
  for (OhciRemoteCard& entry : handle->remoteCards) {
    if (entry.guidHi == guid[0] && entry.guidLo == guid[1] && (guid[0] | guid[1]) != 0) {
      if (entryOut != nullptr) *entryOut = &entry;
      return 0;
    }
  }
  return 2;
}

int OhciFindLocalCardByGuid(const uint32_t guid[2], OhciHandle* handleOut) {
  for (OhciHandle card : OhciCardDevice) {
    if (card != nullptr && card->openCount > 0 && card->guidHi == guid[0] && card->guidLo == guid[1]) {
      *handleOut = card;
      return 0;
    }
  }
  return 2;
}

int OhciFindLocalConnectedToGuid(const uint32_t guid[2], OhciHandle* handleOut) {
  for (OhciHandle card : OhciCardDevice) {
    if (card == nullptr || card->openCount <= 0) continue;
    for (const OhciRemoteCard& entry : card->remoteCards) {
      if (entry.guidHi == guid[0] && entry.guidLo == guid[1] && entry.nodeNumber != OHCI_NODE_ABSENT) {
        *handleOut = card;
        return 0;
      }
    }
  }
  return 2;
}

int OhciSetUpGapCount(OhciHandle handle, int gapCount) {
  if (handle == nullptr || handle->isContender == 0) {
    g_OhciCurrentErr = OHCI_ERR_GAP_NOT_CONTENDER;
    return 0;
  }
  OhciDevice* card = handle;
  DmaNode* node = nullptr;
  if (DmaAllocDmaNode(32, 0, &node, card->descrPool) == 0) {
    g_OhciCurrentErr = OHCI_ERR_GAP_NODE;
    return 0;
  }
  auto* descriptor = reinterpret_cast<uint32_t*>(node->descr->virtualAddress);
  descriptor[0] = OhciOutputLastImmediate(8);
  descriptor[2] = 0;
  const uint32_t packet = 0xFCu | static_cast<uint32_t>((gapCount & 0x3F) * 4 + 2) << 8;
  descriptor[4] = packet;
  descriptor[5] = ~packet;
  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
  VornClock_SleepMs(1);
  card->lastQueuedDescr = nullptr;
  if ((REG_READ(card, OHCI_AT_REQ_CONTEXT_SET) & (OHCI_CONTEXT_RUN | OHCI_CONTEXT_ACTIVE | OHCI_CONTEXT_DEAD)) != 0) {
    DmaFreeDmaNode(card->descrPool, node);
    g_OhciCurrentErr = OHCI_ERR_GAP_CONTEXT;
    return 0;
  }
  REG_WRITE(card, OHCI_AT_REQ_COMMAND_PTR, node->descr->physical | 2u);
  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_SET, OHCI_CONTEXT_RUN);
  VornClock_SleepMs(1);
  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
  DmaFreeDmaNode(card->descrPool, node);
  g_OhciCurrentErr = Ohci_OK;
  return 1;
}

int OhciCompareSwap(OhciHandle handle, uint32_t* valueInOut, uint32_t compare, int csrSel) {
  if (handle == nullptr) {
    g_OhciCurrentErr = OHCI_ERR_CSR_CARD;
    return 0;
  }
  if (csrSel < 0 || csrSel > 3) {
    g_OhciCurrentErr = OHCI_ERR_CSR_SELECT;
    return 0;
  }
  REG_WRITE(handle, OHCI_CSR_READ_DATA, *valueInOut);
  REG_WRITE(handle, OHCI_CSR_COMPARE_DATA, compare);
  REG_WRITE(handle, OHCI_CSR_CONTROL, static_cast<uint32_t>(csrSel));
  for (int i = 0; i < 255; ++i) {
    if ((REG_READ(handle, OHCI_CSR_CONTROL) & OHCI_CSR_DONE) != 0) {
      *valueInOut = REG_READ(handle, OHCI_CSR_READ_DATA);
      g_OhciCurrentErr = Ohci_OK;
      return 1;
    }
  }
  g_OhciCurrentErr = OHCI_ERR_CSR_NOT_DONE;
  return 0;
}
