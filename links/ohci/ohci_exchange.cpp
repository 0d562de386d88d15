// The exchange of the hosts' local maps over the IEEE 1394 buses, between the bosses: the
// master boss asks every other boss for its map until all have come, and after the card
// assignment sends each its completed map and a notice that all maps are done. Every packet
// is a block write to the receiving card's GUID; every wait is bounded.
#include <cstdlib>
#include <cstring>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_medium_maps.h"
#include "links/ohci/ohci_recv.h"
#include "links/ohci/ohci_send.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/node_map.h"
#include "platform/base/vorn_clock.h"
#include "rtcore/print.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"

namespace {

// Bounds the collection: 75 passes with 750 ms of sleep each make 56.25 seconds, plus the time
// spent in searches.
constexpr int kMaxPasses = 75;
constexpr uint64_t kPassSleepMs = 750;
constexpr int32_t kPassSearchMs = 2000;
constexpr uint64_t kBetweenMapsMs = 100;
// DecompressLocalMap reads these bytes straight into an OhciCardRec, so the two one-byte fields
// have to stay first in that struct and in this order.
constexpr uint32_t kCardHeader = 2;  // assignedTo, remoteCount
constexpr uint32_t kEntrySize = sizeof(OhciRemoteCardEntry);

bool stopped() { return TestStopFlag() != 0; }

OhciHandle bossCard(int boss) { return OhciSlotHandle(bossMap[boss].localCard); }

// Equal indexes mean that no event is waiting. The acquire load makes visible what the writer
// stored before a matching release of the new index.
bool ringEmpty(const OhciDevice* card) {
  return card->eventReadIdx == __atomic_load_n(&card->isrInfo->writeIndex, __ATOMIC_ACQUIRE);
}

int search(OhciHandle card, int32_t limitMs) {
  OhciSearchArg arg{card, limitMs};
  return OhciSearchPacket(&arg);
}

// A zeroed request has null counters and counts as holding nothing.
bool holdsPacket(const OhciRecvRequest& request) {
  return request.counters != nullptr && request.counters->count > 0;
}

// Takes the request's packet (its count down by one): the read slot's pieces.
struct Packet {
  // The pieces are borrowed pointers, not copies, so their reader has to finish before
  // OhciSetRecvReqDone gives the slot back.
  const uint8_t* piece1;
  int32_t len1;
  const uint8_t* piece2;
  int32_t len2;
  bool full;
};
// Call this only when holdsPacket is true, because counters is used without a test.
Packet takePacket(OhciRecvRequest& request) {
  --request.counters->count;
  const int slot = request.readSlot;
  return {request.piece1[slot], request.len1[slot], request.piece2[slot], request.len2[slot], request.full[slot] != 0};
}

// The fields of a packet that may have wrapped at the end of the receive buffer: read in order
// from the first piece, then from the second, never beyond either.
class SplitReader {
 public:
  // A null piece or a length of zero or less counts as empty, so read never touches that piece.
  SplitReader(const uint8_t* piece1, int32_t len1, const uint8_t* piece2, int32_t len2)
      : mPiece1(piece1), mLen1(len1 > 0 && piece1 != nullptr ? static_cast<uint32_t>(len1) : 0), mPiece2(piece2),
        mLen2(len2 > 0 && piece2 != nullptr ? static_cast<uint32_t>(len2) : 0) {}

  // Copies length bytes that may straddle both pieces, or returns false, copies nothing and keeps
  // its position. With pieces of 10 and 6 bytes and 8 already read, a read of 5 takes 2 bytes from
  // the first piece and 3 from the second and leaves mAt at 13.
  bool read(void* out, uint32_t length) {
    // mAt never exceeds the total, so the subtraction cannot go below zero, while adding a huge
    // length to mAt could wrap around.
    if (length > mLen1 + mLen2 - mAt) {
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "CopySplitBlock: internal error, total length (%d) bigger than sum of source lengths (%d, %d)",
                static_cast<int>(mAt + length), static_cast<int>(mLen1), static_cast<int>(mLen2));
      return false;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    const uint32_t first = mAt < mLen1 ? (length < mLen1 - mAt ? length : mLen1 - mAt) : 0;
    if (first > 0) std::memcpy(bytes, mPiece1 + mAt, first);
    // Once the first piece is used up, first is 0 and mAt - mLen1 is the offset into the second
    // piece.
    if (length > first) std::memcpy(bytes + first, mPiece2 + (mAt + first - mLen1), length - first);
    mAt += length;
    return true;
  }
  uint32_t total() const { return mLen1 + mLen2; }

 private:
  const uint8_t* mPiece1;
  uint32_t mLen1;
  const uint8_t* mPiece2;
  uint32_t mLen2;
  uint32_t mAt = 0;
};

// True means refuse. Every count that came over the bus has to pass here before it steers a loop
// or sizes a copy into the map structs.
bool invalidCount(const char* what, int count, int limit) {
  if (count <= limit) return false;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "DecompressLocalMap: the map announces %d %s, at most %d fit", count, what, limit);
  return true;
}

