// Placeholder until the Dolphin SCI medium is built: links that choose it fail the set-up with a
// clear error instead of running without a transport.
#include "links/commrt_media.h"
#include "runtime/error_state.h"
#include "runtime/print.h"

int CommRtInitDolphin(CommRtLinkTable*, CommRtLinkTable*, void** information, CommRtExtraInitFn* extraFunction) {
  *information = nullptr;
  *extraFunction = nullptr;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitDolphin: the SCI medium is not available in this build");
  ERROR_STATUS(48, "CommRtInitDolphin");
  return 5;
}

int CommRtSendPrepDolphin(uint16_t, void**, CommRtXferFn*) { return 22; }
int CommRtRecvPrepDolphin(uint16_t, void**, CommRtXferFn*) { return 22; }
int CommRtBufPrepDolphin(void*, CommRtBlkList*, int, void**, void**) { return 7; }
void CommRtCloseDolphin() {}
