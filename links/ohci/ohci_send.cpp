#include "links/ohci/ohci_send.h"

#include <cstring>
#include <new>

#include "links/ohci/ohci_bringup.h"
#include "links/ohci/ohci_diag.h"
#include "links/ohci/ohci_dma.h"
#include "links/ohci/ohci_recv.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "os/vorn_comm_util.h"

int prevStopPolling = 1;

namespace {

constexpr uint32_t kSetWords = 12;  // 48 bytes: OUTPUT_MORE-Immediate, header, OUTPUT_LAST
constexpr uint32_t kOutputLast = 8;
constexpr uint32_t kPreparedStatus = 0x0411u << 16;
constexpr uint32_t kStatusActive = OHCI_DESCR_ACTIVE;
constexpr uint32_t kAckComplete = OHCI_ACK_COMPLETE;
constexpr uint32_t kAckPending = OHCI_ACK_PENDING;
// Polls of a send that neither completes nor stops: the controller is gone.
constexpr long kMaxCompletionPolls = 1000000;

unsigned long addressOf(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

uint32_t* setOf(const OhciSendDescr* send, int set) {
  return reinterpret_cast<uint32_t*>(send->node->descr->virtualAddress) + kSetWords * static_cast<uint32_t>(set);
}

uint32_t status(const uint32_t* outputLast) { return __atomic_load_n(&outputLast[3], __ATOMIC_ACQUIRE); }
bool completed(const uint32_t* outputLast) { return (status(outputLast) & kStatusActive) != 0; }

uint32_t contextControl(const OhciDevice* card) { return REG_READ(card, OHCI_AT_REQ_CONTEXT_SET); }
bool deadOrStopped(uint32_t control) {
  return (control & OHCI_CONTEXT_DEAD) != 0 || (control & OHCI_CONTEXT_RUN) == 0;
}

void contextLine(int level, const char* label, uint32_t value) { OhciPrintContextLine(level, label, value); }

int pollOnce(OhciDevice* card, int32_t wait) {
  OhciSearchArg arg{card, wait};
  return OhciSearchPacket(&arg);
}

// Acknowledgements other than complete and pending are counted and reported, whatever the
// verbosity: data that did not arrive is never silent.
void countAck(OhciDevice* card, uint32_t ack, const char* caller) {
  if (ack == kAckComplete || ack == kAckPending) return;
  ++card->failedAcks;
  if (card->failedAcks == 1 || card->failedAcks % 1000 == 0) {
    OHCI_WARNING(VORN_LEVEL_ALWAYS, "%s: (card %d) block write not acknowledged as complete (ack 0x%x), %u so far",
                 caller, card->cardNumber, ack, card->failedAcks);
  }
}

// The acknowledgement wait of verbose sends.
int ackWait(OhciDevice* card) {
  const double step = VornActualStep_Count();
  int polls = 0;
  uint32_t code = contextControl(card) & OHCI_CONTEXT_EVENT_CODE;
  while (code != kAckComplete) {
    if (step <= 1 && (code == 0x00 || code == 0x03 || code == kAckPending)) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciTestLastSendDone : [%.f] (card number %d) event_code = 0x%X (ignored)", step,
                card->cardNumber, code);
      break;
    }
    if (++polls >= 500) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciTestLastSendDone: [%.f] (card number %d) remote node is busy (event code 0x%x)",
                 step, card->cardNumber, code);
      return 16;
    }
    code = contextControl(card) & OHCI_CONTEXT_EVENT_CODE;
  }
  if (polls > prevStopPolling) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_ALL,
                 "OhciTestLastSendDone: [%.f] (card number %d) waited %d iteration(s) before ack complete", step,
                 card->cardNumber, polls);
    prevStopPolling = polls;
  }
  return 0;
}