// Only the leading bytes are compared, so a longer packet that starts with the request counts as
// one too. The check uses a reader of its own, which leaves the packet whole for
// DecompressLocalMap.
bool isMapRequest(const Packet& packet) {
  uint8_t head[sizeof OHCI_MAP_REQUEST];
  SplitReader reader(packet.piece1, packet.len1, packet.piece2, packet.len2);
  if (reader.total() < sizeof head) return false;
  reader.read(head, sizeof head);
  return std::memcmp(head, OHCI_MAP_REQUEST, sizeof head) == 0;
}

// The host address and card number of the collected list's record that holds guid.
struct Owner {
  uint32_t address = 0;
  int card = -1;
  // Serves the log lines only. When OhciGuidOwner does not find the GUID, the address stays 0 and
  // the card is -1, whatever the lookup wrote to it.
  explicit Owner(const uint32_t guid[2]) {
    int node = 0;
    if (OhciGuidOwner(guid, &node, &card)) {
      address = GetBinIpAddrFromLogNode(node);
    } else {
      card = -1;
    }
  }
};

// The steps both block sends share: the target on the card's bus, the previous send done,
// the data in place (fill), the log line (say), the write started.
template <typename Fill, typename Say>
int sendBlock(const char* who, int card, const uint32_t guid[2], OhciSendDescr* descriptor, Fill fill, Say say) {
  // The order of steps matters: collectMaps and handlePacket use one descriptor for repeated
  // sends, so fill may rewrite its buffer only after OhciWaitLastSendDone has seen the previous
  // packet out. The caller allocates the descriptor large enough for what fill writes.
  OhciHandle handle = OhciSlotHandle(card);
  OhciDevice* device = handle != nullptr ? OhciGetDeviceStruct(handle) : nullptr;
  if (device == nullptr) {
    ohciInternalError = 1;
    return 22;
  }
  OhciRemoteCard* target = nullptr;
  // The target is looked up again for each send because node numbers can change with a bus reset,
  // while the GUID stays the same.
  if (OhciFindRemoteCardByGuid(device, guid, &target) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: Ohci connection error, node with GUID 0x%08x%08x unknown", who, guid[0], guid[1]);
    ERROR_STATUS(14, who);
    ohciInternalError = 1;
    return 5;
  }
  if (int result = OhciWaitLastSendDone(device, descriptor); result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: (card # %d) error waiting for previous send", who, card);
    return result;
  }
  fill(descriptor->data);
  say(Owner(guid), target->nodeNumber);
  if (int result = OhciStartAsyncSend(device, descriptor, target); result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: error sending packet", who);
    return result;
  }
  return 0;
}

// Removes the entries' requests from their cards and gives back what their posting took.
void releaseBossRequests() {
  // Entry 0 is this host and has no request. Each request leaves its card before its own resources
  // are freed. distributeMaps reads the GUID from the same request after this has run, so guidHi
  // and guidLo have to survive the release.
  for (int b = 1; b < nbBosses; ++b) {
    if (OhciHandle card = bossCard(b)) OhciRemoveAllRecvRequests(card);
    OhciFreeRecvRequest(&bossMap[b].request);
  }
}

// Logs and sets the error status for a failed collection in one place, so callers can return its
// result directly.
int failCollection(int result = 22) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Couldn't get all local maps from OHCI hosts");
  ERROR_STATUS(32, "GetAllLocalMaps");
  return result;
}

void printMaps() {
  // Leaves before the nested walk and its address lookups when the print level is above debug.
  if (global_print_level > VORN_LEVEL_DEBUG_RUN) return;
  for (int b = 0; b < nbBosses; ++b) {
    const OhciBossEntry& entry = bossMap[b];
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetAllLocalMaps: cards on IP %s:", OhciDotted(entry.ipAddress).text);
    for (int c = 0; c < entry.cards.count; ++c) {
      const OhciCardRec& card = entry.cards.cards[c];
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Card # %d,  assigned to %d, has %d remote cards", c, card.assignedTo,
                card.remoteCount);
      for (int e = 0; e < card.remoteCount; ++e) {
        const OhciRemoteCardEntry& remote = card.entries[e];
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "  Remote card # %d on IP %s has GUID 0x%08x%08x", remote.cardNumber,
                  OhciDotted(remote.ipAddress).text, remote.guidHi, remote.guidLo);
      }
    }
    uint8_t* map = entry.subsysMap;
    const int records = OhciSubsysCount(map);
    // The heading takes its address from the node of the first record; a map without records falls
    // back to the boss entry's address.
    const uint32_t address = records > 0 ? GetBinIpAddrFromLogNode(OhciSubsysAt(map, 0)->node) : entry.ipAddress;
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetAllLocalMaps: subsystems on IP %s:", OhciDotted(address).text);
    for (int r = 0; r < records; ++r) {
      const OhciSubsysRec* record = OhciSubsysAt(map, r);
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Logical node %d,  has %d connections", record->node, record->connCount);
      for (int k = 0; k < record->connCount; ++k) {
        const OhciConnEntry& c = record->conns[k];
        // Flag values 1 and 2 mark the two directions, and the joining word appears only when both
        // are set, that is for a low part of 3.
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "  Connected to logical node %d (%s%s%s)", c.peer,
                  (c.flags & 1) != 0 ? "sending to it" : "", (c.flags & 3) == 3 ? " and " : "",
                  (c.flags & 2) != 0 ? "receiving from it" : "");
        VORN_INFO(VORN_LEVEL_DEBUG_RUN,
                  "    localSendCardNumber %d, localRecvCardNumber %d, remSendCardNumber %d, remRecvCardNumber %d",
                  c.localSendCard, c.localRecvCard, c.remSendCard, c.remRecvCard);
      }
    }
  }
}

