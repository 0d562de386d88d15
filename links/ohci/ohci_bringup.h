// Card bring-up, remote quadlet reads, probing and reservation.
#pragma once

#include <arpa/inet.h>

#include <cstdint>

#include "links/ohci/ohci_device.h"

// Quadlets of a remote configuration ROM arrive in bus (big-endian) order.
inline uint32_t OhciBusToHost(uint32_t quadlet) { return ntohl(quadlet); }

// The first quadlet of an OUTPUT_LAST-Immediate descriptor (cmd 1, key 2, i 3, b 3).
inline uint32_t OhciOutputLastImmediate(uint32_t reqCount) {
  return 1u << 28 | 2u << 24 | 3u << 20 | 3u << 18 | (reqCount & 0xFFFF);
}

// Reads one quadlet at offsetHigh:offsetLow of node nodeId on the local bus; 1 with the quadlet
// as received (bus order), 0 with 0xFFFFFFFF.
int ReadQuadlet(OhciDevice* card, uint8_t nodeId, uint16_t offsetHigh, uint32_t offsetLow, uint32_t* valueOut);

struct OhciRecvRequest;
using OhciAbortFn = int (*)();

int OhciHandleIdle(OhciHandle handle);
int OhciTestRecvReqAvail(OhciHandle handle, OhciRecvRequest* request, int* availOut);
int OhciWaitRecvReqAvail(OhciHandle handle, OhciRecvRequest* request, OhciAbortFn abortFn, int timeoutMs);
int OhciSetRecvReqDone(OhciHandle handle, OhciRecvRequest* request);
int OhciProbeConnectedCards(OhciHandle handle, int timeoutMs, OhciAbortFn abortFn);
int OhciProbeAllConnectedCards(uint32_t clientMask, int timeoutMs, OhciAbortFn abortFn);
int OhciReserveCard(OhciHandle handle, uint32_t clientMask);
bool OhciIsReserved(OhciHandle handle, uint32_t clientMask);

// One-board mode: the driver pinned to one board named in "/etc/modprobe.conf".
struct OhciBoardSpec {
  uint8_t enabled;
  uint16_t vendorId;
  uint16_t deviceId;
  uint8_t slot;
  int chosenCard;  // -1: none
};
extern OhciBoardSpec g_openOneSpecificBoardModeDescr;
// Where the file naming that board is read (tests use a copy); null restores "/etc/modprobe.conf".
void OhciSetModprobeConfPath(const char* path);

int OhciOpenAndInitAllCards(int desiredSpeedMb, int* countOut, OhciHandle* handlesOut);
int OhciOpenAndInitCard(int cardNumber, OhciHandle* handleOut, int desiredSpeedMb, unsigned long* speedMbOut,
                        uint32_t* connectedPortsOut);
int OhciGetCardInfo(int cardNumber, PciDevice* pciDeviceOut);