// Writes CommandPtr until it reads back, at most 500 writes.
void writeCommandPointer(OhciDevice* card, uint32_t value, uint32_t commandRegister, const char* who, int node) {
  REG_WRITE(card, commandRegister, value);
  if (REG_READ(card, commandRegister) == value) return;
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "%s: (card %d) could not send to FW id %d. Please report this problem (0x%X)", who,
             card->cardNumber, node, REG_READ(card, commandRegister - 0xC) & OHCI_CONTEXT_EVENT_CODE);
  for (int retries = 1; retries <= 500; ++retries) {
    REG_WRITE(card, commandRegister, value);
    if (REG_READ(card, commandRegister) == value) {
      OHCI_WARNING(VORN_LEVEL_DEBUG_RUN, "%s: (card %d) number of retries = %d", who, card->cardNumber, retries);
      return;
    }
  }
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "%s: (card %d) Exceeded maximum number of retries", who, card->cardNumber);
}

void releaseRecord(OhciDevice* card, OhciSendDescr*& send) {
  if (send == nullptr) return;
  DmaFreeDmaNode(card->descrPool, send->node);
  delete send;
  send = nullptr;
}

}  // namespace

void OhciFillSendSet(uint32_t* set, uint32_t length, uint32_t dataPhysical, const OhciDevice* card) {
  set[0] = 0u << 28 | 2u << 24 | 16;  // OUTPUT_MORE-Immediate, b 0, i 0
  set[1] = set[2] = set[3] = 0;
  set[4] = 1u << 8 | 1u << 4;  // rt 1, block write request
  set[5] = static_cast<uint32_t>(card->writeOffsetHigh);
  set[6] = card->writeOffsetLow;
  set[7] = length << 16;
  set[kOutputLast] = 1u << 28 | 3u << 20 | 3u << 18 | (length & 0xFFFF);  // OUTPUT_LAST, i 3, b 3
  set[kOutputLast + 1] = length != 0 ? dataPhysical : 0;
  set[kOutputLast + 2] = 0;
  set[kOutputLast + 3] = kPreparedStatus;
}

uint32_t OhciSendSetPhysical(const OhciSendDescr* send, const uint32_t* outputLast) {
  const auto* base = reinterpret_cast<const uint32_t*>(send->node->descr->virtualAddress);
  return send->node->descr->physical + static_cast<uint32_t>((outputLast - kOutputLast - base) * 4);
}

int OhciAllocAsyncSendDescr(OhciHandle handle, uint32_t dataLength, OhciSendDescr** sendDescrOut) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAllocAsyncSendDescr: invalid handle (%d)", 0);
    return 22;
  }
  OhciDevice* card = handle;
  auto* send = new (std::nothrow) OhciSendDescr{};
  if (send == nullptr) return 12;
  send->length = (dataLength + 3) & ~3u;
  if (DmaAllocDmaNode(2 * kSetWords * 4, send->length, &send->node, card->descrPool) == 0) {
    delete send;
    g_OhciCurrentErr = OHCI_ERR_RECV_NODE;
    return 12;
  }
  const uint32_t dataPhysical = send->node->data != nullptr ? send->node->data->physical : 0;
  send->data = send->node->data != nullptr ? send->node->data->virtualAddress : nullptr;
  for (int set = 0; set < 2; ++set) OhciFillSendSet(setOf(send, set), send->length, dataPhysical, card);
  send->current = setOf(send, 1) + kOutputLast;
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciAllocAsyncSendDescr: (card # %d) allocated send buf, data size %d, (descr 0x%lx->0x%lx, phys 0x%x)",
            card->cardNumber, send->length, addressOf(send), addressOf(send->current), send->node->descr->physical);
  *sendDescrOut = send;
  return 0;
}

