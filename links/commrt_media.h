// Entry points of the link media that the link layer calls (the shared-memory medium has its
// own header, links/commrt_shmem.h).
#pragma once

#include <cstdint>

#include "links/commrt.h"

// Called by the layer after the first information exchange with the answer of every
// subsystem; sets *done when it made the second exchange itself. 0 on success.
using CommRtExtraInitFn = int (*)(const uint8_t* answer, uint32_t answerLength, int* done);

// UDP/IP (number 5).
int CommRtInitUdp(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, uint16_t* udpPortOut);
int CommRtSendPrepUdp(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtRecvPrepUdp(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtBufPrepUdp(void* record, CommRtBlkList* blocks, int direction, void** secondArgOut, void** thirdArgOut);
int CommRtUdpSetNodeAddresses(const void* table);
void CommRtCloseUdp();

// IEEE 1394 through an OHCI card (number 6). information receives a malloc'ed record in the
// form of the information exchange, published by the layer.
int CommRtInitOhci(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, void** information,
                   CommRtExtraInitFn* extraFunction);
int CommRtSendPrepOhci(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtRecvPrepOhci(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtBufPrepOhci(void* record, CommRtBlkList* blocks, int direction, void** secondArgOut, void** thirdArgOut);
void CommRtCloseOhci();

// Dolphin SCI (number 11).
int CommRtInitDolphin(CommRtLinkTable* sendTable, CommRtLinkTable* recvTable, void** information,
                      CommRtExtraInitFn* extraFunction);
int CommRtSendPrepDolphin(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtRecvPrepDolphin(uint16_t peer, void** firstArgOut, CommRtXferFn* routineOut);
int CommRtBufPrepDolphin(void* record, CommRtBlkList* blocks, int direction, void** secondArgOut,
                         void** thirdArgOut);
void CommRtCloseDolphin();
