// Placeholder until the master/slave status links are built: the exchange calls of the
// execution loop. Without links nothing is sent or received and a subsystem with peers
// exchanges no status.
#pragma once

#include <cstdint>

struct RtNodeList;

// 1 when the real-time links have initialised send links and no explicit receive mode, so the
// status travels with the data in VornUpdateSR.
int VornCommRt_DataLinksReady();
// 1 when status links exist (the result of the master/slave link set-up).
extern int NeedSendStatus;
// The two status lists of the real-time memory: the one used while running, while paused.
RtNodeList* VornStatus_RunList();
RtNodeList* VornStatus_PauseList();
int VornSendStatus(RtNodeList* list);
int VornMultiReceive(void* links, int mode);
int VornMultiSend(void* links);
// The link table of this subsystem (null without links).
extern void* VornLinks;

// The link set-up of the main-loop start-up. Placeholder until the master/slave links and the
// initial handshake are built: a lone subsystem has no link to set up and nobody to shake hands
// with; a subsystem with peers cannot run without them and stops with error 7.
struct RtShMem;
int LienMasterSlave(RtShMem* memory);      // 1 when status-only peers exist, else 0
int VornInitMultiRecvLists(RtShMem* memory);
void WaitAllNodeOk(int controlSocket, RtShMem* memory, uint16_t udpPort, const uint8_t* reserved,
                   const char* modelName);