// One pass's search for a boss's map; 0 (a map may have come), 5 or 22.
int receiveMap(int b) {
  // Tries one boss for one pass. Result 0 does not promise a map: collectMaps looks at subsysMap
  // to learn whether one came, and asks again in the next pass if not.
  OhciBossEntry& entry = bossMap[b];
  OhciHandle handle = bossCard(b);
  OhciDevice* card = handle != nullptr ? OhciGetDeviceStruct(handle) : nullptr;
  if (card == nullptr) return failCollection();
  if (!holdsPacket(entry.request)) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetAllLocalMaps: search paquet in progress, card # %d", entry.localCard);
    // Goes on while events wait in the card's ring, since an event handled first may concern
    // another boss behind the same card. An empty ring ends the attempt for this pass.
    do {
      if (search(card, kPassSearchMs) != 0 || stopped()) {
        ohciInternalError = 1;
        return 5;
      }
    } while (!holdsPacket(entry.request) && !ringEmpty(card));
    if (!holdsPacket(entry.request)) return 0;
  }
  const Packet packet = takePacket(entry.request);
  if (!packet.full) VORN_ERROR(VORN_LEVEL_ALWAYS, "GetAllLocalMaps: current buffer does not contain data");
  OhciCardMap* cards = nullptr;
  uint32_t cardSize = 0;
  uint8_t* map = nullptr;
  uint32_t mapSize = 0;
  const int result =
      DecompressLocalMap(&cards, &cardSize, &map, &mapSize, packet.piece1, packet.len1, packet.piece2, packet.len2);
  // The slot is given back only after decompression has copied the pieces, and also when
  // decompression failed.
  OhciSetRecvReqDone(card, &entry.request);
  if (result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Internal error getting local maps");
    ERROR_STATUS(32, "GetAllLocalMaps");
    return result;
  }
  // cardSize covers only the announced cards; the rest of entry.cards keeps the zeros that
  // InitBossInfo put there.
  std::memcpy(&entry.cards, cards, cardSize);
  std::free(cards);
  // The entry takes over the map, and OhciFreeBossMaps frees it later. A non-null subsysMap also
  // marks this boss as finished for collectMaps.
  entry.subsysMap = map;
  entry.subsysMapSize = mapSize;
  const uint32_t guid[2] = {entry.request.guidHi, entry.request.guidLo};
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "GetAllLocalMaps: (card # %d ) got map from remote IP %s GUID 0x%08x%08x:  %d cards, %d subsys",
            entry.localCard, OhciDotted(Owner(guid).address).text, guid[0], guid[1], entry.cards.count,
            OhciSubsysCount(map));
  return 0;
}

int collectMaps(OhciSendDescr* requests[]) {
  // A pass asks every boss whose map is still missing, sleeps once for all of them and then looks
  // for the answers. Asking again in each pass means that a boss that was not yet listening gets
  // another request.
  for (int pass = 1;; ++pass) {
    for (int b = 1; b < nbBosses; ++b) {
      OhciBossEntry& entry = bossMap[b];
      if (entry.subsysMap != nullptr) continue;
      // The descriptor is allocated in the first pass and reused afterwards. The caller's array
      // owns it, so an early return here needs no cleanup.
      if (requests[b] == nullptr) {
        if (int result = OhciAllocAsyncSendDescr(bossCard(b), sizeof OHCI_MAP_REQUEST, &requests[b]); result != 0) {
          VORN_ERROR(VORN_LEVEL_ALWAYS, "GetAllLocalMaps: (card # %d) could not allocate send buf", entry.localCard);
          return result;
        }
      }
      const uint32_t guid[2] = {entry.request.guidHi, entry.request.guidLo};
      VORN_INFO(VORN_LEVEL_DEBUG_RUN,
                "GetAllLocalMaps: sending request through local card # %d to remote ip %s, GUID 0x%08x%08x for its local map",
                entry.localCard, OhciDotted(entry.ipAddress).text, guid[0], guid[1]);
      if (SendDataBlock(entry.localCard, guid, OHCI_MAP_REQUEST, requests[b]) != 0) return failCollection();
    }
    VornClock_SleepMs(kPassSleepMs);
    bool all = true;
    for (int b = 1; b < nbBosses; ++b) {
      if (bossMap[b].subsysMap != nullptr) continue;
      if (int result = receiveMap(b); result != 0) return result;
      all = all && bossMap[b].subsysMap != nullptr;
    }
    if (all) return 0;
    // The limit is tested after receiving, so answers that arrive in the last pass still count.
    if (pass >= kMaxPasses) return failCollection();
  }
}

