// The IEEE 1394 medium's state, its cards and the probe of their buses.
#include <arpa/inet.h>
#include <strings.h>

#include <sys/mman.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_medium_maps.h"
#include "links/pci/pci_port.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/irq_boards.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/stop_request.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"

int OhciInitDone = 0;
int ohciInternalError = 0;
uint64_t maxTime = 15000;
OhciCards ohciCards;
uint8_t* pGuidList = nullptr;
uint32_t pGuidListSize = 0;

namespace {

int desiredSpeed() {
  const char* text = std::getenv("OHCI_SPEED");
  if (text == nullptr) return 400;
  for (int speed : {400, 200, 100}) {
    if (std::to_string(speed) == text) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Ohci desired speed = %dMb", speed);
      return speed;
    }
  }
  return 400;
}

int failOpen(const char* format, int card) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, format, card);
  ERROR_STATUS(32, "CommRtInitOhci");
  return 22;
}

// The card OHCI_IP_USES_CARD_NUMBER names for this host, or -1.
int cardNamedForThisHost() {
  const char* text = std::getenv("OHCI_IP_USES_CARD_NUMBER");
  const char* own = GetIpAddrFromLogNode(VornLogicalNode);
  if (text == nullptr || text[0] == '\0' || own == nullptr) return -1;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  const char* start = text;
  while (*text != '\0' && !std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (std::string(start, text) != own) return -1;
  char* end = nullptr;
  const long card = std::strtol(text, &end, 10);
  return end != text && card >= 0 ? static_cast<int>(card) : -1;
}

struct GuidRecord {
  uint16_t length;
  uint16_t node;
  const uint8_t* guids;
};

// Walks the records of a collected list, checked against its size; false at a bad record.
template <typename Visit>
bool forEachRecord(const uint8_t* list, uint32_t size, Visit visit) {
  if (list == nullptr || size < 2) return false;
  uint16_t count;
  std::memcpy(&count, list, 2);
  uint32_t at = 2;
  for (uint16_t r = 0; r < count; ++r) {
    if (size - at < 6) return false;
    GuidRecord record{};
    std::memcpy(&record.length, list + at, 2);
    std::memcpy(&record.node, list + at + 2, 2);
    if (size - at - 6 < record.length) return false;
    record.guids = list + at + 6;
    if (visit(record)) return true;
    at += 6 + record.length;
  }
  return true;
}

uint32_t guidWord(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

}  // namespace

int TestStopFlag() { return GBLbuf[0].load(std::memory_order_acquire); }

void OhciMedium_ReadTimeLimit() {
  const char* debug = std::getenv("VORN_DEBUG");
  maxTime = debug != nullptr && strcasecmp(debug, "ON") == 0 ? 600000 : 15000;
}

int OpenAllOhciCards() {
  const int speed = desiredSpeed();
  const int named = cardNamedForThisHost();
  if (named >= 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CommRtInitOhci: card # %d specified by env var OHCI_IP_USES_CARD_NUMBER", named);
    if (OpenOneOhciCard(named) != 0) return failOpen("Could not open OHCI card # %d", named);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CommRtInitOhci: card # %d opened", named);
    return 0;
  }
  int count = 0;
  OhciHandle handles[OHCI_MAP_CARDS] = {};
  // A bring-up that finds no card at all is no card found.
  if (OhciOpenAndInitAllCards(speed, &count, handles) != 1 || count == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "No OHCI card found");
    ERROR_STATUS(32, "CommRtInitOhci");
    return 22;
  }
  ohciCards.map.count = static_cast<uint8_t>(count);
  for (int c = 0; c < count; ++c) {
    ohciCards.slots[c].handle = handles[c];
    if (OhciIsReserved(handles[c], 1)) {
      VORN_INFO(VORN_LEVEL_DEBUG_ALL, "OpenAllOhciCards: card # %d already reserved, ignoring", c);
      continue;
    }
    ohciCards.slots[c].open = 1;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "OpenAllOhciCards: OhciOpen done for card # %d", c);
  }
  return 0;
}

