// The IEEE 1394 medium's maps: each host's card map (which cards of which hosts its cards reach)
// and subsystem map (the connections of its subsystems), the boss choice, and the assignment of
// card pairs to the connections between hosts, run by the master boss over every host's maps.
#pragma once

#include <arpa/inet.h>

#include <cstdint>

#include "links/ohci/ohci_device.h"
#include "links/ohci/ohci_recv.h"

inline constexpr int OHCI_MAP_CARDS = 4;
inline constexpr int OHCI_MAP_ENTRIES = 63;
inline constexpr int OHCI_MAP_RECORDS = 64;
inline constexpr int OHCI_MAP_CONNECTIONS = 64;
inline constexpr int OHCI_MAX_BOSSES = 64;

#pragma pack(push, 1)
struct OhciRemoteCardEntry {
  uint32_t guidHi;
  uint32_t guidLo;
  uint32_t ipAddress;  // of the card's host, network byte order
  uint8_t cardNumber;  // on that host
};
struct OhciCardRec {
  uint8_t assignedTo;   // logical node the assignment gave the card, 0 when free
  uint8_t remoteCount;  // entries below: the cards on this card's bus, itself included
  OhciRemoteCardEntry entries[OHCI_MAP_ENTRIES];
};
struct OhciCardMap {
  uint8_t count;
  OhciCardRec cards[OHCI_MAP_CARDS];
};
// Connection flags: 1 sends to the peer, 2 receives from it, 4 the send direction has its cards,
// 8 the receive direction has its cards.
struct OhciConnEntry {
  uint8_t peer;
  uint8_t flags;
  uint8_t localSendCard;
  uint8_t localRecvCard;
  uint8_t remSendCard;
  uint8_t remRecvCard;
};
// Record flags: 1 published, 2 ready.
struct OhciSubsysRec {
  uint8_t node;
  uint8_t flags;
  uint8_t connCount;
  OhciConnEntry conns[OHCI_MAP_CONNECTIONS];
};
#pragma pack(pop)
static_assert(sizeof(OhciRemoteCardEntry) == 13);
static_assert(sizeof(OhciCardRec) == 821);
static_assert(sizeof(OhciCardMap) == 1 + 821 * 4);
static_assert(sizeof(OhciConnEntry) == 6);
static_assert(sizeof(OhciSubsysRec) == 387);

// A subsystem map: a count byte and that many records, as in the shared memory.
inline uint8_t OhciSubsysCount(const uint8_t* map) { return map[0]; }
inline OhciSubsysRec* OhciSubsysAt(uint8_t* map, int record) {
  return reinterpret_cast<OhciSubsysRec*>(map + 1 + static_cast<int>(sizeof(OhciSubsysRec)) * record);
}

// The bytes of a subsystem map that its count covers.
inline uint32_t OhciSubsysMapLength(const uint8_t* map) {
  return 1u + static_cast<uint32_t>(sizeof(OhciSubsysRec)) * map[0];
}

// Dotted addresses for messages, each in a buffer of its own.
struct OhciDotted {
  char text[INET_ADDRSTRLEN];
  explicit OhciDotted(uint32_t address) {
    in_addr value{address};
    inet_ntop(AF_INET, &value, text, sizeof text);
  }
};

// One host as the master boss holds it: its address, its two maps, and where its map comes
// from: the card of this host that reaches it and the request for the packets of its card.
struct OhciBossEntry {
  int32_t localCard;  // entry 0 (this host): -1
  uint32_t ipAddress;
  OhciCardMap cards;
  uint8_t* subsysMap;  // 1 + 387 x records bytes; entry 0: the host's shared memory
  uint32_t subsysMapSize;
  OhciRecvRequest request;  // its GUID is that host's chosen card's
};
extern OhciBossEntry bossMap[OHCI_MAX_BOSSES];
extern int nbBosses;

int IsBossOfOhci(int node);

int AssignOhciCards();
int AssignBidirConn(int boss1, int card1, int boss2, int card2);
int AssignUnidirConn(int boss1, int boss2, int firstLocal, int secondLocal, int firstRemote, int secondRemote);
int AssignMultipointConn(int boss1, int boss2, int card1, int card2, int numCards1, int numCards2, int numConn1,
                         int numConn2);