// Waits on each remote boss's card, once per card, for a transmit completion, and takes it.
int waitTransmitCompletions() {
  for (int b = 1; b < nbBosses; ++b) {
    if (bossMap[b].localCard < 0) continue;
    // txSeen keeps two bosses behind one card from waiting for it twice; distributeMaps clears it
    // before each round of waiting.
    OhciCardSlot& slot = ohciCards.slots[bossMap[b].localCard];
    OhciDevice* card = bossCard(b);
    if (slot.txSeen != 0 || card == nullptr) continue;
    // txCountSeen counts the completions already taken, so equality means that no new one has
    // come. With 4 taken and the counter at 5, the loop is passed at once and 5 is recorded. Each
    // turn is one search with a limit, and a stop request ends the wait with 5.
    while (__atomic_load_n(&card->isrInfo->txCompleteCount, __ATOMIC_ACQUIRE) == card->txCountSeen) {
      if (search(card, static_cast<int32_t>(maxTime)) != 0 || stopped()) return 5;
    }
    ++card->txCountSeen;
    slot.txSeen = 1;
  }
  return 0;
}

// What must be freed for one boss. SendAllLocalMaps holds the array, so distributeMaps can return
// at any step.
struct Outgoing {
  OhciSendDescr* descriptor = nullptr;
  uint8_t* cards = nullptr;
};

// Runs in stages: every remote boss gets its map, a transmit completion is awaited on each card
// used, each of these cards sends the done notice, and a completion is awaited again. An error at
// any point ends the run, so later bosses then get neither map nor notice.
int distributeMaps(Outgoing out[]) {
  const uint32_t own = bossMap[0].ipAddress;
  for (int b = 1; b < nbBosses; ++b) {
    OhciBossEntry& entry = bossMap[b];
    if (entry.ipAddress == own) continue;
    if (entry.subsysMap == nullptr) return 22;  // its map never came
    uint32_t cardLen = 0;
    out[b].cards = OhciCompressCardMap(&entry.cards, &cardLen);
    if (out[b].cards == nullptr) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "SendAllLocalMaps: could not compress local map");
      return 12;
    }
    const uint32_t mapLen = OhciSubsysMapLength(entry.subsysMap);
    if (int result = OhciAllocAsyncSendDescr(bossCard(b), cardLen + mapLen, &out[b].descriptor); result != 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "SendAllLocalMaps: (card # %d) could not allocate send buf", entry.localCard);
      return result;
    }
    const uint32_t guid[2] = {entry.request.guidHi, entry.request.guidLo};
    if (int result = SendOneLocalMap(entry.localCard, guid, out[b].cards, cardLen, entry.subsysMap, mapLen,
                                     out[b].descriptor);
        result != 0) {
      return result;
    }
    VornClock_SleepMs(kBetweenMapsMs);
  }
  for (OhciCardSlot& slot : ohciCards.slots) slot.doneSent = slot.txSeen = 0;
  if (waitTransmitCompletions() != 0) return 5;
  for (int b = 1; b < nbBosses; ++b) {
    if (bossMap[b].localCard < 0 || bossCard(b) == nullptr) continue;
    OhciCardSlot& slot = ohciCards.slots[bossMap[b].localCard];
    // The notice is a broadcast on the card's bus, so bosses behind the same card share one.
    if (slot.doneSent != 0) continue;
    if (int result = OhciBroadcastLocalMapsDone(slot.handle, own, static_cast<int>(maxTime)); result != 0) {
      ERROR_STATUS(31, "SendAllLocalMaps");
      return result;
    }
    slot.doneSent = 1;
  }
  // The first round of waiting left txSeen set; without clearing it the second wait would skip
  // every card and return at once.
  for (OhciCardSlot& slot : ohciCards.slots) slot.txSeen = 0;
  if (waitTransmitCompletions() != 0) return 5;
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "SendAllLocalMaps done");
  return 0;
}

// ---- A boss answering the master ----

struct Exchange {
  int card = -1;           // t: this host's card that reaches the master's
  uint32_t masterGuid[2] = {0, 0};
  OhciDevice* device = nullptr;
  uint8_t* cards = nullptr;  // this host's card part
  uint32_t cardLen = 0;
  uint32_t mapLen = 0;
  OhciSendDescr* descriptor = nullptr;
  OhciRecvRequest request{};
  // Set after OhciAddRecvRequest succeeded; it tells releaseExchange that the request has to come
  // off the card.
  bool posted = false;
  // Set once the master's map has been copied in; until then the done notice does not end the
  // exchange.
  bool applied = false;
};

// The lowest card number of the master's host that an open card reaches, and the first open
// card that reaches it; false when none does.
bool findMasterCard(uint32_t masterAddress, Exchange* x) {
  // Both hosts must settle on the same pair of cards without asking each other. InitBossInfo takes
  // the master's first card that reaches the boss and the lowest boss card behind it; this takes
  // the same pair from the other end. If own card 0 reaches master card 2, and own cards 1 and 2
  // reach master card 0, both sides choose master card 0 and own card 1.
  int lowest = OHCI_MAX_NODES;
  for (int c = 0; c < OHCI_MAP_CARDS; ++c) {
    if (OhciSlotHandle(c) == nullptr) continue;
    const OhciCardRec& record = ohciCards.map.cards[c];
    for (int e = 0; e < record.remoteCount; ++e) {
      const OhciRemoteCardEntry& entry = record.entries[e];
      if (entry.ipAddress != masterAddress || entry.cardNumber >= lowest) continue;
      lowest = entry.cardNumber;
      x->masterGuid[0] = entry.guidHi;
      x->masterGuid[1] = entry.guidLo;
    }
  }
  // If the first loop found nothing, lowest is still OHCI_MAX_NODES and this loop does not start.
  for (int c = 0; c < OHCI_MAP_CARDS && lowest < OHCI_MAX_NODES; ++c) {
    if (OhciSlotHandle(c) == nullptr) continue;
    const OhciCardRec& record = ohciCards.map.cards[c];
    for (int e = 0; e < record.remoteCount; ++e) {
      if (record.entries[e].ipAddress == masterAddress && record.entries[e].cardNumber == lowest) {
        x->card = c;
        return true;
      }
    }
  }
  return false;
}