int OpenOneOhciCard(int card) {
  if (card < 0 || card >= OHCI_MAP_CARDS) return failOpen("Could not open OHCI card (# %d)", card);
  const int speed = desiredSpeed();
  OhciHandle handle = nullptr;
  unsigned long actual = 0;
  uint32_t ports = 0;
  if (OhciOpenAndInitCard(card, &handle, speed, &actual, &ports) != 1) return failOpen("Could not open OHCI card (# %d)", card);
  if (OhciIsReserved(handle, 1)) return failOpen("OHCI card # %d already reserved", card);
  if (OhciReserveCard(handle, 1) != 1) return failOpen("Could not reserve OHCI card # %d", card);
  PciDevice device{};
  OhciGetCardInfo(card, &device);
  device.index = 0;
  if (VnPciFindDevice(&device) == 1) RegisterIrqBoard();
  ohciCards.slots[card].handle = handle;
  ohciCards.slots[card].open = 1;
  if (ohciCards.map.count < card + 1) ohciCards.map.count = static_cast<uint8_t>(card + 1);
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "OpenOneOhciCard: OhciOpen done for card # %d", card);
  if (ports > 0 && actual < static_cast<unsigned long>(speed)) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Ohci speed is changed to %lu Mb (card # %d)", actual, card);
  }
  if (ports == 0) VORN_WARNING(VORN_LEVEL_ALWAYS, "OhciCheckCardPorts : No OHCI port connected (card # %d).", card);
  return 0;
}

int ProbeOhciCards(const uint8_t* list, uint32_t listSize) {
  for (int pass = 0; pass < 2; ++pass) {
    if (OhciProbeAllConnectedCards(1, static_cast<int>(maxTime), TestStopFlag) != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "ProbeOhciCards: error from OhciProbeAllConnectedCards");
      ERROR_STATUS(31, "ProbeOhciCards");
      ohciInternalError = 1;
      return 11;
    }
  }
  const uint32_t ownAddress = GetBinIpAddrFromLogNode(VornLogicalNode);
  for (int c = 0; c < OHCI_MAP_CARDS; ++c) {
    OhciCardRec& record = ohciCards.map.cards[c];
    record.remoteCount = 0;
    if (ohciCards.slots[c].open == 0) continue;
    OhciDevice* card = ohciCards.slots[c].handle;
    if (card == nullptr) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid OHCI handle for card # %d.", c);
      ERROR_STATUS(32, "ProbeOhciCards");
      return 22;
    }
    for (const OhciRemoteCard& remote : card->remoteCards) {
      if ((remote.guidHi | remote.guidLo) == 0) continue;
      bool taken = false;
      for (int e = 0; e < record.remoteCount; ++e) {
        taken = taken || (record.entries[e].guidHi == remote.guidHi && record.entries[e].guidLo == remote.guidLo);
      }
      if (taken || record.remoteCount >= OHCI_MAP_ENTRIES) continue;
      forEachRecord(list, listSize, [&](const GuidRecord& owner) {
        for (uint16_t t = 0; t < owner.length / 8; ++t) {
          if (guidWord(owner.guids + 8 * t) != remote.guidHi || guidWord(owner.guids + 8 * t + 4) != remote.guidLo) continue;
          OhciRemoteCardEntry& entry = record.entries[record.remoteCount++];
          entry.guidHi = remote.guidHi;
          entry.guidLo = remote.guidLo;
          entry.ipAddress = GetBinIpAddrFromLogNode(owner.node);
          entry.cardNumber = static_cast<uint8_t>(t);
          return true;
        }
        return false;
      });
    }
    for (int e = 0; e < record.remoteCount; ++e) {
      const OhciRemoteCardEntry& entry = record.entries[e];
      if (entry.ipAddress == ownAddress && entry.cardNumber == c) {
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ProbeOhciCards: local card # %d  has GUID 0x%08x%08x", c, entry.guidHi,
                  entry.guidLo);
      } else if (entry.ipAddress != ownAddress) {
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ProbeOhciCards: local card # %d  connected to IP %s,  card # %d, GUID 0x%08x%08x",
                  c, OhciDotted(entry.ipAddress).text, entry.cardNumber, entry.guidHi, entry.guidLo);
      }
    }
  }
  return 0;
}

