// The receive side of the OHCI driver: the interrupt handler's attachment and the wait for
// its interrupts.
#pragma once

#include <cstdint>

#include "links/ohci/ohci_device.h"

// Busy wait between parsed packets, in ns (OHCI_RECV_SLEEP_DURATION, default 1000).
extern double OhciNanoSleepDuration;

int OhciInitHandler(OhciDevice* card);  // 0 or 19
void OhciCloseHandler(OhciDevice* card);
// Waits in the helper module for the next interrupt of an attachment; non-zero without one.
int VN_WAIT_IRQ_TIME(uint32_t id, int32_t timeoutMs);

// Test support: forget the warning about an unreadable OHCI_RECV_SLEEP_DURATION.
void OhciRecv_ResetForTests();

// ---- Packet search and receive requests ----

struct OhciRecvCounters {
  int32_t storeSlot;  // slot the search fills next
  int32_t count;      // packets stored and not yet taken
};

// A poster's request for the block writes of one remote card (GUID 0:0: of every card).
struct OhciRecvRequest {
  uint8_t* piece1[2];
  int32_t len1[2];
  uint8_t* piece2[2];  // the rest of a packet that wrapped to the other buffer, else null
  int32_t len2[2];
  uint8_t full[2];
  int32_t readSlot;
  int32_t mode;  // 1: asynchronous, the newest packet replaces the held one
  uint32_t guidHi;
  uint32_t guidLo;
  OhciRecvCounters* counters;
};

struct OhciSearchArg {
  OhciHandle handle;
  int32_t timeout;  // ms; -1: do not wait
};

int OhciSearchPacket(OhciSearchArg* arg);  // 0 or -1
int OhciAddRecvRequest(OhciHandle handle, OhciRecvRequest* request);
int OhciRemoveRecvRequest(OhciHandle handle, OhciRecvRequest* request);
int OhciRemoveAllRecvRequests(OhciHandle handle);
// Releases the counters a request was given when posted (the poster's part at its close).
void OhciFreeRecvRequest(OhciRecvRequest* request);
void OhciNanoSleep(double ns);

// Answers one block read request met by the search.
void OhciHandleBlockReadReq(OhciDevice* card, uint32_t header, uint32_t source, uint16_t offsetHigh,
                            uint32_t offsetLow, uint32_t length);

// ---- Address ranges: data that remote nodes read with block reads ----

struct OhciSendDescr;

struct OhciAddressRange {
  uint16_t offsetHigh;
  uint32_t offsetLow;
  const uint8_t* data;
  uint16_t length;
  uint16_t state;  // 0 answer at once, 1 waiting for new data, 2 data ready, 3 a read waits
  uint16_t requester;
  uint16_t requestedLength;
  uint32_t requestHeader;
  OhciSendDescr* send;
  OhciAddressRange* nextRetired;
};

// The 48-bit address is offsetHigh << 32 | offsetLow.
int OhciAddAddressRangeData(OhciHandle handle, uint64_t address, const uint8_t* data, uint16_t length, int wait,
                            OhciAddressRange** rangeOut);
int OhciRemoveAddressRangeData(OhciHandle handle, uint64_t address);
int OhciSetAddressRangeData(OhciHandle handle, OhciAddressRange* range, int (*stopTest)());
int OhciStartAsyncResp(OhciDevice* card, OhciSendDescr* descriptor, uint32_t destination, uint32_t header,
                       uint32_t rcode, uint32_t length);
// A card's close: its ranges and their send records.
void OhciReleaseAddressRanges(OhciDevice* card);