// Copies the master's choices into this host's own maps. Records and connections are paired by
// position, not by node number, which relies on the master returning them in the order they were
// sent. Walking only the smaller count of each pair keeps both sides within their arrays.
void applyMasterMap(const OhciCardMap& cards, uint8_t* map) {
  for (int c = 0; c < cards.count && c < OHCI_MAP_CARDS; ++c) {
    ohciCards.map.cards[c].assignedTo = cards.cards[c].assignedTo;
    if (cards.cards[c].assignedTo != 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: card # %d assigned to logical node %d", c,
                cards.cards[c].assignedTo);
    }
  }
  const int records = OhciSubsysCount(pOhciLocalMap) < OhciSubsysCount(map) ? OhciSubsysCount(pOhciLocalMap)
                                                                              : OhciSubsysCount(map);
  for (int r = 0; r < records; ++r) {
    OhciSubsysRec* own = OhciSubsysAt(pOhciLocalMap, r);
    const OhciSubsysRec* received = OhciSubsysAt(map, r);
    const int conns = own->connCount < received->connCount ? own->connCount : received->connCount;
    for (int k = 0; k < conns; ++k) {
      OhciConnEntry& mine = own->conns[k];
      const OhciConnEntry& theirs = received->conns[k];
      // Flag 4 comes with a pair of cards for sending and flag 8 with a pair for receiving.
      // Without the flag, the card numbers held here stay as they are.
      if ((theirs.flags & 4) != 0) {
        mine.flags |= 4;
        mine.localSendCard = theirs.localSendCard;
        mine.remSendCard = theirs.remSendCard;
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: logical node %d send to logical node %d through card # %d",
                  own->node, mine.peer, mine.localSendCard);
      }
      if ((theirs.flags & 8) != 0) {
        mine.flags |= 8;
        mine.localRecvCard = theirs.localRecvCard;
        mine.remRecvCard = theirs.remRecvCard;
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: logical node %d recv from logical node %d through card # %d",
                  own->node, mine.peer, mine.localRecvCard);
      }
    }
  }
}

// One packet from the master: a map request answered, or the completed map applied.
int handlePacket(Exchange& x, const Packet& packet) {
  // The master repeats its request until the map has reached it, so this branch can run several
  // times and sends the same buffers from the same descriptor.
  if (isMapRequest(packet)) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: (card # %d) got map request from master, len %d %d", x.card,
              packet.len1, packet.len2);
    const int result = SendOneLocalMap(x.card, x.masterGuid, x.cards, x.cardLen, pOhciLocalMap, x.mapLen, x.descriptor);
    if (result != 0) ERROR_STATUS(32, "ExchangeLocalMap");
    return result;
  }
  OhciCardMap* cards = nullptr;
  uint32_t cardSize = 0;
  uint8_t* map = nullptr;
  uint32_t mapSize = 0;
  if (DecompressLocalMap(&cards, &cardSize, &map, &mapSize, packet.piece1, packet.len1, packet.piece2, packet.len2) != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot decompress received maps.");
    ERROR_STATUS(23, "ExchangeLocalMap");
    return 12;
  }
  char lengths[48];
  std::snprintf(lengths, sizeof lengths, "len %d, %d", packet.len1, packet.len2);
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: (card # %d) got map from master:  %d cards, %d subsys,  %s", x.card,
            cards->count, OhciSubsysCount(map), lengths);
  applyMasterMap(*cards, map);
  std::free(cards);
  std::free(map);
  x.applied = true;
  return 0;
}

// Needs both the applied map and the notice. mapsDoneCount is not lowered here, so a notice that
// was counted too early is still there at the next call.
bool allMapsDone(const Exchange& x) {
  if (!x.applied || x.device->mapsDoneCount <= 0) return false;
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: received notification that all Local Maps are done");
  return true;
}

// Steps 4 to 6: requests answered and the map applied until the notice comes; 0 when it came,
// 11 out of time or stopped, else the failing step's result.
int answerMaster(Exchange& x) {
  // Time is counted in whole seconds: a maxTime of 60000 gives a limit of 60. A maxTime below 1000
  // gives 0, and the function returns 11 before its first search.
  const uint64_t start = VornClock_NowNs() / 1000000000ull;
  const uint64_t limit = maxTime / 1000;
  auto outOfTime = [&] { return VornClock_NowNs() / 1000000000ull - start >= limit || stopped(); };
  while (!outOfTime()) {
    VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: search paquet in progress, card # %d", x.card);
    // Once the map is applied no further packet has to come, so the notice is tested after each
    // search and not only after a packet.
    while (!holdsPacket(x.request)) {
      if (search(x.device, static_cast<int32_t>(maxTime)) != 0) {
        ohciInternalError = 1;
        ERROR_STATUS(32, "ExchangeLocalMap");
        return 5;
      }
      if (allMapsDone(x)) return 0;
      if (outOfTime()) return 11;
    }
    const Packet packet = takePacket(x.request);
    if (!packet.full) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "ExchangeLocalMap: current buffer does not contain data");
      continue;
    }
    const int result = handlePacket(x, packet);
    // The slot is given back before the result is looked at, so a failed packet does not keep it.
    OhciSetRecvReqDone(x.device, &x.request);
    if (result != 0) return result;
    // A notice that came before the map ends the exchange once the map is applied.
    if (allMapsDone(x)) return 0;
  }
  return 11;
}

