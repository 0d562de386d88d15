// IEEE 1394 medium: the set-up entry the link layer calls, the start-up that completes it after
// the first information exchange (probe, the bosses' map exchange and card assignment, each
// subsystem's own cards, the barrier), the link preparations, the per-step transfers and the
// close. The per-step paths allocate nothing: send descriptors come from the preparation, and
// received data is copied from the card's receive buffers straight into the link's blocks.
#include "links/commrt_ohci.h"

#include <x86intrin.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "links/commrt_handles.h"
#include "links/commrt_media.h"
#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_medium_maps.h"
#include "links/ohci/ohci_open.h"
#include "links/ohci/ohci_recv.h"
#include "links/ohci/ohci_send.h"
#include "rtcore/command_line.h"
#include "rtcore/control_process.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"

namespace {

constexpr uint64_t kPollMs = 20;
// Bits of a subsystem record's flags in the host's map. The boss waits until some record carries
// kPublished, and sets kReady in the records once its own cards are closed, which ends the wait in
// otherStartUp.
constexpr uint8_t kPublished = 1, kReady = 2;
// Bits of a connection entry's flags, one per direction. A direction without its bit opens no card
// and leaves the card numbers of the link records alone.
constexpr uint8_t kSendAssigned = 4, kReceiveAssigned = 8;

// The start-up information record of a boss: u16 payload length, u16 logical node, u16 kind,
// then the GUID halves of each card.
struct __attribute__((packed)) GuidRecordHeader {
  // Counts the bytes after this header only: a boss with two cards writes 16 here, and the whole
  // record has 22 bytes.
  uint16_t length;
  uint16_t node;
  uint16_t kind;
};
static_assert(sizeof(GuidRecordHeader) == 6);

// The payload of the barrier exchange.
struct __attribute__((packed)) BarrierRecord {
  uint16_t length;
  uint16_t node;
  uint16_t kind;
  uint32_t zero;
};
static_assert(sizeof(BarrierRecord) == 10);

bool stopped() { return TestStopFlag() != 0; }

void stamp(void* where) {
  const uint64_t now = __rdtsc();
  std::memcpy(where, &now, sizeof now);
}

// Compares the stored peer number, not the real node, so a second link to the same node finds its
// own record. Null when no link has that number.
OhciLinkRec* findRecord(const OhciLinks& links, int peer) {
  for (int i = 0; i < links.count; ++i) {
    if (links.links[i].peer == peer) return &links.links[i];
  }
  return nullptr;
}

int buildRecords(OhciLinks* out, const CommRtLinkTable* table) {
  if (table == nullptr) return 0;
  // An empty table still asks for one element, so that a null result can only mean that memory ran
  // out.
  auto* records = static_cast<OhciLinkRec*>(std::calloc(table->count > 0 ? table->count : 1, sizeof(OhciLinkRec)));
  if (records == nullptr) return 12;
  for (uint16_t i = 0; i < table->count; ++i) {
    CommRtLink* link = table->link[i];
    OhciLinkRec& record = records[i];
    record.peer = link->peer;
    record.link = link;
    // A copy taken at set-up: CommRtRecvOhci tests this one and not the field of the link.
    record.monitoring = link->monitoring;
    // Both stamps point into the link record itself, so the receive routine writes its times there
    // directly.
    record.waitStamp = reinterpret_cast<uint8_t*>(link) + offsetof(CommRtLink, waitStartStamp);
    record.dataStamp = reinterpret_cast<uint8_t*>(link) + offsetof(CommRtLink, dataInStamp);
  }
  *out = {table->count, records};
  return 0;
}

// Has to run before closeCards: a descriptor is given back through the handle of its card, and
// closeCards clears the slot that holds it.
void freeDescriptors() {
  for (int i = 0; i < OhciMedium::pSends.count; ++i) {
    OhciLinkRec& record = OhciMedium::pSends.links[i];
    if (record.descriptor != nullptr) OhciFreeAsyncSendDescr(OhciSlotHandle(record.localCard), record.descriptor);
    record.descriptor = nullptr;
  }
}

// After the cards' close, which took the requests off them: the counters the requests were given.
void freeRecords() {
  for (int i = 0; i < OhciMedium::pRecvs.count; ++i) OhciFreeRecvRequest(&OhciMedium::pRecvs.links[i].request);
  std::free(OhciMedium::pSends.links);
  std::free(OhciMedium::pRecvs.links);
  // With zero counts and null pointers a repeated call finds nothing left to free.
  OhciMedium::pSends = {0, nullptr};
  OhciMedium::pRecvs = {0, nullptr};
}

void closeCards() {
  for (int c = 0; c < OHCI_MAP_CARDS; ++c) {
    OhciCardSlot& slot = ohciCards.slots[c];
    if (slot.open == 0) continue;
    // The requests are members of the pRecvs records, so the card must let go of them before
    // freeRecords releases that memory.
    OhciRemoveAllRecvRequests(slot.handle);
    OhciClose(slot.handle);
    // A cleared slot is skipped by the next closeCards, and openAssignedCard opens the card anew
    // instead of taking it for open.
    slot = {};
  }
  ohciCards.map.count = 0;
}

// The boss removes the host's map; the others only let go of it.
void releaseLocalMap() {
  // OhciExtraInitFunc releases the map at its end, so the later call from CommRtCloseOhci normally
  // returns here.
  if (pOhciLocalMap == nullptr) return;
  VornCloseMemoryEx(ohciLocalMapShmName, pOhciLocalMap, ohciLocalMapSize, IsBossOfOhci(VornLogicalNode) != 0 ? 1 : 0);
  pOhciLocalMap = nullptr;
  ohciLocalMapHandle = -1;
}

OhciSubsysRec* ownRecord() {
  if (pOhciLocalMap == nullptr) return nullptr;
  // The first element of the map is the number of records. The acquire load keeps the reads of the
  // records behind it, and the loop also ends at OHCI_MAP_RECORDS, whatever the count says.
  const int count = __atomic_load_n(&pOhciLocalMap[0], __ATOMIC_ACQUIRE);
  for (int r = 0; r < count && r < OHCI_MAP_RECORDS; ++r) {
    OhciSubsysRec* record = OhciSubsysAt(pOhciLocalMap, r);
    if (record->node == VornLogicalNode) return record;
  }
  return nullptr;
}

uint8_t flagsOf(const OhciSubsysRec* record) { return __atomic_load_n(&record->flags, __ATOMIC_ACQUIRE); }

// True as soon as one record of the host is published, not when all of them are.
bool anyPublished() {
  const int count = __atomic_load_n(&pOhciLocalMap[0], __ATOMIC_ACQUIRE);
  for (int r = 0; r < count && r < OHCI_MAP_RECORDS; ++r) {
    if ((flagsOf(OhciSubsysAt(pOhciLocalMap, r)) & kPublished) != 0) return true;
  }
  return false;
}

// Polls every 20 ms, counting 20 ms a poll, up to five times maxTime or the stop flag.
template <typename Ready>
bool waitFor(Ready ready) {
  const uint64_t limit = 5 * maxTime;
  // The condition is tested before the limit, so it gets one test even with maxTime 0. With
  // maxTime 1000 the limit is 5000, which makes 250 sleeps and 251 tests. Only the nominal 20 ms
  // are added up, so the real wait can be longer.
  for (uint64_t waited = 0;; waited += kPollMs) {
    if (ready()) return true;
    if (stopped() || waited >= limit) return false;
    VornClock_SleepMs(kPollMs);
  }
}

int waitingInVain(const char* text) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", text);
  ERROR_STATUS(32, "CommRtInitOhci");
  return 11;
}

