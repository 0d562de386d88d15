// Placeholder until the master/slave status links are built (see status_links_placeholder.h).
#include "runtime/status_links_placeholder.h"

#include "runtime/error_state.h"
#include "runtime/print.h"
#include "runtime/run_settings.h"

// Stands in for the link layer with fixed answers: the lists are null and the set-up, send and
// receive calls return 0, so callers see no links and no status-only peers. WaitAllNodeOk alone
// looks at the model, through nbSubSys.
int NeedSendStatus = 0;
void* VornLinks = nullptr;

int VornCommRt_DataLinksReady() { return 0; }
RtNodeList* VornStatus_RunList() { return nullptr; }
RtNodeList* VornStatus_PauseList() { return nullptr; }
int VornSendStatus(RtNodeList*) { return 0; }
int VornMultiReceive(void*, int) { return 0; }
int VornMultiSend(void*) { return 0; }

int LienMasterSlave(RtShMem*) { return 0; }

int VornInitMultiRecvLists(RtShMem*) { return 0; }

void WaitAllNodeOk(int, RtShMem*, uint16_t, const uint8_t*, const char*) {
  if (nbSubSys <= 1) return;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "WaitAllNodeOk: the links between subsystems are not available in this build");
  ERROR_STATUS(7, "WaitAllNodeOk");
}