int OhciStartAsyncSend(OhciHandle handle, OhciSendDescr* send, const OhciRemoteCard* remoteCard) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciStartAsyncSend: system error: invalid OHCI handle");
    return 22;
  }
  OhciDevice* card = handle;
  if (send == nullptr || send->node == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciStartAsyncSend: (card %d) system error: invalid transmit descriptor",
               card->cardNumber);
    return 22;
  }
  uint32_t* set = setOf(send, 0);
  if (set + kOutputLast == send->current || set + kOutputLast == card->lastQueuedDescr) set = setOf(send, 1);
  uint32_t* outputLast = set + kOutputLast;
  send->current = outputLast;
  __atomic_store_n(&outputLast[3], status(outputLast) & OHCI_DESCR_RES_COUNT_MASK, __ATOMIC_RELEASE);
  outputLast[2] = 0;
  const int node = (remoteCard != nullptr ? remoteCard->nodeNumber : static_cast<int>(OHCI_NODE_NUMBER_BROADCAST)) &
                   static_cast<int>(OHCI_NODE_NUMBER_MASK);
  set[4] = static_cast<uint32_t>(card->txSpeedCode & 7) << 16 | static_cast<uint32_t>(OhciNextTLabel()) << 10 | 1u << 8 |
           1u << 4;
  set[5] = (OHCI_LOCAL_BUS + static_cast<uint32_t>(node)) << 16 | card->writeOffsetHigh;
  const uint32_t physical = OhciSendSetPhysical(send, outputLast);
  const uint32_t before = card->verboseSend != 0 ? contextControl(card) : 0;
  if (card->lastQueuedDescr != nullptr) {
    auto* last = static_cast<uint32_t*>(card->lastQueuedDescr);
    if (card->verboseSend != 0) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciStartAsyncSend: (card %d) chaining descriptor (0x%lx->0x%lx) to end of list (0x%lx, card eol 0x%x)",
                card->cardNumber, addressOf(send), addressOf(outputLast), addressOf(last),
                REG_READ(card, OHCI_AT_REQ_COMMAND_PTR) & ~OHCI_BRANCH_Z_MASK);
      const uint32_t control = contextControl(card);
      if ((control & OHCI_CONTEXT_DEAD) != 0) {
        OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciStartAsyncSend: (card %d)  dead sending BLOCK_WRITE_REQUEST, event_code 0x%x",
                  card->cardNumber, control & OHCI_CONTEXT_EVENT_CODE);
      } else if ((control & OHCI_CONTEXT_RUN) == 0) {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciStartAsyncSend: (card %d)  not run sending BLOCK_WRITE_REQUEST, event_code 0x%x",
                  card->cardNumber, control & OHCI_CONTEXT_EVENT_CODE);
      }
    }
    __atomic_store_n(&last[2], physical | 3u, __ATOMIC_RELEASE);
    REG_WRITE(card, OHCI_AT_REQ_CONTEXT_SET, OHCI_CONTEXT_WAKE);
  } else {
    if (card->verboseSend != 0) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciStartAsyncSend: (card %d) starting tx DMA ctx with descriptor 0x%lx->0x%lx, phys 0x%x",
                card->cardNumber, addressOf(send), addressOf(outputLast), physical);
    }
    writeCommandPointer(card, physical | 3u, OHCI_AT_REQ_COMMAND_PTR, "OhciStartAsyncSend", node);
    REG_WRITE(card, OHCI_AT_REQ_CONTEXT_SET, OHCI_CONTEXT_RUN);
  }
  card->lastQueuedDescr = outputLast;
  if (card->verboseSend == 0) return 0;

  const uint32_t control = contextControl(card);
  const uint32_t eol = REG_READ(card, OHCI_AT_REQ_COMMAND_PTR);
  if ((control & OHCI_CONTEXT_DEAD) != 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciStartAsyncSend (card # %d)  dead sending BLOCK_WRITE_REQUEST, event_code 0x%x, card eol 0x%x",
               card->cardNumber, control & OHCI_CONTEXT_EVENT_CODE, eol);
  } else if ((control & OHCI_CONTEXT_RUN) != 0) {
    int loops = 0;
    while (loops < 20 && !completed(outputLast)) ++loops;
    if (!completed(outputLast)) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciStartAsyncSend: (card # %d) send not completed after max number of polls",
                card->cardNumber);
    }
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciStartAsyncSend (card # %d)  sent BLOCK_WRITE_REQUEST to FW ID %d, spd code %d, %d loops, card eol 0x%x",
              card->cardNumber, node, card->txSpeedCode, loops, eol);
    contextLine(VORN_LEVEL_DEBUG_ALL, "orig ctx reg", before);
    contextLine(VORN_LEVEL_DEBUG_ALL, "curr ctx reg", control);
    contextLine(VORN_LEVEL_DEBUG_ALL, "txdescriptor", status(outputLast) >> 16);
    contextLine(VORN_LEVEL_DEBUG_ALL, "post ctx reg", contextControl(card));
  } else {
    OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciStartAsyncSend (card # %d)  not run sending BLOCK_WRITE_REQUEST, event_code 0x%x, card eol 0x%x",
              card->cardNumber, control & OHCI_CONTEXT_EVENT_CODE, eol);
    contextLine(VORN_LEVEL_DEBUG_INIT, "txdescriptor", status(outputLast) >> 16);
    contextLine(VORN_LEVEL_DEBUG_INIT, "post ctx reg", contextControl(card));
  }
  return 0;
}