// Runs after success and after every failure of exchangeWithMaster, so it goes by what has been
// set: without a device, nothing was posted on the card or allocated for it. A posted request
// comes off the card before its resources are freed.
void releaseExchange(Exchange& x) {
  if (x.device != nullptr) {
    if (x.posted) OhciRemoveAllRecvRequests(x.device);
    OhciFreeAsyncSendDescr(x.device, x.descriptor);
  }
  OhciFreeRecvRequest(&x.request);
  std::free(x.cards);
}

// Each step feeds the next: the pair of cards gives the device, and the packed cards together with
// the map length give the descriptor's size. The buffers are built once and serve every answer. A
// failing step simply returns and leaves the cleanup to ExchangeLocalMap.
int exchangeWithMaster(Exchange& x) {
  const uint32_t master = OhciMasterHostAddress();
  if (!findMasterCard(master, &x)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Couldn't find OHCI card connected to machine with IP address %s", OhciDotted(master).text);
    ERROR_STATUS(32, "ExchangeLocalMap");
    return 22;
  }
  x.device = OhciGetDeviceStruct(OhciSlotHandle(x.card));
  if (x.device == nullptr) {
    ohciInternalError = 1;
    ERROR_STATUS(32, "ExchangeLocalMap");
    return 22;
  }
  x.cards = OhciCompressCardMap(&ohciCards.map, &x.cardLen);
  if (x.cards == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "ExchangeLocalMap: (card # %d) could not compress local map", x.card);
    ERROR_STATUS(32, "ExchangeLocalMap");
    return 12;
  }
  x.mapLen = OhciSubsysMapLength(pOhciLocalMap);
  if (int result = OhciAllocAsyncSendDescr(x.device, x.cardLen + x.mapLen, &x.descriptor); result != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "ExchangeLocalMap: (card # %d) could not allocate send buf", x.card);
    ERROR_STATUS(32, "ExchangeLocalMap");
    return result;
  }
  // The request is tied to the same master card that the answers are sent to.
  x.request.guidHi = x.masterGuid[0];
  x.request.guidLo = x.masterGuid[1];
  if (int result = OhciAddRecvRequest(x.device, &x.request); result != 0) {
    ERROR_STATUS(32, "ExchangeLocalMap");
    return result;
  }
  x.posted = true;
  // Cleared before the first search, so that notices counted in an earlier exchange cannot end
  // this one.
  x.device->mapsDoneCount = 0;
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "ExchangeLocalMap: (card # %d)  added recv request for card with GUID 0x%08x%08x",
            x.card, x.masterGuid[0], x.masterGuid[1]);
  const int result = answerMaster(x);
  // Only the time limit and a stop give 11. The other failures have set their error status where
  // they arose.
  if (result == 11) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot communicate with all OHCI cards.");
    ERROR_STATUS(31, "ExchangeLocalMap");
  }
  return result;
}

}  // namespace

// Packs a count byte, then two header bytes and only the used entries of each card. Two cards with
// 1 and 2 entries take 1 + 2 * 2 + 3 * kEntrySize bytes. The caller releases the result with
// std::free. Null means a count out of range or no memory, and lengthOut is then not written.
uint8_t* OhciCompressCardMap(const OhciCardMap* map, uint32_t* lengthOut) {
  if (map->count > OHCI_MAP_CARDS) return nullptr;
  // This loop checks every count and adds up the length first, so the copying loop below can write
  // without further tests.
  uint32_t length = 1;
  for (int c = 0; c < map->count; ++c) {
    if (map->cards[c].remoteCount > OHCI_MAP_ENTRIES) return nullptr;
    length += kCardHeader + kEntrySize * map->cards[c].remoteCount;
  }
  auto* out = static_cast<uint8_t*>(std::malloc(length));
  if (out == nullptr) return nullptr;
  uint32_t at = 0;
  out[at++] = map->count;
  for (int c = 0; c < map->count; ++c) {
    const OhciCardRec& card = map->cards[c];
    out[at++] = card.assignedTo;
    out[at++] = card.remoteCount;
    std::memcpy(out + at, card.entries, kEntrySize * card.remoteCount);
    at += kEntrySize * card.remoteCount;
  }
  *lengthOut = length;
  return out;
}

