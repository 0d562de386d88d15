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
