// Placeholder until the real-time link layer is built (see commrt_placeholder.h).
#include "links/commrt_placeholder.h"

int VornCommrtPollingMode = 0;

int CommRtInit(uint16_t, uint16_t* udpPortOut) {
  if (udpPortOut != nullptr) *udpPortOut = 0;
  return 0;
}

void CommRtClose() {}