// Reverses OhciCompressCardMap for the card part and then reads the subsystem map, which travels
// as whole records. The outputs are written only on success, and the caller then frees both
// blocks; any failure frees them here and returns 12. Bytes after the last record are ignored.
int DecompressLocalMap(OhciCardMap** cardMapOut, uint32_t* cardSizeOut, uint8_t** subsysMapOut, uint32_t* subsysSizeOut,
                       const uint8_t* piece1, int32_t len1, const uint8_t* piece2, int32_t len2) {
  SplitReader reader(piece1, len1, piece2, len2);
  uint8_t count = 0;
  if (!reader.read(&count, 1) || invalidCount("cards", count, OHCI_MAP_CARDS)) return 12;
  // Zeroed at full size, so cards and entries that were not sent read as zero.
  auto* cards = static_cast<OhciCardMap*>(std::calloc(1, sizeof(OhciCardMap)));
  if (cards == nullptr) return 12;
  cards->count = count;
  for (int c = 0; c < count; ++c) {
    OhciCardRec& card = cards->cards[c];
    // The order within this condition matters: the header is read first, then remoteCount is
    // checked, and only then does it size the read into card.entries.
    if (!reader.read(&card, kCardHeader) || invalidCount("remote cards", card.remoteCount, OHCI_MAP_ENTRIES) ||
        !reader.read(card.entries, kEntrySize * card.remoteCount)) {
      std::free(cards);
      return 12;
    }
  }
  uint8_t records = 0;
  if (!reader.read(&records, 1) || invalidCount("subsystems", records, OHCI_MAP_RECORDS)) {
    std::free(cards);
    return 12;
  }
  // One count byte and then whole records: 3 records take 1 + 3 * sizeof(OhciSubsysRec) bytes.
  const uint32_t mapSize = 1 + static_cast<uint32_t>(sizeof(OhciSubsysRec)) * records;
  auto* map = static_cast<uint8_t*>(std::calloc(1, mapSize));
  if (map == nullptr) {
    std::free(cards);
    return 12;
  }
  map[0] = records;
  for (int r = 0; r < records; ++r) {
    OhciSubsysRec* record = OhciSubsysAt(map, r);
    // A record has a fixed size and is read whole before its own count is checked. The check is
    // for the later loops over conns, such as those in printMaps and applyMasterMap.
    if (!reader.read(record, sizeof(OhciSubsysRec)) || invalidCount("connections", record->connCount, OHCI_MAP_CONNECTIONS)) {
      std::free(cards);
      std::free(map);
      return 12;
    }
  }
  *cardMapOut = cards;
  *cardSizeOut = 1 + static_cast<uint32_t>(sizeof(OhciCardRec)) * count;
  *subsysMapOut = map;
  *subsysSizeOut = mapSize;
  return 0;
}

// Takes the recorded master node if there is one, else the first node of the model, and this
// process's own logical node when that list is empty.
uint32_t OhciMasterHostAddress() {
  if (memRT != nullptr && memRT->masterNodes.count != 0) return GetBinIpAddrFromLogNode(static_cast<int>(memRT->masterNodes.node));
  const VornLogicalNodeList nodes = GetAllLogicalNodesOfModel();
  return GetBinIpAddrFromLogNode(nodes.node[0] != 0 ? nodes.node[0] : VornLogicalNode);
}

// Entry 0 is left out because its map is pOhciLocalMap itself, which this table only borrows;
// freeing it here would leave that pointer dangling.
void OhciFreeBossMaps() {
  for (int b = 1; b < nbBosses && b < OHCI_MAX_BOSSES; ++b) {
    std::free(bossMap[b].subsysMap);
    bossMap[b].subsysMap = nullptr;
  }
  nbBosses = 0;
}

// Has to run before GetAllLocalMaps. It posts each boss's receive request while building the
// entries, so the request is in place before the boss is asked for its map. Failing to find a
// boss's card or GUID releases what was posted for the earlier ones.
int InitBossInfo() {
  OhciFreeBossMaps();
  const uint32_t own = GetBinIpAddrFromLogNode(VornLogicalNode);
  bossMap[0] = {};
  bossMap[0].localCard = -1;
  bossMap[0].ipAddress = own;
  // This is a copy, while the subsystem map below is shared by pointer. Assignments made in this
  // entry therefore reach ohciCards.map only when SendAllLocalMaps copies them back.
  bossMap[0].cards = ohciCards.map;
  bossMap[0].subsysMap = pOhciLocalMap;
  bossMap[0].subsysMapSize = ohciLocalMapSize;
  nbBosses = 1;
  const VornLogicalNodeList nodes = GetAllLogicalNodesOfModel();
  for (int i = 0; i < VORN_NODE_LIST_MAX && nodes.node[i] != 0 && nbBosses < OHCI_MAX_BOSSES; ++i) {
    const int node = nodes.node[i];
    const uint32_t address = GetBinIpAddrFromLogNode(node);
    if (node == VornLogicalNode || address == own || IsBossOfOhci(node) == 0) continue;
    OhciBossEntry& entry = bossMap[nbBosses];
    entry = {};
    entry.ipAddress = address;
    entry.localCard = -1;
    int remote = OHCI_MAX_NODES;
    for (int c = 0; c < OHCI_MAP_CARDS && entry.localCard < 0; ++c) {
      if (OhciSlotHandle(c) == nullptr) continue;
      const OhciCardRec& record = ohciCards.map.cards[c];
      // The outer loop ends with the first open card that reaches the host, but this one goes
      // through all of that card's entries to find the lowest remote number.
      for (int e = 0; e < record.remoteCount; ++e) {
        if (record.entries[e].ipAddress != address) continue;
        entry.localCard = c;
        if (record.entries[e].cardNumber < remote) remote = record.entries[e].cardNumber;
      }
    }
    if (entry.localCard < 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Couldn't find OHCI card connected to machine with IP address %s",
                 OhciDotted(address).text);
      ERROR_STATUS(32, "InitBossInfo");
      releaseBossRequests();
      return 22;
    }
    uint32_t guid[2] = {0, 0};
    if (remote < OHCI_MAX_NODES) GetRemoteGuid(node, remote, guid);
    // A zero GUID covers two cases: no remote number below OHCI_MAX_NODES was found, or
    // GetRemoteGuid left the GUID unset.
    if ((guid[0] | guid[1]) == 0) {
      VORN_ERROR(VORN_LEVEL_ALWAYS,
                 "InitBossInfo: couldn't find remote OHCI card on machine with IP address %s connected to this machine's "
                 "card # %d",
                 OhciDotted(address).text, entry.localCard);
      ERROR_STATUS(32, "InitBossInfo");
      releaseBossRequests();
      return 22;
    }
    entry.request.guidHi = guid[0];
    entry.request.guidLo = guid[1];
    // bossCard needs the new entry's index, so nbBosses goes up only afterwards. Until then
    // releaseBossRequests does not see the half-filled entry.
    OhciAddRecvRequest(bossCard(nbBosses), &entry.request);
    ++nbBosses;
  }
  return 0;
}