int noMap() {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: couldn't find OHCI map");
  ERROR_STATUS(32, "CommRtInitOhci");
  return 22;
}

// The master boss collects, assigns and distributes; the others answer it.
int exchangeMaps() {
  if (VornMaster == 0) return ExchangeLocalMap();
  // The first failure skips the remaining steps, but its result is kept and the boss maps are
  // freed on both paths.
  int result = InitBossInfo();
  if (result == 0) result = GetAllLocalMaps();
  if (result == 0) result = AssignOhciCards();
  if (result == 0) result = SendAllLocalMaps();
  OhciFreeBossMaps();
  return result;
}

// The boss's part: the probe, the exchange, its cards handed back, the host's records ready.
int bossStartUp(OhciSubsysRec** recordOut) {
  // Uses the GUID list that OhciExtraInitFunc has just stored, and the cards that CommRtInitOhci
  // opened on the boss.
  if (int result = ProbeOhciCards(pGuidList, pGuidListSize); result != 0) return result;
  if (pOhciLocalMap == nullptr) return noMap();
  if (!waitFor(anyPublished)) return waitingInVain("Waiting in vain for local subsystems's OHCI connection information");
  if (int result = exchangeMaps(); result != 0) return result;
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CommRtInitOhci: going to close OHCI cards");
  // The boss has held the host's cards since CommRtInitOhci. They are closed before kReady is set,
  // because a subsystem that sees kReady goes on to open the cards assigned to it.
  closeCards();
  const int count = __atomic_load_n(&pOhciLocalMap[0], __ATOMIC_ACQUIRE);
  for (int r = 0; r < count && r < OHCI_MAP_RECORDS; ++r) {
    // The release pairs with the acquire in flagsOf: whoever sees kReady also sees what the boss
    // wrote to the map before. Setting the bit with an atomic or leaves the other flags as they
    // are.
    __atomic_or_fetch(&OhciSubsysAt(pOhciLocalMap, r)->flags, kReady, __ATOMIC_RELEASE);
  }
  *recordOut = ownRecord();
  return *recordOut != nullptr ? 0 : noMap();
}