int GetRemoteGuid(int node, int card, uint32_t guidOut[2]) {
  const uint32_t address = GetBinIpAddrFromLogNode(node);
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetRemoteGuid: logicalNode %d (on IP %s),  card # %d", node, OhciDotted(address).text,
            card);
  guidOut[0] = guidOut[1] = 0;
  int result = 22;
  bool decided = false;
  forEachRecord(pGuidList, pGuidListSize, [&](const GuidRecord& record) {
    const uint32_t recordAddress = GetBinIpAddrFromLogNode(record.node);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetRemoteGuid: looking at cards from logical node %d (on IP %s)", record.node,
              OhciDotted(recordAddress).text);
    if (recordAddress != address || record.length == 0) return false;
    decided = true;
    const int cards = record.length / 8;
    if (card >= 0 && card < cards) {
      guidOut[0] = guidWord(record.guids + 8 * card);
      guidOut[1] = guidWord(record.guids + 8 * card + 4);
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetRemoteGuid: found IP %s, has %d cards, card # %d has GUID 0x%08x%08x",
                OhciDotted(address).text, cards, card, guidOut[0], guidOut[1]);
      result = 0;
    } else {
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetRemoteGuid: requested card # is %d, but there are only %d cards on that host",
                card, cards);
    }
    return true;
  });
  if (!decided) VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetRemoteGuid: not found");
  return result;
}

bool OhciGuidOwner(const uint32_t guid[2], int* nodeOut, int* cardOut) {
  if ((guid[0] | guid[1]) == 0) return false;
  bool found = false;
  forEachRecord(pGuidList, pGuidListSize, [&](const GuidRecord& record) {
    for (uint16_t t = 0; t < record.length / 8; ++t) {
      if (guidWord(record.guids + 8 * t) == guid[0] && guidWord(record.guids + 8 * t + 4) == guid[1]) {
        *nodeOut = record.node;
        *cardOut = t;
        found = true;
        return true;
      }
    }
    return false;
  });
  return found;
}

OhciHandle OhciSlotHandle(int card) {
  if (card < 0 || card >= OHCI_MAP_CARDS || ohciCards.slots[card].open == 0) return nullptr;
  return ohciCards.slots[card].handle;
}

// ---- The host's subsystem map ----

namespace OhciMedium {
OhciLinks pSends = {0, nullptr};
OhciLinks pRecvs = {0, nullptr};
}  // namespace OhciMedium
uint8_t* pOhciLocalMap = nullptr;
int ohciLocalMapHandle = -1;
char ohciLocalMapShmName[64] = "";
uint32_t ohciLocalMapSize = 0;

namespace {

constexpr uint64_t kPollMs = 20;

// The record count is the hand-over between the boss and the others: written last, with release.
uint8_t recordCount(const uint8_t* map) { return __atomic_load_n(&map[0], __ATOMIC_ACQUIRE); }

bool stopped() { return TestStopFlag() != 0; }

int openMapAsOther() {
  VornClock_SleepMs(kPollMs);
  uint64_t elapsed = 0;
  while (!stopped()) {
    void* map = VornShMemInit(ohciLocalMapShmName, ohciLocalMapSize, &ohciLocalMapHandle, 0);
    if (map != MAP_FAILED) {
      pOhciLocalMap = static_cast<uint8_t*>(map);
      return 0;
    }
    VornClock_SleepMs(kPollMs);
    elapsed += kPollMs;
    if (elapsed >= maxTime) break;
  }
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: Cannot open shared memory %s", ohciLocalMapShmName);
  return 12;
}

int createMapAsBoss() {
  void* map = VornShMemInit(ohciLocalMapShmName, ohciLocalMapSize, &ohciLocalMapHandle, 1);
  if (map == MAP_FAILED) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: Cannot create shared memory %s", ohciLocalMapShmName);
    return 12;
  }
  pOhciLocalMap = static_cast<uint8_t*>(map);
  const uint32_t own = GetBinIpAddrFromLogNode(VornLogicalNode);
  const VornLogicalNodeList nodes = GetAllLogicalNodesOfModel();
  const uint32_t room = (ohciLocalMapSize - 1) / sizeof(OhciSubsysRec);
  uint8_t count = 0;
  for (int i = 0; i < VORN_NODE_LIST_MAX && nodes.node[i] != 0 && count < room; ++i) {
    if (GetBinIpAddrFromLogNode(nodes.node[i]) != own) continue;
    OhciSubsysRec* record = OhciSubsysAt(pOhciLocalMap, count++);
    std::memset(record, 0, sizeof *record);
    record->node = static_cast<uint8_t>(nodes.node[i]);
  }
  __atomic_store_n(&pOhciLocalMap[0], count, __ATOMIC_RELEASE);
  return 0;
}

