// Placeholder until the UDP medium is built: links that choose it fail the set-up with a clear
// error instead of running without a transport.
#include "links/commrt_media.h"
#include "runtime/error_state.h"
#include "runtime/print.h"

int CommRtInitUdp(CommRtLinkTable*, CommRtLinkTable*, uint16_t* udpPortOut) {
  if (udpPortOut != nullptr) *udpPortOut = 0;
  VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtInitUdp: the UDP medium is not available in this build");
  ERROR_STATUS(10, "CommRtInitUdp");
  return 5;
}

int CommRtSendPrepUdp(uint16_t, void**, CommRtXferFn*) { return 22; }
int CommRtRecvPrepUdp(uint16_t, void**, CommRtXferFn*) { return 22; }
int CommRtBufPrepUdp(void*, CommRtBlkList*, int, void**, void**) { return 7; }
int CommRtUdpSetNodeAddresses(const void*) { return 0; }
void CommRtCloseUdp() {}