int otherStartUp(OhciSubsysRec** recordOut) {
  OhciSubsysRec* record = ownRecord();
  if (record == nullptr) return noMap();
  const bool ready = maxTime == 0 ? (flagsOf(record) & kReady) != 0
                                  : waitFor([record] { return (flagsOf(record) & kReady) != 0; });
  // A raised stop flag fails the start-up even if the boss became ready in time.
  if (!ready || stopped()) return waitingInVain("Waiting in vain for local subsystem's OHCI connection information");
  *recordOut = record;
  return 0;
}

// Every link of the table to that peer goes over this pair of cards.
void assignLinks(const OhciLinks& links, int peer, uint8_t localCard, uint8_t peerCard) {
  for (int i = 0; i < links.count; ++i) {
    if (links.links[i].peer != peer) continue;
    links.links[i].localCard = localCard;
    links.links[i].peerCard = peerCard;
  }
}

void applyAssignment(const OhciSubsysRec* record) {
  // The count is read from shared memory, so the loop is bounded by the size of the entry array as
  // well.
  for (int k = 0; k < record->connCount && k < OHCI_MAP_CONNECTIONS; ++k) {
    const OhciConnEntry& c = record->conns[k];
    // The directions are assigned separately, so a subsystem may send to a peer from card 0 and
    // receive from it on card 1. The peer's card number is needed later, when the preparation
    // looks up the GUID.
    if ((c.flags & kSendAssigned) != 0) assignLinks(OhciMedium::pSends, c.peer, c.localSendCard, c.remSendCard);
    if ((c.flags & kReceiveAssigned) != 0) assignLinks(OhciMedium::pRecvs, c.peer, c.localRecvCard, c.remRecvCard);
  }
}

int openAssignedCard(int card) {
  // Several connections can share a card; the first one opens it and the others find it open. The
  // range test comes first so that the slot table is not read past its end.
  if (card < OHCI_MAP_CARDS && ohciCards.slots[card].open != 0) return 0;
  if (OpenOneOhciCard(card) != 0) {
    // Cards are numbered from 0, so a failure on card 2 is reported as a need for 3 cards.
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Not enough OHCI cards found on this physical node (need %d)", card + 1);
    ERROR_STATUS(32, "CommRtInitOhci");
    return 22;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CommRtInitOhci: OpenOneOhciCard done for card # %d", card);
  return 0;
}

int openAssignedCards(const OhciSubsysRec* record) {
  for (int k = 0; k < record->connCount && k < OHCI_MAP_CONNECTIONS; ++k) {
    const OhciConnEntry& c = record->conns[k];
    if ((c.flags & kSendAssigned) != 0) {
      if (int result = openAssignedCard(c.localSendCard); result != 0) return result;
    }
    if ((c.flags & kReceiveAssigned) != 0) {
      if (int result = openAssignedCard(c.localRecvCard); result != 0) return result;
    }
  }
  return 0;
}

int barrier(int* done) {
  // The length 4 covers only the zero word behind the six header bytes.
  const BarrierRecord record = {4, static_cast<uint16_t>(VornLogicalNode), 0, 0};
  uint8_t* reply = nullptr;
  const int result = SendCommrtExtraInfo(COMMRT_INFO_GATHER, &record, &reply);
  // The reply is dropped unread: only the meeting of the subsystems in this exchange matters here.
  std::free(reply);
  if (result != 0) return result;
  *done = 1;
  return 0;
}

// Every receive block must fit into one packet of the smallest transfer size of the open cards.
int checkTransferSize() {
  // Stays at this value when no open card reports a size, and then every link passes the check.
  uint32_t limit = UINT32_MAX;
  for (int c = 0; c < OHCI_MAP_CARDS; ++c) {
    OhciHandle handle = OhciSlotHandle(c);
    if (handle == nullptr) continue;
    const uint32_t bytes = OhciGetMaxRecBytes(handle);
    // A reported size of 0 is taken as unknown and does not lower the limit.
    if (bytes != 0 && bytes < limit) limit = bytes;
  }
  for (int i = 0; i < OhciMedium::pRecvs.count; ++i) {
    const OhciLinkRec& record = OhciMedium::pRecvs.links[i];
    const CommRtBlkList* blocks = CommRtLink_Blocks(record.link);
    const uint32_t total = blocks != nullptr ? blocks->total : 0;
    // The total of all blocks of the link counts, since they travel as one packet. With cards of
    // 4096 and 2048 bytes the limit is 2048: a total of 2048 passes, 2049 fails the start-up with
    // 5.
    if (total <= limit) continue;
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "CommRtInitOhci: data size (%d) from logical node %d is bigger than OHCI card's max transfer size (%u)",
               static_cast<int>(total), record.peer, limit);
    ERROR_STATUS(2, "CommRtInitOhci");
    return 5;
  }
  return 0;
}

