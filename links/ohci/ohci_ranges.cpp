/*
 * Keeps a table of address ranges for a card and answers the block read requests that other nodes
 * send for them. The packet walk in ohci_recv.cpp passes a request in; it is matched to a range,
 * the caller's data is copied into the range's send record, and the response context is started.
 * The range's state decides the answer: 0 answers each read, 1 has no fresh data, 2 has data ready
 * for one read, 3 holds a read that waits for data. Removed ranges stay allocated until
 * OhciReleaseAddressRanges runs.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "links/ohci/ohci_recv.h"
#include "links/ohci/ohci_send.h"
#include "links/ohci/ohci_diag.h"
#include "links/ohci/ohci_dma.h"
#include "rtcore/print.h"

namespace {

// The cast keeps bits 32 to 47 and drops those above: 0xFFFFF0000400 gives 0xFFFF here and
// 0xF0000400 in low().
uint16_t high(uint64_t address) { return static_cast<uint16_t>(address >> 32); }
uint32_t low(uint64_t address) { return static_cast<uint32_t>(address); }

// Only the exact start address matches; a read that begins inside a range finds nothing. indexOut
// is written on a hit and left alone otherwise.
OhciAddressRange* findRange(OhciDevice* card, uint16_t offsetHigh, uint32_t offsetLow, uint32_t* indexOut = nullptr) {
  for (uint32_t i = 0; i < card->rangeCount; ++i) {
    OhciAddressRange* range = card->ranges[i];
    if (range->offsetHigh == offsetHigh && range->offsetLow == offsetLow) {
      if (indexOut != nullptr) *indexOut = i;
      return range;
    }
  }
  return nullptr;
}

// The record that carries answers without data (response code 7).
OhciSendDescr* emptyResponse(OhciDevice* card) {
  // Allocated on first use and kept on the card for later answers. The result code is not looked
  // at; the caller tests the returned pointer for null instead.
  if (card->respDescr == nullptr) OhciAllocAsyncSendDescr(card, 0, &card->respDescr);
  return card->respDescr;
}

// The copy is made at the moment of the answer, so the requester gets what the caller's memory
// holds then. length must fit both the range and its send record; OhciHandleBlockReadReq checks
// that before it answers or remembers a request.
void sendData(OhciDevice* card, OhciAddressRange* range, uint32_t source, uint32_t header, uint32_t length) {
  std::memcpy(range->send->data, range->data, length);
  OhciStartAsyncResp(card, range->send, source, header, 0, length);
}

// The controller writes this word by DMA while the processor waits for it, so each call has to
// load it from memory again.
uint32_t status(const uint32_t* outputLast) { return __atomic_load_n(&outputLast[3], __ATOMIC_ACQUIRE); }

}  // namespace

// The range keeps the data pointer and makes no copy here, so the memory must stay valid as long
// as reads can be answered from it. Returns 19 for a null handle, 22 for a start address already
// in the table, 12 when memory runs out, or the error of the send record's allocation.
int OhciAddAddressRangeData(OhciHandle handle, uint64_t address, const uint8_t* data, uint16_t length, int wait,
                            OhciAddressRange** rangeOut) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAddAddressRangeData: Invalid handle");
    return 19;
  }
  OhciDevice* card = handle;
  if (findRange(card, high(address), low(address)) != nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAddAddressRangeData: (card # %d) address range 0x%04x:%08x already specified",
               card->cardNumber, high(address), low(address));
    return 22;
  }
  // The table holds pointers, so a range handed to the caller stays where it is as the table grows.
  auto* grown = static_cast<OhciAddressRange**>(std::realloc(card->ranges, (card->rangeCount + 1) * sizeof(void*)));
  if (grown == nullptr) return 12;
  // realloc may have moved the table and freed the old block, so the new pointer is stored before
  // a later step can fail. rangeCount is still unchanged, and on an error return the additional
  // slot is simply unused.
  card->ranges = grown;
  // wait picks the starting state: 0 lets reads be answered at once and repeatedly, 1 holds them
  // until OhciSetAddressRangeData is called.
  auto* range = new (std::nothrow) OhciAddressRange{high(address), low(address), data, length,
                                                     static_cast<uint16_t>(wait != 0 ? 1 : 0), 0, 0, 0, nullptr,
                                                     nullptr};
  if (range == nullptr) return 12;
  int result = OhciAllocAsyncSendDescr(card, length, &range->send);
  if (result != 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAddAddressRangeData: (card # %d) error allocating send descriptor for address range 0x%04x:%08x",
               card->cardNumber, high(address), low(address));
    delete range;
    return result;
  }
  // The range enters the table only when its send record exists, so findRange cannot return one
  // that sendData could not use. Until here a plain delete was enough to undo the work.
  grown[card->rangeCount++] = range;
  if (rangeOut != nullptr) *rangeOut = range;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciAddAddressRangeData: (card # %d) added address data range 0x%04x:%08x, len %d, %swait",
            card->cardNumber, high(address), low(address), length, wait != 0 ? "" : "no ");
  return 0;
}

int OhciRemoveAddressRangeData(OhciHandle handle, uint64_t address) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciRemoveAddressRangeData: Invalid handle");
    return 19;
  }
  OhciDevice* card = handle;
  uint32_t index = 0;
  OhciAddressRange* range = findRange(card, high(address), low(address), &index);
  if (range == nullptr) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciRemoveAddressRangeData (card #%d) address data range 0x%04x%08x to be removed does not exist",
              card->cardNumber, high(address), low(address));
    return 22;
  }
  // Its send record may still be read by the controller: it is retired, and goes at the close.
  for (uint32_t i = index; i + 1 < card->rangeCount; ++i) card->ranges[i] = card->ranges[i + 1];
  // The entries behind the removed one have moved down by one and kept their order: removing index
  // 1 of 3 puts the former index 2 at 1 and leaves a count of 2.
  --card->rangeCount;
  range->nextRetired = card->retiredRanges;
  card->retiredRanges = range;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciRemoveAddressRangeData (card #%d) removed address data for range 0x%04x%08x",
            card->cardNumber, high(address), low(address));
  return 0;
}

// Marks the range's data as renewed, first waiting if the previous set has not been read yet.
// Returns 4 when stopTest ends that wait and 5 when a search fails. A range in state 0 needs no
// marking and goes straight to the closing search.
int OhciSetAddressRangeData(OhciHandle handle, OhciAddressRange* range, int (*stopTest)()) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSetAddressRangeData: Invalid Ohci handle");
    return 19;
  }
  OhciDevice* card = handle;
  if (range->state == 1) {
    range->state = 2;
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetAddressRangeData (card #%d) setting address data ready", card->cardNumber);
  } else if (range->state == 2) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetAddressRangeData (card #%d) setting address data when previous set has not been consumed",
              card->cardNumber);
    // The search itself moves the state on: it walks the received packets, and a read of this
    // range reaches OhciHandleBlockReadReq, which sends the data and leaves state 2. Without the
    // search inside the loop the state would not change.
    while (range->state == 2) {
      // With a stop test the interrupt wait gets a time-out of 10 ms, so the test is asked again
      // after each search.
      OhciSearchArg arg{card, stopTest != nullptr ? 10 : 0};
      if (OhciSearchPacket(&arg) == -1) return 5;
      if (stopTest != nullptr && stopTest() != 0) return 4;
    }
    range->state = 2;
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSetAddressRangeData (card #%d) previous set consumed, setting address data ready",
              card->cardNumber);
  } else if (range->state == 3) {
    // A read came before the data did. It is answered now from the fields saved in state 1 or 3,
    // and the range returns to 1 because this data has thereby been consumed.
    sendData(card, range, range->requester, range->requestHeader, range->requestedLength);
    range->state = 1;
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL,
              "OhciSetAddressRangeData (card #%d): sent data reponse to FW id %d for pending request for address 0x%04x%08x, len %d  (wait)",
              card->cardNumber, range->requester & OHCI_NODE_NUMBER_MASK, range->offsetHigh, range->offsetLow, range->requestedLength);
  }
  // Time-out -1 handles what has already arrived and does not wait for more.
  OhciSearchArg arg{card, -1};
  return OhciSearchPacket(&arg) == -1 ? 5 : 0;
}

void OhciHandleBlockReadReq(OhciDevice* card, uint32_t header, uint32_t source, uint16_t offsetHigh, uint32_t offsetLow,
                            uint32_t length) {
  OhciAddressRange* range = findRange(card, offsetHigh, offsetLow);
  // The command pointer may be written only while the context is neither running nor active, and
  // the send record must not change under a transmission. Run is therefore cleared and the
  // register read again, for at most 200 rounds.
  for (int i = 0; i < 200; ++i) {
    if ((REG_READ(card, OHCI_AT_RESP_CONTEXT_SET) & (OHCI_CONTEXT_RUN | OHCI_CONTEXT_ACTIVE | OHCI_CONTEXT_DEAD)) == 0) break;
    REG_WRITE(card, OHCI_AT_RESP_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
  }
  // A read beyond the range or beyond its send buffer is answered like a missing range.
  if (range == nullptr || length > range->length || length > range->send->length) {
    OhciSendDescr* empty = emptyResponse(card);
    if (empty != nullptr) OhciStartAsyncResp(card, empty, source, header, 7, 0);
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBlockReadReq (card #%d): request for address with no associated data (0x%04x%08x)",
              card->cardNumber, offsetHigh, offsetLow);
    return;
  }
  switch (range->state) {
    case 0:
      sendData(card, range, source, header, length);
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBlockReadReq (card #%d): sending data for request for address 0x%04x%08x, len %d  (no wait)",
                card->cardNumber, offsetHigh, offsetLow, static_cast<int>(length));
      break;
    case 2:
      sendData(card, range, source, header, length);
      // This set of data serves one read; the next one waits for another OhciSetAddressRangeData.
      range->state = 1;
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciHandleBlockReadReq (card #%d): sending data for request for address 0x%04x%08x, len %d  (wait)",
                card->cardNumber, offsetHigh, offsetLow, static_cast<int>(length));
      break;
    case 1:
      // No answer is sent yet. Requester, length and header are what sendData will need later; the
      // header carries the transaction label by which the requester recognises the response.
      range->requester = static_cast<uint16_t>(source);
      range->requestedLength = static_cast<uint16_t>(length);
      range->requestHeader = header;
      range->state = 3;
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL,
                "OhciHandleBlockReadReq (card #%d): pending response to request for data for address 0x%04x%08x, len %d  (wait)",
                card->cardNumber, offsetHigh, offsetLow, static_cast<int>(length));
      break;
    case 3:
      OHCI_WARNING(VORN_LEVEL_ALWAYS,
                   "OhciHandleBlockReadReq (card #%d): received data request from FW id %d while previous request was still pending for FW id %d",
                   card->cardNumber, static_cast<int>(source & OHCI_NODE_NUMBER_MASK), range->requester & OHCI_NODE_NUMBER_MASK);
      // A range can remember one request only, so the newer one takes the place of the older,
      // which then gets no answer from here.
      range->requester = static_cast<uint16_t>(source);
      range->requestedLength = static_cast<uint16_t>(length);
      range->requestHeader = header;
      break;
    default:
      break;
  }
}

// Fills the descriptor block, starts the response context and waits briefly for completion. The
// data must already be in the send record. Returns 0 once the context was seen running and active,
// otherwise 5.
int OhciStartAsyncResp(OhciDevice* card, OhciSendDescr* descriptor, uint32_t destination, uint32_t header, uint32_t rcode,
                       uint32_t length) {
  auto* set = reinterpret_cast<uint32_t*>(descriptor->node->descr->virtualAddress);
  // The first descriptor takes eight quadlets, four of its own and four of packet header (set[4]
  // to set[7]); the one for the data follows.
  uint32_t* outputLast = set + 8;
  const uint32_t node = destination & OHCI_NODE_NUMBER_MASK;
  // Speed, the request's label (bits 10 to 15), retry code 1 and tCode 7, the block read response.
  // Speed code 2 and label 5 give 0x21570.
  set[4] = static_cast<uint32_t>(card->txSpeedCode & 7) << 16 | (header & 0xFC00u) | 1u << 8 | 7u << 4;
  set[5] = (OHCI_LOCAL_BUS | node) << 16 | (rcode & 0xF) << 12;
  set[6] = 0;
  set[7] = length << 16;
  // The upper half holds the descriptor's control bits and must survive; only the byte count
  // changes from answer to answer.
  outputLast[0] = (outputLast[0] & ~0xFFFFu) | (length & 0xFFFF);
  outputLast[2] = 0;
  const uint32_t cycle = REG_READ(card, OHCI_CYCLE_TIMER);
  // The response expires one second ahead: three bits of seconds, which wrap, above 13 bits of
  // cycle count. Second 2, cycle 100 gives 0x6064; second 7, cycle 100 gives 0x0064. Storing the
  // whole word also clears the old status in its upper half, which would otherwise end the
  // completion wait at once.
  const uint32_t stamp = (((cycle >> 25) + 1) & 7) << 13 | ((cycle >> 12) & 0x1FFF);
  __atomic_store_n(&outputLast[3], stamp, __ATOMIC_RELEASE);
  // The low bits tell the controller how many 16-byte units the block has: two for the header
  // descriptor, one for the data descriptor.
  const uint32_t pointer = descriptor->node->descr->physical | 3u;
  REG_WRITE(card, OHCI_AT_RESP_COMMAND_PTR, pointer);
  if (REG_READ(card, OHCI_AT_RESP_COMMAND_PTR) != pointer) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciStartAsyncResp could not send to FW id %d. Please report this problem (0x%X)",
               static_cast<int>(node), REG_READ(card, OHCI_AT_RESP_CONTEXT_SET) & OHCI_CONTEXT_EVENT_CODE);
    int retries = 1;
    for (; retries <= 500; ++retries) {
      REG_WRITE(card, OHCI_AT_RESP_COMMAND_PTR, pointer);
      if (REG_READ(card, OHCI_AT_RESP_COMMAND_PTR) == pointer) break;
    }
    // A write that took on the 500th try leaves retries at 500; if none took, the loop ends with
    // 501.
    if (retries <= 500) {
      OHCI_WARNING(VORN_LEVEL_DEBUG_RUN, "OhciStartAsyncResp: number of retries = %d", retries);
    } else {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciStartAsyncResp: Exceeded maximum number of retries");
    }
  }
  const uint32_t original = REG_READ(card, OHCI_AT_RESP_CONTEXT_SET);
  REG_WRITE(card, OHCI_AT_RESP_CONTEXT_SET, OHCI_CONTEXT_RUN);
  const uint32_t control = REG_READ(card, OHCI_AT_RESP_CONTEXT_SET);
  const int n = card->cardNumber;
  // Dead is tested first, since a dead context can still show its run bit.
  if ((control & OHCI_CONTEXT_DEAD) != 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciStartAsyncResp (card # %d)  dead sending response to BLOCK_READ_REQUEST, status 0x%x", n,
              control & OHCI_CONTEXT_EVENT_CODE);
    return 5;
  }
  if ((control & OHCI_CONTEXT_RUN) != 0 && (control & OHCI_CONTEXT_ACTIVE) != 0) {
    // The controller sets the active bit in the status word when it completes the descriptor. The
    // wait is limited to 2000 reads, and the number of loops is only logged.
    int loops = 0;
    while (loops < 2000 && (status(outputLast) & OHCI_DESCR_ACTIVE) == 0) ++loops;
    const uint32_t current = REG_READ(card, OHCI_AT_RESP_CONTEXT_SET);
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciStartAsyncResp (card # %d)  sent response to BLOCK_READ_REQUEST, %d loops", n, loops);
    auto line = [](const char* label, uint32_t value) { OhciPrintContextLine(VORN_LEVEL_DEBUG_ALL, label, value); };
    line("orig ctx reg", original);
    line("curr ctx reg", current);
    line("txdescriptor", status(outputLast) >> 16);
    line("post ctx reg", REG_READ(card, OHCI_AT_RESP_CONTEXT_SET));
    return 0;
  }
  if ((control & OHCI_CONTEXT_RUN) != 0) {
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciStartAsyncResp (card # %d)  not active sending response to BLOCK_READ_REQUEST, status 0x%x",
              n, control & OHCI_CONTEXT_EVENT_CODE);
    return 5;
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciStartAsyncResp (card # %d)  not run sending response to BLOCK_READ_REQUEST, status 0x%x", n,
            control & OHCI_CONTEXT_EVENT_CODE);
  return 5;
}

// Live ranges are put on the retired list first, so a single loop frees both kinds. The controller
// must have stopped reading the send records, and range pointers handed out earlier are invalid
// afterwards.
void OhciReleaseAddressRanges(OhciDevice* card) {
  for (uint32_t i = 0; i < card->rangeCount; ++i) {
    card->ranges[i]->nextRetired = card->retiredRanges;
    card->retiredRanges = card->ranges[i];
  }
  std::free(card->ranges);
  card->ranges = nullptr;
  card->rangeCount = 0;
  while (card->retiredRanges != nullptr) {
    OhciAddressRange* range = card->retiredRanges;
    // The link is read before the range that holds it is deleted.
    card->retiredRanges = range->nextRetired;
    OhciFreeAsyncSendDescr(card, range->send);
    delete range;
  }
}
