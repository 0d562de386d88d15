// IEEE 1394 medium (number 6) towards the link layer. Only the host's boss holds the cards during
// start-up; after the bosses' map exchange and the card assignment every subsystem opens the
// cards of its own links and moves its data itself: a block write per send, a receive request
// per peer card. The entry points of the layer are in links/commrt_media.h.
#pragma once

#include <cstdint>

#include "links/commrt.h"

// After the first information exchange, with the answer of every subsystem: probe, map exchange
// and assignment, each subsystem's own cards, the barrier exchange (then *done is 1). 0; 5 a
// receive block beyond the cards' transfer size; 11 a wait ran out; 12 no memory; 22 no map
// record or an assigned card that does not open; else the failing step's result.
int OhciExtraInitFunc(const uint8_t* list, uint32_t listLength, int* done);

// The transfer routines of a link: (its OhciLinkRec, its send descriptor, unused).
int CommRtRecvOhci(void* record, void* unused, void* unused2);
int CommRtSendOhci(void* record, void* descriptor, void* unused);

// A received packet into the link's blocks, in list order: one piece (piece2 null), or two when
// it wrapped at the end of the card's receive buffer (len1 bytes at piece1, the rest at piece2).
// The caller has checked that the pieces hold the blocks' total.
void OhciCopyPacketToBlocks(const CommRtBlkList* blocks, const uint8_t* piece1, int32_t len1, const uint8_t* piece2);

// How long a receive waits for its packet with interrupts on (ms; VORN_DEBUG "ON": ten times).
inline constexpr int OHCI_RECV_LIMIT_MS = 60000;