int FindReuseableCards(int boss1, int boss2, int subsys1, int subsys2, int* card1Out, int* card2Out);

// ---- The exchange of the local maps between the hosts' bosses ----

// The 8 bytes of a map request.
inline constexpr uint8_t OHCI_MAP_REQUEST[8] = {0xA5, 0x5A, 0xB4, 0x4B, 0xC3, 0x3C, 0xD2, 0x2D};

int InitBossInfo();
int GetAllLocalMaps();
int SendAllLocalMaps();
int ExchangeLocalMap();
int SendDataBlock(int card, const uint32_t guid[2], const uint8_t* data, OhciSendDescr* descriptor);
int SendOneLocalMap(int card, const uint32_t guid[2], const uint8_t* cards, uint32_t cardLen, const uint8_t* map,
                    uint32_t mapLen, OhciSendDescr* descriptor);
// The card part of a local map: each card record cut after its valid entries (malloc'ed), or
// null when the map holds more cards or entries than it can or there is no memory.
uint8_t* OhciCompressCardMap(const OhciCardMap* map, uint32_t* lengthOut);
// Rebuilds both maps of a packet received in one or two pieces (malloc'ed, the caller frees
// them); 0, or 12 when the packet is short, its counts are beyond the records, or no memory.
int DecompressLocalMap(OhciCardMap** cardMapOut, uint32_t* cardSizeOut, uint8_t** subsysMapOut, uint32_t* subsysSizeOut,
                       const uint8_t* piece1, int32_t len1, const uint8_t* piece2, int32_t len2);
// The boss entries' received maps freed, the table emptied.
void OhciFreeBossMaps();
// The address of the master subsystem's host: the master of the status links when they are
// set up, else the node map's first node.
uint32_t OhciMasterHostAddress();

// ---- The medium's state and its cards ----

struct OhciCardSlot {
  OhciHandle handle;
  uint16_t open;
  uint16_t doneSent;
  uint16_t txSeen;
};
struct OhciCards {
  OhciCardMap map;
  OhciCardSlot slots[OHCI_MAP_CARDS];
};

extern int OhciInitDone;
extern int ohciInternalError;
extern uint64_t maxTime;  // ms: 15000, 600000 with VORN_DEBUG "ON" (any case)
extern OhciCards ohciCards;
// The collected start-up information: u16 record count, then records of a u16 payload length,
// u16 logical node, u16 kind and the GUIDs of the boss's cards (8 bytes each).
extern uint8_t* pGuidList;
extern uint32_t pGuidListSize;

int TestStopFlag();
void OhciMedium_ReadTimeLimit();
int OpenAllOhciCards();
int OpenOneOhciCard(int card);
int ProbeOhciCards(const uint8_t* list, uint32_t listSize);
int GetRemoteGuid(int node, int card, uint32_t guidOut[2]);
// The record of pGuidList that holds guid: its logical node and the card's position there;
// false when no record holds it.
bool OhciGuidOwner(const uint32_t guid[2], int* nodeOut, int* cardOut);
// The handle of an open card slot, else null.
OhciHandle OhciSlotHandle(int card);

// The medium's own links: one record per link of medium 6, in the link layer's order.
struct CommRtLink;
struct CommRtBlkList;
struct OhciLinkRec {
  int32_t peer;
  uint8_t localCard;
  uint8_t peerCard;
  const OhciRemoteCard* target;  // send links: the peer's card, null for a broadcast
  OhciRecvRequest request;       // receive links
  CommRtLink* link;
  uint8_t monitoring;
  void* waitStamp;  // the link's wait-start and data-in stamps (unaligned u64)
  void* dataStamp;
  CommRtBlkList* blocks;      // set by the buffer preparation
  OhciSendDescr* descriptor;  // send links, from the buffer preparation until the close
};
struct OhciLinks {
  int32_t count;
  OhciLinkRec* links;
};
// The link layer has its own pSends/pRecvs: the medium's tables live in a namespace of their own.
namespace OhciMedium {
extern OhciLinks pSends;
extern OhciLinks pRecvs;
}  // namespace OhciMedium

// The host's subsystem map in this process.
extern uint8_t* pOhciLocalMap;
extern int ohciLocalMapHandle;
extern char ohciLocalMapShmName[64];
extern uint32_t ohciLocalMapSize;
int PublishOhciLinks();