// Runs the part that depends on the role first, because both roles must come out of it with an own
// record that holds the final card assignment. The links take over that assignment, the cards are
// opened from it, and only then does the subsystem enter the barrier. The first failure ends the
// sequence; what was opened by then is left for CommRtCloseOhci or the next CommRtInitOhci.
int completeStartUp(int* done) {
  OhciSubsysRec* record = nullptr;
  const int role = IsBossOfOhci(VornLogicalNode) != 0 ? bossStartUp(&record) : otherStartUp(&record);
  if (role != 0) return role;
  applyAssignment(record);
  if (int result = openAssignedCards(record); result != 0) return result;
  if (int result = barrier(done); result != 0) return result;
  VornClock_SleepMs(200);
  // The boss's earlier probe used cards that have been closed since. This one works on the cards
  // opened above, and for the other subsystems it is the first.
  if (int result = ProbeOhciCards(pGuidList, pGuidListSize); result != 0) return result;
  if (int result = checkTransferSize(); result != 0) return result;
  // Set last, so that after a failed start-up CommRtInitOhci does not take its early return.
  OhciInitDone = 1;
  return 0;
}

void printList(const uint8_t* list, uint32_t length) {
  if (global_print_level > VORN_LEVEL_DEBUG_ALL || list == nullptr || length < 2) return;
  uint16_t count;
  std::memcpy(&count, list, 2);
  uint32_t at = 2;
  // The position never passes the length: it starts at 2 in a list of at least 2 bytes, and each
  // advance is compared with the rest beforehand. The unsigned subtraction therefore cannot wrap,
  // and a list cut short ends the loop.
  for (uint16_t r = 0; r < count && length - at >= sizeof(GuidRecordHeader); ++r) {
    GuidRecordHeader header;
    std::memcpy(&header, list + at, sizeof header);
    at += sizeof header;
    if (length - at < header.length) break;
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "OhciExtraInitFunc,  logicalNode %d", header.node);
    for (int c = 0; c < header.length / 8; ++c) {
      uint32_t guid[2];
      std::memcpy(guid, list + at + 8 * c, 8);
      // Zero halves mark a card that the boss could not report as open, so there is nothing to
      // print.
      if ((guid[0] | guid[1]) != 0) {
        VORN_INFO(VORN_LEVEL_DEBUG_ALL, "OhciExtraInitFunc: card %d,  GUID 0x%08x%08x", c, guid[0], guid[1]);
      }
    }
    at += header.length;
  }
}

}  // namespace

