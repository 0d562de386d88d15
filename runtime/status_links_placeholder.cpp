// Placeholder until the master/slave status links are built (see status_links_placeholder.h).
#include "runtime/status_links_placeholder.h"

int NeedSendStatus = 0;
void* VornLinks = nullptr;

int VornCommRt_DataLinksReady() { return 0; }
RtNodeList* VornStatus_RunList() { return nullptr; }
RtNodeList* VornStatus_PauseList() { return nullptr; }
int VornSendStatus(RtNodeList*) { return 0; }
int VornMultiReceive(void*, int) { return 0; }
int VornMultiSend(void*) { return 0; }
