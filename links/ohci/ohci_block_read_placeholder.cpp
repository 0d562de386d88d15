// Placeholder until block-read answers are built: a block read request that reaches the search
// is dropped, with a line that says so.
#include "links/ohci/ohci_recv.h"
#include "runtime/print.h"

void OhciHandleBlockReadReq(OhciDevice* card, uint32_t, uint32_t source, uint16_t offsetHigh, uint32_t offsetLow,
                            uint32_t length) {
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN,
            "OhciHandleBlockReadReq (card #%d): block read answers are not built yet, request from FW id %d for "
            "address 0x%04x%08x, len %d dropped",
            card->cardNumber, static_cast<int>(source & 0x3F), offsetHigh, offsetLow, static_cast<int>(length));
}