// Works on the entries and requests that InitBossInfo prepared. The requests and send descriptors
// are released whatever the result, while the maps stay in bossMap for SendAllLocalMaps until
// OhciFreeBossMaps runs.
int GetAllLocalMaps() {
  OhciSendDescr* requests[OHCI_MAX_BOSSES] = {};
  const int result = collectMaps(requests);
  if (result == 0) printMaps();
  releaseBossRequests();
  for (int b = 1; b < nbBosses; ++b) {
    if (requests[b] != nullptr) OhciFreeAsyncSendDescr(bossCard(b), requests[b]);
  }
  return result;
}

// Needs the maps from GetAllLocalMaps with the card assignment already written into bossMap. This
// host's own assignments are taken over even when sending fails.
int SendAllLocalMaps() {
  Outgoing out[OHCI_MAX_BOSSES] = {};
  const int result = distributeMaps(out);
  for (int b = 1; b < nbBosses; ++b) {
    if (out[b].descriptor != nullptr) OhciFreeAsyncSendDescr(bossCard(b), out[b].descriptor);
    std::free(out[b].cards);
  }
  // This host's cards as the assignment gave them.
  for (int c = 0; c < OHCI_MAP_CARDS; ++c) ohciCards.map.cards[c].assignedTo = bossMap[0].cards.cards[c].assignedTo;
  return result;
}

// The answering side: its steps meet the requests of GetAllLocalMaps and then the maps and notice
// of SendAllLocalMaps on the master.
int ExchangeLocalMap() {
  Exchange x;
  const int result = exchangeWithMaster(x);
  releaseExchange(x);
  return result;
}

// The length is not a parameter: data and the descriptor's buffer must each hold sizeof
// OHCI_MAP_REQUEST bytes.
int SendDataBlock(int card, const uint32_t guid[2], const uint8_t* data, OhciSendDescr* descriptor) {
  return sendBlock(
      "SendDataBlock", card, guid, descriptor, [&](uint8_t* out) { std::memcpy(out, data, sizeof OHCI_MAP_REQUEST); },
      [&](const Owner& owner, int node) {
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "SendDataBlock: (local card # %d) sending data block to  remote IP %s, card # %d,  FW id %d,   len %d",
                  card, OhciDotted(owner.address).text, owner.card, node, static_cast<int>(sizeof OHCI_MAP_REQUEST));
      });
}

int SendOneLocalMap(int card, const uint32_t guid[2], const uint8_t* cards, uint32_t cardLen, const uint8_t* map,
                    uint32_t mapLen, OhciSendDescr* descriptor) {
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "SendOneLocalMap: search paquet in progress, card # %d", card);
  // A map above the cards' transfer size would be refused by the receiving card.
  const uint32_t limit = OhciGetMaxRecBytes(OhciSlotHandle(card));
  // With parts of 1900 and 300 bytes and a limit of 2048, the 2200 bytes are refused with 5 before
  // the descriptor is touched. A limit of 0 skips the check.
  if (limit != 0 && cardLen + mapLen > limit) {
    VORN_ERROR(VORN_LEVEL_ALWAYS,
               "SendOneLocalMap: (card # %d) the local map (%u bytes) is larger than the card's transfer size (%u bytes): "
               "set OHCI_MAX_REC_BYTES to at least %u on every host",
               card, cardLen + mapLen, limit, cardLen + mapLen);
    ERROR_STATUS(32, "SendOneLocalMap");
    return 5;
  }
  return sendBlock(
      "SendOneLocalMap", card, guid, descriptor,
      [&](uint8_t* out) {
        // The two parts lie back to back with no length between them; DecompressLocalMap finds the
        // start of the map by walking the card counts.
        std::memcpy(out, cards, cardLen);
        std::memcpy(out + cardLen, map, mapLen);
      },
      [&](const Owner& owner, int) {
        VORN_INFO(VORN_LEVEL_DEBUG_RUN, "SendOneLocalMap: (local card # %d) sending local map to remote IP %s card # %d,   cardLen %d mapLen %d",
                  card, OhciDotted(owner.address).text, owner.card, static_cast<int>(cardLen), static_cast<int>(mapLen));
      });
}