int OhciTestLastSendDone(OhciHandle handle, OhciSendDescr* send, int* doneOut) {
  *doneOut = 0;
  if (handle == nullptr) return 22;
  OhciDevice* card = handle;
  uint32_t ack;
  if (!completed(send->current)) {
    const uint32_t control = contextControl(card);
    if (deadOrStopped(control)) {
      *doneOut = 1;
      card->lastQueuedDescr = nullptr;
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciTestLastSendDone: (card %d) tx ctx was dead (event_code 0x%x)",
                card->cardNumber, control & OHCI_CONTEXT_EVENT_CODE);
      return 5;
    }
    if (pollOnce(card, -1) == -1) return 22;
    ack = control & OHCI_CONTEXT_EVENT_CODE;
  } else {
    *doneOut = 1;
    ack = (status(send->current) >> OHCI_DESCR_ACK_SHIFT) & OHCI_CONTEXT_EVENT_CODE;
    countAck(card, ack, "OhciTestLastSendDone");
  }
  return card->verboseSend != 0 && ack != kAckComplete ? ackWait(card) : 0;
}

int OhciWaitLastSendDone(OhciHandle handle, OhciSendDescr* send) {
  if (handle == nullptr) return 22;
  OhciDevice* card = handle;
  for (long polls = 0; !completed(send->current); ++polls) {
    const uint32_t control = contextControl(card);
    if (deadOrStopped(control)) {
      card->lastQueuedDescr = nullptr;
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciWaitLastSendDone: (card %d) tx ctx was dead (event_code 0x%x, card eol 0x%x)",
                card->cardNumber, control & OHCI_CONTEXT_EVENT_CODE, REG_READ(card, OHCI_AT_REQ_COMMAND_PTR));
      return 0;
    }
    if (polls == kMaxCompletionPolls) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciWaitLastSendDone: (card %d) send neither completed nor stopped", card->cardNumber);
      return 22;
    }
    if (pollOnce(card, 0) == -1) return 22;
  }
  const uint32_t ack = (status(send->current) >> OHCI_DESCR_ACK_SHIFT) & OHCI_CONTEXT_EVENT_CODE;
  countAck(card, ack, "OhciWaitLastSendDone");
  if (card->verboseSend == 0) return 0;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciWaitLastSendDone: (card %d) descriptor at 0x%lx->0x%lx done, card eol 0x%x",
            card->cardNumber, addressOf(send), addressOf(send->current), REG_READ(card, OHCI_AT_REQ_COMMAND_PTR));
  return ack != kAckComplete ? ackWait(card) : 0;
}

