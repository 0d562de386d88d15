// Master/slave status links: which real-time links carry the status words between the
// subsystems of a model, their registration with the link layer, the per-medium receive lists,
// and the per-step send and receive of the 24-byte status records. Every slave sends its
// StatusRequest to the master and receives the master's; the master receives every slave's
// and sends its own to each. On hosts with several slaves linked to a remote master over
// IEEE 1394 one slave per host can forward the others' words.
//
// Everything is decided at set-up on the main thread; the per-step functions walk prepared
// lists on the thread of the execution loop and take no lock.
#pragma once

#include <cstdint>

#include "links/commrt.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/status_words.h"

// The records received from the peers, indexed by logical node.
extern StatusWords RecvStatus[VORN_MAX_LOGICAL_NODES];
// 1 when status-only links exist (the result of LienMasterSlave).
extern int NeedSendStatus;

// The route record every subsystem publishes once (information kind 0).
struct __attribute__((packed)) StatusRouteInfo {
  int32_t subsysOnHost;    // subsystems of the model on this physical node
  int32_t logicalNode;
  int32_t forward;         // 1: this subsystem wants its status forwarded
  int32_t forwarder;       // 0 when sent
  int32_t sendBeforeRecv[RT_NODE_SLOTS];
};
static_assert(sizeof(StatusRouteInfo) == 276);

struct __attribute__((packed)) StatusRouteRecord {
  uint16_t length;  // 276
  uint16_t logicalNode;
  uint16_t kind;
  StatusRouteInfo info;
};
static_assert(sizeof(StatusRouteRecord) == 282);

// Link set-up: registers the status links, exchanges the route records and builds the node
// lists. 1 when statusOnlyNodes is not empty, else 0; 12 no memory; 5 the exchange failed.
int LienMasterSlave(RtShMem* links);
// Builds recvListAll and recvListStatus: 0; 22 a receive link on a medium outside 1..11; 12.
int VornInitMultiRecvLists(RtShMem* links);
// The lists (null before VornInitMultiRecvLists).
CommRtMultiRecvList* VornStatusLinks_RecvListAll(const RtShMem* links);
CommRtMultiRecvList* VornStatusLinks_RecvListStatus(const RtShMem* links);

// Sends StatusRequest to every node of list (statusOnlyNodes or statusNodes).
void VornSendStatus(RtShMem* links, const RtNodeList* list);
// Receives over all receive links (flag 0) or the status links (1 master, 2 slave) and merges
// the status words. Returns the control state when it ends the receive at once (5 or 4), else 0.
int VornMultiReceive(RtShMem* links, int flag);
// Sends the deferred data links of the step.
void VornMultiSend(RtShMem* links);

// Data links, for blocks that exchange data over these links (this executable registers none).
int VornSendRtInit(RtShMem* links, int node, int check, double period, const CommRtBlkList* blocks);
int VornRecvRtInit(RtShMem* links, int node, double period, const CommRtBlkList* blocks);
int VornSendRt(RtShMem* links, int node);
int VornRecvRt(RtShMem* links, int node);

// 1 when data send links exist and no data receive link: the status then travels with the data
// in VornUpdateSR.
int VornCommRt_DataLinksReady(const RtShMem* links);

// Test support: the process-wide words and lists back to their start, the lists freed.
void VornStatusLinks_Reset(RtShMem* links);