int CommRtInitOhci(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, void** information,
                   CommRtExtraInitFn* extraFunction) {
  // After a completed start-up the call changes nothing and leaves both output pointers as the
  // caller set them.
  if (OhciInitDone != 0) return 0;
  // An earlier attempt may have ended half-way, before OhciInitDone was set. Its remains are
  // cleared in the same order as in CommRtCloseOhci, before new records take their place.
  freeDescriptors();
  closeCards();
  freeRecords();
  ohciCards = {};
  OhciFreeBossMaps();
  OhciMedium_ReadTimeLimit();
  const bool boss = IsBossOfOhci(VornLogicalNode) != 0;
  if (boss) VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CommRtInitOhci: BossOfOhci");
  if (buildRecords(&OhciMedium::pSends, sendTable) != 0 || buildRecords(&OhciMedium::pRecvs, recvTable) != 0) {
    ERROR_STATUS(23, "CommRtInitOhci");
    return 12;
  }
  if (int result = PublishOhciLinks(); result != 0) {
    ERROR_STATUS(32, "CommRtInitOhci");
    return result;
  }
  *extraFunction = OhciExtraInitFunc;
  // Only the boss opens cards at this stage. Another subsystem has no GUIDs to publish and opens
  // its cards in openAssignedCards, once it knows which ones it got.
  if (!boss) {
    *information = nullptr;
    return 0;
  }
  if (int result = OpenAllOhciCards(); result != 0) return result;
  const int cards = ohciCards.map.count;
  const size_t size = sizeof(GuidRecordHeader) + 8u * static_cast<size_t>(cards);
  auto* record = static_cast<uint8_t*>(std::calloc(1, size));
  if (record == nullptr) {
    ERROR_STATUS(23, "CommRtInitOhci");
    return 12;
  }
  const GuidRecordHeader header = {static_cast<uint16_t>(8 * cards), static_cast<uint16_t>(VornLogicalNode), 0};
  std::memcpy(record, &header, sizeof header);
  for (int c = 0; c < cards; ++c) {
    // A card that is not open keeps the eight zero bytes from calloc, so the position of a GUID in
    // the record still equals its card number.
    if (ohciCards.slots[c].open == 0) continue;
    const OhciDevice* card = OhciGetDeviceStruct(ohciCards.slots[c].handle);
    if (card == nullptr) {
      ohciInternalError = 1;
      VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: internal error, invalid OHCI handle for card # %d", c);
      std::free(record);
      return 22;
    }
    // High half first, the order in which printList and the receive preparation read a GUID.
    const uint32_t guid[2] = {card->guidHi, card->guidLo};
    std::memcpy(record + sizeof header + 8 * c, guid, 8);
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CommRtInitOhci: returning GUID 0x%08x%08x for card # %d", guid[0], guid[1], c);
  }
  *information = record;
  return 0;
}

// Continues the set-up once the answers of all subsystems are there. It stores the list where the
// probes look for it, runs the start-up for this subsystem's role and lets go of the host's map on
// success and failure alike. Done becomes 1 only after the barrier, which takes the place of the
// layer's second exchange.
int OhciExtraInitFunc(const uint8_t* list, uint32_t listLength, int* done) {
  *done = 0;
  printList(list, listLength);
  std::free(pGuidList);
  // The list is copied because both probes read it through the global pointer, which stays valid
  // until the medium is closed. At least one byte is requested, so an empty list is not mistaken
  // for a lack of memory.
  pGuidList = static_cast<uint8_t*>(std::malloc(listLength > 0 ? listLength : 1));
  pGuidListSize = 0;
  if (pGuidList == nullptr) {
    ERROR_STATUS(23, "CommRtInitOhci");
    return 12;
  }
  if (listLength > 0) std::memcpy(pGuidList, list, listLength);
  pGuidListSize = listLength;
  const int result = completeStartUp(done);
  // Whatever the outcome the host's map has served (every subsystem passed the barrier or fails).
  releaseLocalMap();
  return result;
}

int CommRtRecvPrepOhci(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  OhciLinkRec* record = findRecord(OhciMedium::pRecvs, peer);
  if (record == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvPrepOhci : cannot find logical node %d.", peer);
    ERROR_STATUS(14, "CommRtRecvPrepOhci");
    return 22;
  }
  *firstArgOut = record;
  *routineOut = CommRtRecvOhci;
  // An unknown card leaves the GUID 0:0: the request then takes the writes of any card.
  uint32_t guid[2] = {0, 0};
  // The record was found by the stored peer number, but GUIDs belong to real nodes, so the number
  // of a second link is translated first.
  GetRemoteGuid(CommRtRealPeer(peer), record->peerCard, guid);
  record->request.guidHi = guid[0];
  record->request.guidLo = guid[1];
  // The request is part of the record, so from here on the pRecvs array must stay in place until
  // closeCards has taken the requests off the card.
  return OhciAddRecvRequest(OhciSlotHandle(record->localCard), &record->request);
}