OhciConnEntry* connectionTo(OhciSubsysRec* record, int peer) {
  for (int k = 0; k < record->connCount; ++k) {
    if (record->conns[k].peer == peer) return &record->conns[k];
  }
  return nullptr;
}

// Writes this subsystem's connections; 22 beyond the record's 64.
int writeConnections(OhciSubsysRec* record) {
  record->connCount = 0;
  auto add = [record](int peer, uint8_t flag) {
    if (OhciConnEntry* existing = flag == 2 ? connectionTo(record, peer) : nullptr) {
      existing->flags |= flag;
      return true;
    }
    if (record->connCount >= OHCI_MAP_CONNECTIONS) return false;
    OhciConnEntry& entry = record->conns[record->connCount++];
    entry = {static_cast<uint8_t>(peer), flag, 0, 0, 0, 0};
    return true;
  };
  for (int i = 0; i < OhciMedium::pSends.count; ++i) {
    if (!add(OhciMedium::pSends.links[i].peer, 1)) return 22;
  }
  for (int i = 0; i < OhciMedium::pRecvs.count; ++i) {
    if (!add(OhciMedium::pRecvs.links[i].peer, 2)) return 22;
  }
  return 0;
}

}  // namespace

int PublishOhciLinks() {
  std::snprintf(ohciLocalMapShmName, sizeof ohciLocalMapShmName, "%s_%d", "OHCI_LOCAL_MAP",
                static_cast<int>(VornInstanceId & 0xFFFF));
  const std::string simulatedHost = VnPci_SimulatedHostName();
  if (!simulatedHost.empty()) {
    const size_t used = std::strlen(ohciLocalMapShmName);
    std::snprintf(ohciLocalMapShmName + used, sizeof ohciLocalMapShmName - used, "_%s", simulatedHost.c_str());
  }
  ohciLocalMapSize = 387u * static_cast<uint32_t>(VnGetNumSubSys()) + 1;
  const int opened = IsBossOfOhci(VornLogicalNode) != 0 ? createMapAsBoss() : openMapAsOther();
  if (opened != 0) return opened;
  uint64_t elapsed = 0;
  bool found = false;
  while (!stopped() && elapsed < maxTime) {
    const uint8_t count = recordCount(pOhciLocalMap);
    for (int r = 0; r < count && r < OHCI_MAP_RECORDS; ++r) {
      OhciSubsysRec* record = OhciSubsysAt(pOhciLocalMap, r);
      if (record->node != VornLogicalNode) continue;
      found = true;
      if (writeConnections(record) != 0) {
        VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: logical node %d has more than %d OHCI connections",
                   VornLogicalNode, OHCI_MAP_CONNECTIONS);
        return 22;
      }
      __atomic_or_fetch(&record->flags, 1, __ATOMIC_RELEASE);
      return 0;
    }
    VornClock_SleepMs(kPollMs);
    elapsed += kPollMs;
  }
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: invalid shared memory %s (NULL element=%d, max time=%d, stop flag=%d",
             ohciLocalMapShmName, found ? 0 : 1, elapsed >= maxTime ? 1 : 0, TestStopFlag());
  return 22;
}
