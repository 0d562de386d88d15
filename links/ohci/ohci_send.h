// Asynchronous block writes: prepared once per link, queued on the request transmit context,
// chained behind each other while it runs.
#pragma once

#include <cstdint>

#include "links/ohci/ohci_device.h"

struct DmaNode;

struct OhciSendDescr {
  uint32_t length;   // rounded up to quadlets
  uint8_t* data;     // the payload in DMA memory, null when length is 0
  DmaNode* node;     // 96-byte descriptor block (two sets) and the data block
  uint32_t* current; // OUTPUT_LAST of the set used last (after preparation: set 1's)
};

int OhciAllocAsyncSendDescr(OhciHandle handle, uint32_t dataLength, OhciSendDescr** sendDescrOut);
int OhciStartAsyncSend(OhciHandle handle, OhciSendDescr* sendDescr, const OhciRemoteCard* remoteCard);
int OhciTestLastSendDone(OhciHandle handle, OhciSendDescr* sendDescr, int* doneOut);
int OhciWaitLastSendDone(OhciHandle handle, OhciSendDescr* sendDescr);
int OhciFreeAsyncSendDescr(OhciHandle handle, OhciSendDescr* sendDescr);
int OhciBroadcastLocalMapsDone(OhciHandle handle, uint32_t ipAddress, int reserved);

// The physical address of a send's descriptor set that `outputLast` ends.
uint32_t OhciSendSetPhysical(const OhciSendDescr* sendDescr, const uint32_t* outputLast);
// A card's close: the broadcast record and the response record go with it (the context is stopped).
void OhciReleaseSendRecords(OhciDevice* card);
// Fills a descriptor set (48 bytes) of a prepared record.
void OhciFillSendSet(uint32_t* set, uint32_t length, uint32_t dataPhysical, const OhciDevice* card);

// Test support.
extern int prevStopPolling;