int CommRtSendPrepOhci(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut) {
  OhciLinkRec* record = findRecord(OhciMedium::pSends, peer);
  if (record == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtSendPrepOhci : cannot find logical node %d.", peer);
    ERROR_STATUS(14, "CommRtSendPrepOhci");
    return 22;
  }
  *firstArgOut = record;
  *routineOut = CommRtSendOhci;
  // A null target means broadcast; CommRtSendOhci hands it on unchanged.
  record->target = nullptr;
  OhciHandle handle = OhciSlotHandle(record->localCard);
  const OhciDevice* card = handle != nullptr ? OhciGetDeviceStruct(handle) : nullptr;
  const char* noBroadcast = std::getenv("OHCI_NO_BROADCAST");
  // Broadcasting is on unless the variable reads "on" in upper or lower case; unset or with
  // another value it changes nothing.
  const bool broadcast = noBroadcast == nullptr || strcasecmp(noBroadcast, "on") != 0;
  // Only a selfIdCount of exactly 2 allows the broadcast. Otherwise the peer's card has to be
  // found by its GUID, and a link whose card is not found fails the preparation.
  if (card != nullptr && card->selfIdCount == 2 && broadcast) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "CommRtSendPrepOhci: (card %d) using broadcast to send to logical node %d",
              record->localCard, peer);
    return 0;
  }
  uint32_t guid[2] = {0, 0};
  const int realPeer = CommRtRealPeer(peer);
  GetRemoteGuid(realPeer, record->peerCard, guid);
  OhciRemoteCard* target = nullptr;
  if (card != nullptr && OhciFindRemoteCardByGuid(handle, guid, &target) == 0) {
    record->target = target;
    return 0;
  }
  const char* address = GetIpAddrFromLogNode(realPeer);
  VORN_ERROR(VORN_LEVEL_ALWAYS,
             "CommRtSendPrepOhci: Ohci connection error, couldn't find card # %d on remote node with IP %s (GUID "
             "0x%08x%08x) connected to local card # %d",
             record->peerCard, address != nullptr ? address : "?", guid[0], guid[1], record->localCard);
  ERROR_STATUS(14, "CommRtSendPrepOhci");
  return 22;
}

int CommRtBufPrepOhci(void* first, CommRtBlkList* blocks, int direction, void** secondArgOut, void**) {
  auto* record = static_cast<OhciLinkRec*>(first);
  // Needed in both directions: the send gathers from this list and the receive scatters into it.
  record->blocks = blocks;
  // A receive link needs no descriptor, and CommRtRecvOhci ignores its second argument, so the
  // output is left untouched.
  if (direction == 0) return 0;
  const int result =
      OhciAllocAsyncSendDescr(OhciSlotHandle(record->localCard), blocks != nullptr ? blocks->total : 0, &record->descriptor);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtBufPrepOhci: error %d from OhciAllocAsyncSendDescr", result);
    return result;
  }
  *secondArgOut = record->descriptor;
  return 0;
}

// Spreads a packet, which may lie in two pieces, over the blocks. The pieces together must hold at
// least the sum of the block lengths, which CommRtRecvOhci checks beforehand. With pieces of 12
// and 8 bytes and blocks of 8 and 12, the first block takes 8 bytes and leaves 4; the second takes
// those 4 and then 8 from the second piece.
void OhciCopyPacketToBlocks(const CommRtBlkList* blocks, const uint8_t* piece1, int32_t len1, const uint8_t* piece2) {
  const uint8_t* from = piece1;
  uint32_t left = len1 > 0 ? static_cast<uint32_t>(len1) : 0;
  bool wrapped = piece2 == nullptr;  // nothing to switch to
  for (uint16_t i = 0; i < blocks->count; ++i) {
    auto* to = static_cast<uint8_t*>(blocks->block[i].address);
    const uint32_t length = blocks->block[i].length;
    // A block that ends exactly with the first piece goes to the lower branch: it takes nothing
    // from the second piece, but moves the source to its start for the next block.
    if (wrapped || length < left) {
      std::memcpy(to, from, length);
      from += length;
      left -= wrapped ? 0 : length;
      continue;
    }
    // The block in which the first piece ends: its rest, then the start of the second piece.
    std::memcpy(to, from, left);
    std::memcpy(to + left, piece2, length - left);
    from = piece2 + (length - left);
    wrapped = true;
  }
}

