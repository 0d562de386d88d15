// Placeholder until the IEEE 1394 medium is built: links that choose it (the default medium
// between hosts when "COMM_RT" is unset) fail the set-up with a clear error instead of running
// without a transport.
#include "links/commrt_media.h"
#include "runtime/core/error_state.h"
#include "runtime/core/print.h"

int CommRtInitOhci(CommRtLinkTable*, CommRtLinkTable*, void** information, CommRtExtraInitFn* extraFunction) {
  *information = nullptr;
  *extraFunction = nullptr;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitOhci: the IEEE 1394 medium is not available in this build; "
                                "use COMM_RT=UDP/IP between hosts");
  ERROR_STATUS(32, "CommRtInitOhci");
  return 5;
}

int CommRtSendPrepOhci(uint16_t, void**, CommRtXferFn*) { return 22; }
int CommRtRecvPrepOhci(uint16_t, void**, CommRtXferFn*) { return 22; }
int CommRtBufPrepOhci(void*, CommRtBlkList*, int, void**, void**) { return 7; }
void CommRtCloseOhci() {}