int OhciFreeAsyncSendDescr(OhciHandle handle, OhciSendDescr* send) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciFreeAsyncSendDescr: invalid handle (%d)", 0);
    return 0;
  }
  OhciDevice* card = handle;
  if (send == nullptr) return 0;
  OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciFreeAsyncSendDescr: (card %d) freeing descr 0x%lx->0x%lx", card->cardNumber,
            addressOf(send), addressOf(send->current));
  bool stop = false;
  if (send->node != nullptr && !completed(send->current)) {
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciFreeAsyncSendDescr: (card %d) waiting for descriptor's send to finish (0x%lx->0x%lx)",
              card->cardNumber, addressOf(send), addressOf(send->current));
    for (int i = 0; i < 10; ++i) {
      if (deadOrStopped(contextControl(card))) {
        OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciFreeAsyncSendDescr: (card %d) tx ctx was not running", card->cardNumber);
        stop = true;
        break;
      }
      if (pollOnce(card, 50) == -1 || completed(send->current)) break;
    }
  }
  if (send->node != nullptr && (send->current == card->lastQueuedDescr || stop)) {
    REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i) {
      const uint32_t control = contextControl(card);
      stopped = (control & (OHCI_CONTEXT_RUN | OHCI_CONTEXT_ACTIVE | OHCI_CONTEXT_DEAD)) == 0;
      if (!stopped) {
        if (i == 199) {
          OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciFreeAsyncSendDescr: (card %d) not able to stop Tx dma context (ctx reg= 0x%x, descr 0x%lx->0x%lx)",
                     card->cardNumber, control, addressOf(send), addressOf(send->current));
        }
        REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
      }
    }
    if (stopped) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciFreeAsyncSendDescr: (card %d) stopped tx DMA ctx (descr 0x%lx->0x%lx)",
                card->cardNumber, addressOf(send), addressOf(send->current));
    }
    card->lastQueuedDescr = nullptr;
  }
  if (send->node == nullptr) {
    VornPrint("ERROR: DMA Node %08lX is invalid\n", addressOf(send->node));
    delete send;
    return 0;
  }
  releaseRecord(card, send);
  return 0;
}

int OhciBroadcastLocalMapsDone(OhciHandle handle, uint32_t ipAddress, int) {
  OhciDevice* card = handle;
  auto* send = new (std::nothrow) OhciSendDescr{};
  if (send == nullptr || DmaAllocDmaNode(kSetWords * 4, 12, &send->node, card->descrPool) == 0) {
    delete send;
    g_OhciCurrentErr = OHCI_ERR_RECV_NODE;
    return 12;
  }
  send->length = 12;
  send->data = send->node->data->virtualAddress;
  uint32_t* set = setOf(send, 0);
  OhciFillSendSet(set, 12, send->node->data->physical, card);
  set[4] = 1u << 23 | static_cast<uint32_t>(OhciNextTLabel()) << 10 | 1u << 8 | 1u << 4;  // srcBusID 1, S100
  set[5] = 0xFFFFu << 16 | card->writeOffsetHigh;
  set[kOutputLast + 3] = 0;
  const uint32_t notice = 0xCAFEBABE;
  std::memcpy(send->data, &notice, 4);
  send->current = set + kOutputLast;

  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
  card->lastQueuedDescr = nullptr;
  int retries = 0;
  while ((contextControl(card) & (OHCI_CONTEXT_RUN | OHCI_CONTEXT_ACTIVE | OHCI_CONTEXT_DEAD)) != 0) {
    REG_WRITE(card, OHCI_AT_REQ_CONTEXT_CLEAR, OHCI_CONTEXT_RUN);
    ++retries;
    OHCI_WARNING(VORN_LEVEL_DEBUG_RUN, "OhciBroadcastLocalMapsDone : [%d] run, active or dead are not equal to 0", retries);
    if (retries > 501) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciBroadcastLocalMapsDone : Not able to stop Tx dma context");
      releaseRecord(card, send);
      return 5;
    }
  }
  if (retries > 0) OHCI_WARNING(VORN_LEVEL_DEBUG_RUN, "OhciBroadcastLocalMapsDone : run, active or dead are OK");
  // The context is stopped: the previous broadcast's record is no longer read.
  releaseRecord(card, card->broadcastDescr);
  card->broadcastDescr = send;
  const uint32_t physical = send->node->descr->physical | 3u;
  REG_WRITE(card, OHCI_AT_REQ_COMMAND_PTR, physical);
  if (REG_READ(card, OHCI_AT_REQ_COMMAND_PTR) != physical) REG_WRITE(card, OHCI_AT_REQ_COMMAND_PTR, physical);
  REG_WRITE(card, OHCI_AT_REQ_CONTEXT_SET, OHCI_CONTEXT_RUN);
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "Sending Local Maps Done (card # %d, IP addr %s, FW node ID %d)", card->cardNumber,
            VnInetNtoa(ipAddress), card->localNodeId);
  return 0;
}

void OhciReleaseSendRecords(OhciDevice* card) {
  releaseRecord(card, card->broadcastDescr);
  releaseRecord(card, card->respDescr);
}