int CommRtRecvOhci(void* first, void*, void*) {
  auto* record = static_cast<OhciLinkRec*>(first);
  // Once set, this flag fails each further transfer of the medium at once, until the medium is
  // closed.
  if (ohciInternalError != 0) return 22;
  // This stamp and the one after the wait enclose the time spent waiting for the peer's data.
  if (record->monitoring == 1) stamp(record->waitStamp);
  OhciHandle handle = OhciSlotHandle(record->localCard);
  if (handle == nullptr) {
    ohciInternalError = 1;
    return 22;
  }
  OhciRecvRequest& request = record->request;
  // With interrupts on the wait is bounded too, and a stop ends it; polled, the driver's search
  // limit ends it.
  const int limit = maxTime > 15000 ? 10 * OHCI_RECV_LIMIT_MS : OHCI_RECV_LIMIT_MS;
  const int waited = VornIntDisabled_Get() != 0 ? OhciWaitRecvReqAvail(handle, &request, nullptr, 5000)
                                          : OhciWaitRecvReqAvail(handle, &request, TestStopFlag, limit);
  if (waited == 11) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvOhci: Time out waiting for data from other(s) target(s)");
    return 22;
  }
  if (waited != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvOhci: Error from OhciWaitRecvReqAvail (%d)", waited);
    return 22;
  }
  if (record->monitoring == 1) stamp(record->dataStamp);
  const int slot = request.readSlot;
  if (request.full[slot] != 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvOhci: current buffer does not contain data");
    return 22;
  }
  // Packets are counted in whole 4-byte words: a link of 10 bytes expects 12. The copy follows the
  // block lengths, so the 2 filler bytes are never stored.
  const uint32_t expected = (record->blocks->total + 3u) & ~3u;
  const int32_t len2 = request.piece2[slot] != nullptr ? request.len2[slot] : 0;
  // Added in 64 bits, so that two large 32-bit lengths cannot overflow into a matching value.
  const int64_t length = static_cast<int64_t>(request.len1[slot]) + len2;
  if (length != expected) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtRecvOhci: packet of %lld bytes from logical node %d, expected %u",
               static_cast<long long>(length), record->peer, expected);
    // The rejected packet is marked done as well, so that it does not keep its receive buffer
    // occupied.
    OhciSetRecvReqDone(handle, &request);
    return 22;
  }
  OhciCopyPacketToBlocks(record->blocks, request.piece1[slot], request.len1[slot], len2 > 0 ? request.piece2[slot] : nullptr);
  // Comes after the copy, because the pieces lie in the card's receive buffer, which may be filled
  // again once the request is marked done.
  OhciSetRecvReqDone(handle, &request);
  return 0;
}

int CommRtSendOhci(void* first, void* descriptor, void*) {
  auto* record = static_cast<OhciLinkRec*>(first);
  if (ohciInternalError != 0) return 22;
  OhciHandle handle = OhciSlotHandle(record->localCard);
  if (handle == nullptr || OhciGetDeviceStruct(handle) == nullptr) {
    ohciInternalError = 1;
    return 22;
  }
  auto* send = static_cast<OhciSendDescr*>(descriptor);
  // The link has one descriptor with one data buffer, used again every step. Gathering before the
  // last send has finished would change data that is still going out.
  if (OhciWaitLastSendDone(handle, send) != 0) return 5;
  CommRtBlkList_Gather(record->blocks, send->data);
  // Only starts the send; its completion is awaited by the next call for this link, so the blocks
  // themselves may change as soon as this returns.
  return OhciStartAsyncSend(handle, send, record->target) != 0 ? 5 : 0;
}

void CommRtCloseOhci() {
  // Also after a start-up that failed half-way: nothing of the medium stays behind.
  freeDescriptors();
  // Comes between the two neighbours on purpose: the descriptors needed the open cards, and the
  // records may only go once the cards have dropped the requests.
  closeCards();
  freeRecords();
  std::free(pGuidList);
  pGuidList = nullptr;
  pGuidListSize = 0;
  releaseLocalMap();
  OhciFreeBossMaps();
  // Lets a later CommRtInitOhci run the whole set-up again instead of returning early.
  OhciInitDone = 0;
  ohciInternalError = 0;
}
