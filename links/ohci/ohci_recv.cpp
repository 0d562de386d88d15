/*
 * Attaches a card's interrupt and turns what the controller writes into two receive buffers into
 * packets for posted requests. OhciInitHandler has to run before OhciSearchPacket, which gathers
 * events by polling or by waiting for the interrupt, handles bus resets and then walks the
 * received packets. Block writes go into one of two slots of the request posted for the sending
 * node; block reads go to the address ranges. The slots hold pointers into the receive buffers,
 * not copies, so the read position and the buffer switching also decide how long delivered data
 * lasts.
 */
#include "links/ohci/ohci_recv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <new>

#include "links/ohci/ohci_bus.h"
#include "links/ohci/ohci_open.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "links/pci/pci_port.h"
#include "links/pci/vorn_pci.h"

// The pause after each walked packet, in nanoseconds. OhciInitHandler sets it anew, so a value
// assigned before that call is lost.
double OhciNanoSleepDuration = 1000;

namespace {

// Shared by all cards of the process, so an unusable setting is reported once and not at each
// OhciInitHandler.
bool gSleepDurationWarned = false;

// The system's own IEEE 1394 stack would drive the same controllers.
bool linuxStackLoaded(bool* couldOpen) {
  FILE* modules = OhciHost()->openProcModules();
  *couldOpen = modules != nullptr;
  // An unreadable list counts as loaded, so the caller warns to be on the careful side; couldOpen
  // lets it tell the two cases apart.
  if (modules == nullptr) return true;
  bool loaded = false;
  bool lineStart = true;
  char chunk[100];
  while (std::fgets(chunk, sizeof chunk, modules) != nullptr) {
    // Only the first eight characters are compared, so a module whose name continues after them
    // matches too.
    if (lineStart && (std::strncmp(chunk, "ohci1394", 8) == 0 || std::strncmp(chunk, "ieee1394", 8) == 0)) {
      loaded = true;
    }
    // A line longer than the chunk arrives in several pieces. Only the first may be compared, or a
    // module name in the middle of a line would count as loaded.
    lineStart = std::strchr(chunk, '\n') != nullptr;
  }
  std::fclose(modules);
  return loaded;
}

void readSleepDuration() {
  const char* text = std::getenv("OHCI_RECV_SLEEP_DURATION");
  OhciNanoSleepDuration = 1000;
  if (text == nullptr) return;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // The whole text must be a number: an empty text or "abc" stops at its start, and "50us" leaves
  // "us" behind. In these cases the 1000 set above stays. Zero and negative numbers are accepted
  // and switch the pause off, because OhciNanoSleep returns at once for them.
  if (end == text || *end != '\0') {
    if (!gSleepDurationWarned) {
      OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciInitHandler: OHCI_RECV_SLEEP_DURATION (%s) is not a number, using 1000",
                   text);
      gSleepDurationWarned = true;
    }
    return;
  }
  OhciNanoSleepDuration = static_cast<double>(value);
  OHCI_INFO(VORN_LEVEL_DEBUG_INIT, "OhciInitHandler: nanosleep duration has been set to %.f", OhciNanoSleepDuration);
}

}  // namespace

int OhciInitHandler(OhciDevice* card) {
  if (card == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandler: Invalid handle");
    return 19;
  }
  // Both ring indices are reset before the handler is attached, so no event of the new session can
  // be wiped out or an old one read again.
  card->isrInfo->writeIndex = 0;
  card->eventReadIdx = 0;
  bool couldOpen = true;
  if (linuxStackLoaded(&couldOpen)) {
    if (!couldOpen) {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitHandler: could not open /proc/modules to check the 1394 modules.");
    }
    OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciInitHandler: Linux 1394 modules are loaded.");
    OHCI_WARNING(VORN_LEVEL_ALWAYS, "OhciInitHandler: This might interfere with this model's OHCI 1394 driver.");
  }
  const uint8_t irq = card->isrInfo->pci.irqLine;
  uint32_t id = vn_irq_pci_attach(&card->isrInfo->pci, "OhciIsr", "Ohci_irq_handler", irq);
  card->isrInfo->attachId = id;
  card->isrInfo->attachIdCopy = id;
  // Both values mean that the attach failed. The stored IDs are set to 0 so that a failed attach
  // leaves no usable-looking ID behind.
  if (id == 0 || id == 0xFFFFFFFFu) {
    card->isrInfo->attachId = 0;
    card->isrInfo->attachIdCopy = 0;
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciHandler : Unable to attach interrupt %d.", irq);
    return 19;
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitHandler: attached handler to interrupt %d for card # %d (ID = %d)", irq,
            card->cardNumber, static_cast<int>(id));
  // Unmasked only after the ID has been stored, as the search needs it to wait for the interrupt.
  vn_unmask_irq(id);
  readSleepDuration();
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciInitHandler done");
  return 0;
}

void OhciCloseHandler(OhciDevice* card) {
  if (card == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciCloseHandler: Invalid handle (%d)", 0);
    return;
  }
  const uint32_t id = card->isrInfo->attachId;
  // The call gets the address of a copy, so the message below still names the ID that was to be
  // released. A failed detach is logged and the close goes on.
  uint32_t record = id;
  if (VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_DETACH, &record) != 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "Ohci: Cannot Release irq handler (ID = %d), errno = %d", static_cast<int>(id), errno);
  }
  OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciCloseHandler done (card # %d).", card->cardNumber);
}

// The driver takes the ID and the time-out as two consecutive 32-bit integers. waitForInterrupt
// treats a nonzero result as no interrupt.
int VN_WAIT_IRQ_TIME(uint32_t id, int32_t timeoutMs) {
  int32_t record[2] = {static_cast<int32_t>(id), timeoutMs};
  return VnPci_Port()->ioctl(VnPciDriverHandle, VNPCI_WAIT_IRQ, record);
}

void OhciRecv_ResetForTests() { gSleepDurationWarned = false; }

// ---- Packet search and receive requests ----

namespace {

// Events that are logged: errors, lost cycles, posted-write and lock failures, and the packets
// of contexts the link does not serve.
constexpr uint32_t kEventsOfInterest = 0xC7C803EA;
// Two seconds. The message in pollEvents prints its own 2, so both have to change together.
constexpr uint64_t kPollingLimitNs = 2000000000ull;

// Compares the pointer with the table and does not read through it, so a handle of a closed card
// can be refused without touching its memory once it has left the table.
bool tableCard(OhciHandle handle) {
  if (handle == nullptr) return false;
  for (OhciHandle entry : OhciCardDevice) {
    if (entry == handle) return true;
  }
  return false;
}

OhciDescriptor* receiveDescriptor(const OhciDevice* card, int index) {
  return reinterpret_cast<OhciDescriptor*>(card->arReqDescr[index]);
}

// The residual count the controller keeps in a buffer's descriptor.
uint32_t residual(const OhciDevice* card, int index) {
  return __atomic_load_n(&receiveDescriptor(card, index)->status, __ATOMIC_ACQUIRE) & OHCI_DESCR_RES_COUNT_MASK;
}

uint32_t bufferQuadlets(const OhciDevice* card) { return card->arReqBufferSize / 4; }

// The residual count starts at the buffer size and falls as data comes in: with 4096 bytes and a
// residual of 4000, 96 bytes or 24 quadlets are filled. A residual above the size would make the
// subtraction wrap, so it counts as a full buffer.
uint32_t filledQuadlets(const OhciDevice* card, int index) {
  const uint32_t res = residual(card, index);
  return res > card->arReqBufferSize ? bufferQuadlets(card) : (card->arReqBufferSize - res) / 4;
}

bool dataPending(const OhciDevice* card) {
  // Without descriptors there is no residual count to read, so nothing can be pending.
  if (card->arReqDescr[0] == nullptr) return false;
  return static_cast<uint32_t>(card->arBufPos) != filledQuadlets(card, card->arBufIndex);
}

// Received quadlets from the read position on, the other buffer's too once this one is full.
uint32_t availableQuadlets(const OhciDevice* card) {
  const int current = card->arBufIndex;
  uint32_t available = filledQuadlets(card, current) - static_cast<uint32_t>(card->arBufPos);
  // The controller moves into the other buffer only when this one has no room left. With 1024
  // quadlets per buffer, position 1000 and 50 quadlets in the other one, 24 + 50 = 74 are
  // available.
  if (residual(card, current) == 0) available += filledQuadlets(card, 1 - current);
  return available;
}

// Lets a packet run across the buffer end: with 1024 quadlets per buffer, position 1020 and index
// 6 reach quadlet 2 of the other buffer. The index must be below availableQuadlets, which is not
// checked here.
uint32_t* quadletAt(const OhciDevice* card, uint32_t index) {
  const uint32_t position = static_cast<uint32_t>(card->arBufPos) + index;
  const uint32_t size = bufferQuadlets(card);
  if (position < size) return reinterpret_cast<uint32_t*>(card->arReqData[card->arBufIndex]) + position;
  return reinterpret_cast<uint32_t*>(card->arReqData[1 - card->arBufIndex]) + (position - size);
}

// The finished buffer is given back to the controller (its residual count restored, its
// branch disarmed) and the other one's branch is armed, so the controller may go on into it.
void switchBuffers(OhciDevice* card) {
  OhciDescriptor* finished = receiveDescriptor(card, card->arBufIndex);
  // Disarmed before the room is given back, so the controller cannot fill this buffer and run on
  // into the one now being read. Slots that still point into this buffer keep their data only
  // until the controller refills it.
  __atomic_store_n(&finished->branch, finished->branch & ~OHCI_BRANCH_Z_MASK, __ATOMIC_RELEASE);
  __atomic_store_n(&finished->status, card->arReqBufferSize, __ATOMIC_RELEASE);
  // The overshoot is kept: a packet that ended at 1030 with 1024 quadlets per buffer leaves the
  // position at 6 in the other one.
  card->arBufPos -= static_cast<int32_t>(bufferQuadlets(card));
  card->arBufIndex = 1 - card->arBufIndex;
  OhciDescriptor* next = receiveDescriptor(card, card->arBufIndex);
  __atomic_store_n(&next->branch, (next->branch & ~OHCI_BRANCH_Z_MASK) | 1u, __ATOMIC_RELEASE);
  // A controller that had stopped at the disarmed branch does not look at it again until it is
  // woken.
  REG_WRITE(card, OHCI_AR_REQ_CONTEXT_SET, OHCI_CONTEXT_WAKE);
}

// Drops what was received up to now: the walk resumes at the end of the filled part.
void dropFilledPart(OhciDevice* card) {
  if (residual(card, card->arBufIndex) == 0) {
    // Set to exactly one buffer, so that the subtraction in switchBuffers gives 0.
    card->arBufPos = static_cast<int32_t>(bufferQuadlets(card));
    switchBuffers(card);
  }
  card->arBufPos = static_cast<int32_t>(filledQuadlets(card, card->arBufIndex));
}

void appendEvent(OhciIsrInfo* isr, uint32_t events) {
  uint32_t index = __atomic_load_n(&isr->writeIndex, __ATOMIC_RELAXED);
  if (index >= OHCI_ISR_RING_SIZE) index = 0;
  // The entry is written before the index is released; OhciSearchPacket loads the index with
  // acquire order and so sees every entry below it.
  __atomic_store_n(&isr->ring[index], events, __ATOMIC_RELAXED);
  __atomic_store_n(&isr->writeIndex, (index + 1) % OHCI_ISR_RING_SIZE, __ATOMIC_RELEASE);
}

// One instance lasts for a whole packet walk, so deliver can tell whether an earlier packet of the
// same walk was stored.
struct Delivery {
  bool delivered = false;  // this call stored a packet
  bool stop = false;       // leave the current packet for the next search
};

// Stores pointers only; the data stays in the receive buffer. full is set last, once the pieces
// and lengths are in place.
void storeSlot(OhciRecvRequest* request, int slot, uint8_t* piece1, int32_t len1, uint8_t* piece2, int32_t len2) {
  request->piece1[slot] = piece1;
  request->len1[slot] = len1;
  request->piece2[slot] = piece2;
  request->len2[slot] = len2;
  request->full[slot] = 1;
}

// Puts a packet into the request of its sender. With both slots full, mode 1 keeps just the newest
// packet. Otherwise, a walk that has already stored something stops, giving the reader a chance to
// empty a slot: A and B fill the slots, C stays in the buffer. If the next walk still finds the
// slot full, C is reported and skipped.
void deliver(OhciDevice* card, uint32_t node, uint8_t* piece1, int32_t len1, uint8_t* piece2, int32_t len2,
             Delivery* delivery) {
  const double step = VornActualStep_Count();
  OhciRemoteCard* entry = node < OHCI_MAX_NODES ? card->nodeTable[node] : nullptr;
  // The table may still have an entry for a node number that is no longer on the bus, so the
  // index, the entry and the number stored in it must all agree.
  if (node >= card->selfIdCount || entry == nullptr || entry->nodeNumber != node) {
    if (step > 0) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "Step %.f, (card # %d) received from invalid FW node ID (%d)", step,
                 card->cardNumber, static_cast<int>(node));
    }
    return;
  }
  OhciRecvRequest* request = entry->request;
  if (request == nullptr) {
    // Reported once per card unless verbose reception is on, since an unwanted sender may repeat
    // its packet in each step.
    if (step >= 1 && (card->verboseRecv != 0 || card->ignoredWarned == 0)) {
      OHCI_WARNING(VORN_LEVEL_ALWAYS,
                   "Step %.f, (card #%d) ignoring packet received from FW id %d, no recv request posted for that node",
                   step, card->cardNumber, static_cast<int>(node));
      card->ignoredWarned = 1;
    }
    return;
  }
  OhciRecvCounters* counters = request->counters;
  const int slot = counters->storeSlot;
  if (request->full[slot] == 0) {
    storeSlot(request, slot, piece1, len1, piece2, len2);
    ++counters->count;
    counters->storeSlot = 1 - slot;
    delivery->delivered = true;
    return;
  }
  if (request->mode == 1) {
    storeSlot(request, 0, piece1, len1, piece2, len2);
    // Slot 0 now has the newest packet, so slot 1 is emptied and both indices are set as if this
    // were the first packet.
    request->full[1] = 0;
    request->readSlot = 0;
    counters->storeSlot = 1;
    counters->count = 1;
    delivery->delivered = true;
    return;
  }
  if (delivery->delivered) {
    delivery->stop = true;
    return;
  }
  if (step > 0) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS,
               "[%.f] Received more than 2 packets in the same step (card # %d, remote card GUID 0x%08x%08x, storeIndex "
               "%d, readIndex %d)",
               step, card->cardNumber, entry->guidHi, entry->guidLo, counters->storeSlot, request->readSlot);
  } else {
    OHCI_WARNING(VORN_LEVEL_DEBUG_INIT,
                 "[%.f] Received more than 2 packets in the same step (card # %d, remote card GUID 0x%08x%08x, "
                 "storeIndex %d, readIndex %d)",
                 step, card->cardNumber, entry->guidHi, entry->guidLo, counters->storeSlot, request->readSlot);
  }
}

// A block write at the read position: its data in one or two pieces.
void takeBlockWrite(OhciDevice* card, uint32_t dataLength, Delivery* delivery) {
  const uint32_t node = (*quadletAt(card, 1) >> 16) & OHCI_NODE_NUMBER_MASK;  // source_ID
  const uint32_t size = bufferQuadlets(card);
  // The data follows four header quadlets. With 1024 quadlets per buffer and position 1010 it
  // starts at 1014, which leaves room for 40 bytes; a packet of 100 bytes becomes pieces of 40 and
  // 60.
  const uint32_t dataStart = static_cast<uint32_t>(card->arBufPos) + 4;
  uint8_t* piece1;
  int32_t len1, len2 = 0;
  uint8_t* piece2 = nullptr;
  if (dataStart >= size) {  // the header filled this buffer: all data is in the other one
    piece1 = card->arReqData[1 - card->arBufIndex] + 4 * (dataStart - size);
    len1 = static_cast<int32_t>(dataLength);
  } else {
    piece1 = card->arReqData[card->arBufIndex] + 4 * dataStart;
    const uint32_t room = 4 * (size - dataStart);
    len1 = static_cast<int32_t>(dataLength < room ? dataLength : room);
    if (dataLength > room) {
      piece2 = card->arReqData[1 - card->arBufIndex];
      len2 = static_cast<int32_t>(dataLength - room);
    }
  }
  const double step = VornActualStep_Count();
  uint32_t first;
  std::memcpy(&first, piece1, 4);
  // This start-up message between the nodes is counted on the card and not delivered, so it takes
  // up no slot of a request. After step 0 the same bytes are ordinary data.
  if (dataLength == 12 && step == 0 && first == 0xCAFEBABE) {
    ++card->mapsDoneCount;
    OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "SearchPacket: (card # %d) LOCAL_MAPS_DONE, FW NodeID %d", card->cardNumber,
              static_cast<int>(node));
    return;
  }
  if (card->verboseRecv != 0) {
    // The trailer comes after the data, which is padded to whole quadlets: 10 bytes take 3, so it
    // is quadlet 7.
    const uint32_t trailer = *quadletAt(card, 4 + (dataLength + 3) / 4);
    const uint32_t speed = (trailer >> 21) & 7;
    if (speed != 2) {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciSearchPacket (card # %d): received speed code not 400 Mbs (%lu)",
                card->cardNumber, static_cast<unsigned long>(speed));
    }
  }
  deliver(card, node, piece1, len1, piece2, len2, delivery);
}

// Covers the codes that walkPackets accepts but merely logs. Codes 1 and 5 have branches of their
// own and unknown ones are dropped earlier, so the null result is not used as a format. A code
// added to the length switch there needs a line here.
const char* tCodeLine(uint32_t tCode) {
  switch (tCode) {
    case 0:
      return "Step %.f, (card # %d) tCode_WRITE_QUADLET_REQUEST";
    case 2:
      return "Step %.f, (card # %d) tCode_WRITE_RESPONSE";
    case 4:
      return "Step %.f, (card # %d) tCode_READ_QUADLET_REQUEST";
    case 6:
      return "Step %.f, (card # %d) tCode_READ_QUADLET_RESPONSE";
    case 7:
      return "Step %.f, (card # %d) tCode_READ_BLOCK_RESPONSE";
    case 9:
      return "Step %.f, (card # %d) tCode_LOCK_REQUEST";
    case 10:
      return "Step %.f, (card # %d) tCode_ISOCH_DATA_BLOCK";
    case 11:
      return "Step %.f, (card # %d) tCode_LOCK_RESPONSE";
    case 14:
      return "Step %.f, (card # %d) tCode_RESERVED_14";
    default:
      return nullptr;
  }
}

// The packets from the read position to the end of what was received; -1 when the walk goes
// beyond twice the buffer size.
int walkPackets(OhciDevice* card) {
  const double step = VornActualStep_Count();
  const int n = card->cardNumber;
  uint64_t bytes = 0;
  Delivery delivery;
  while (true) {
    // Tested before the filled count, because after a packet that crossed the end the position
    // belongs to the other buffer.
    if (static_cast<uint32_t>(card->arBufPos) >= bufferQuadlets(card)) {
      switchBuffers(card);
      continue;
    }
    if (static_cast<uint32_t>(card->arBufPos) == filledQuadlets(card, card->arBufIndex)) break;
    const uint32_t available = availableQuadlets(card);
    const uint32_t tCode = (*quadletAt(card, 0) >> 4) & 0xF;
    uint32_t header = 0;  // quadlets that must be there to know the length
    switch (tCode) {
      case 1: case 5: case 7: case 9: case 11: header = 4; break;
      case 10: header = 2; break;
      default: header = 1; break;
    }
    uint32_t total = 0;
    bool known = true;
    // The length field is read only if it has arrived. If not, total stays 0 and the test of
    // header against available below catches the packet.
    if (header <= available) {
      switch (tCode) {
        // Header, padded data and trailer: 10 bytes of data give 4 + 3 + 1 = 8 quadlets. The
        // formula for codes 7, 9 and 11 comes to the same, 3 + 20 / 4 = 8.
        case 1: total = 4 + (((*quadletAt(card, 3) >> 16) + 3) / 4) + 1; break;
        case 5: total = 5; break;
        case 0: case 6: total = 5; break;
        case 2: case 4: case 14: total = 4; break;
        case 7: case 9: case 11: total = 3 + (((*quadletAt(card, 3) >> 16) + 11) & ~3u) / 4; break;
        case 10: total = 1 + (((*quadletAt(card, 1) >> 16) + 11) & ~3u) / 4; break;
        default: known = false; break;
      }
    }
    // Without a length the start of the next packet cannot be found, so everything received so far
    // is given up.
    if (!known) {
      OHCI_WARNING(VORN_LEVEL_ALWAYS, "Step %.f, Invalid tCode (%d),  card # %d", step, static_cast<int>(tCode), n);
      dropFilledPart(card);
      break;
    }
    if (header > available || total > available) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS,
                 "Step %.f, (card # %d) packet (tCode %d) longer than the data received, dropping the rest of the buffer",
                 step, n, static_cast<int>(tCode));
      dropFilledPart(card);
      break;
    }
    const int32_t start = card->arBufPos;
    if (tCode == 1) {
      takeBlockWrite(card, *quadletAt(card, 3) >> 16, &delivery);
      // The position still stands at this packet, so the next search meets it again.
      if (delivery.stop) {
        card->arBufPos = start;
        break;
      }
    } else if (tCode == 5) {
      // Read into locals before the position moves, since quadletAt counts from it.
      const uint32_t q0 = *quadletAt(card, 0), q1 = *quadletAt(card, 1), q2 = *quadletAt(card, 2);
      const uint32_t length = *quadletAt(card, 3) >> 16;
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSearchPaquet (card # %d) READ_BLOCK_REQ  from FW ID %d, address 0x%04x %08x  data len %d",
                n, static_cast<int>((q1 >> 16) & OHCI_NODE_NUMBER_MASK), q1 & 0xFFFF, q2, static_cast<int>(length));
      // The position stands behind the request while it is being answered, then goes back so that
      // the common advance below counts the packet once.
      card->arBufPos += static_cast<int32_t>(total);
      OhciHandleBlockReadReq(card, q0, q1 >> 16, static_cast<uint16_t>(q1 & 0xFFFF), q2, length);
      card->arBufPos -= static_cast<int32_t>(total);
    } else {
      OHCI_INFO(VORN_LEVEL_DEBUG_RUN, tCodeLine(tCode), step, n);
      if (tCode == 10) {
        OHCI_INFO(VORN_LEVEL_DEBUG_RUN, "OhciSearchPacket (card # %d)  flushing packet dataLen %d length %d", n,
                  static_cast<int>(*quadletAt(card, 1) >> 16), static_cast<int>(4 * total));
      }
    }
    card->arBufPos += static_cast<int32_t>(total);
    bytes += 4ull * total;
    // With buffers of 4096 bytes the walk gives up after more than 8192 bytes, so a steady stream
    // of packets or a wrong residual count cannot keep it here forever.
    if (bytes > 2ull * card->arReqBufferSize) {
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "Please report this problem with the following information");
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "  -> ACT resCount <%6d> <%6d> (card # %d)", static_cast<int>(residual(card, 0)),
                 static_cast<int>(residual(card, 1)), n);
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "  -> currentBuffNum = %d", card->arBufIndex);
      OHCI_ERROR(VORN_LEVEL_ALWAYS, "  -> currentBuffPos = %d", card->arBufPos);
      return -1;
    }
    OhciNanoSleep(OhciNanoSleepDuration);
  }
  return 0;
}

// Step 3 of the search: the events polled from the controller; false after the time-out.
bool pollEvents(OhciDevice* card, int32_t timeout, bool* readByThisCall) {
  OhciIsrInfo* isr = card->isrInfo;
  if (card->pollingMode == 0) {
    REG_WRITE(card, OHCI_INT_MASK_CLEAR, OHCI_INT_MASTER_ENABLE);  // polled: the kernel handler keeps still
    card->pollingMode = 1;
  }
  isr->polling = 0;
  // Events that waitForInterrupt took from the controller are already in the ring, so this search
  // uses them and does not poll.
  if (isr->pending == 0) {
    const uint64_t start = VornClock_NowNs();
    uint32_t events = 0;
    while (true) {
      events = REG_READ(card, OHCI_INT_EVENT_SET);
      // A time-out of -1 means a single look. Any other value is not used as a duration here: the
      // polling lasts until an event or data shows up or two seconds have passed.
      if (events != 0 || timeout == -1 || dataPending(card)) break;
      if (VornClock_NowNs() - start > kPollingLimitNs) {
        OHCI_ERROR(VORN_LEVEL_ALWAYS, "[%.f] OhciSearchPacket: did not receive data after %d seconds",
                   VornActualStep_Count(), 2);
        OHCI_ERROR(VORN_LEVEL_ALWAYS, "1. Model may have been blocked for this duration. Check for deadlock.");
        OHCI_ERROR(VORN_LEVEL_ALWAYS, "2. Try to increase your calculation step.");
        return false;
      }
      VornClock_SleepUs(20);
    }
    if (events != 0) {
      // Stored in the ring like the handler's events, so OhciSearchPacket collects both in the
      // same way.
      appendEvent(isr, events);
      // busReset stays set until the self-IDs are handled: it gates the AT contexts.
      REG_WRITE(card, OHCI_INT_EVENT_CLEAR, events & ~OHCI_INT_BUS_RESET);
      *readByThisCall = true;
    }
  }
  isr->pending = 0;
  return true;
}

// Step 4: back from polling, then the wait for the kernel handler.
bool waitForInterrupt(OhciDevice* card, int32_t timeout, bool* readByThisCall) {
  OhciIsrInfo* isr = card->isrInfo;
  if (card->pollingMode != 0) {
    isr->polling = 0;
    if (isr->ring[0] == 0) {
      // Events raised while the master interrupt was off are collected before it is switched on
      // again, and are noted as pending for a later polled search.
      const uint32_t events = REG_READ(card, OHCI_INT_EVENT_SET);
      if (events != 0) {
        appendEvent(isr, events);
        REG_WRITE(card, OHCI_INT_EVENT_CLEAR, events & ~OHCI_INT_BUS_RESET);
        isr->pending = 1;
        *readByThisCall = true;
      }
    }
    REG_WRITE(card, OHCI_INT_MASK_SET, OHCI_INT_MASTER_ENABLE);
    card->pollingMode = 0;
  }
  // Data already in the buffer makes the wait unnecessary; its interrupt may have been consumed by
  // an earlier search.
  if (timeout != -1 && !dataPending(card) && VN_WAIT_IRQ_TIME(isr->attachId, timeout) != 0) return false;
  return true;
}

}  // namespace

// Spins on the clock, since the usual pause is very short. Zero, negative and fractional times
// below 1 return without waiting.
void OhciNanoSleep(double ns) {
  if (ns <= 0) return;
  const uint64_t wait = static_cast<uint64_t>(ns);
  const uint64_t deadline = VornClock_NowNs() + wait;
  // A clock that only moves when slept on (the tests' clock) is slept on after a short spin.
  for (int spins = 0; VornClock_NowNs() < deadline; ++spins) {
    // The full time is slept, not the remainder, so a long wait on a running clock can last longer
    // than asked.
    if (spins == 4096) {
      VornClock_SleepNs(wait);
      return;
    }
  }
}

// Handles whatever has arrived, in the order bus reset, then packets. Returns -1 for an invalid
// handle, a polling time-out, a bad ring index or a walk that went too far; 0 otherwise, also when
// nothing came in. Delivered packets are seen in the request's slots, not in the result.
int OhciSearchPacket(OhciSearchArg* arg) {
  if (arg == nullptr || !tableCard(arg->handle)) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSearchPacket: system error, invalid Ohci Handle");
    return -1;
  }
  OhciDevice* card = arg->handle;
  OhciIsrInfo* isr = card->isrInfo;
  bool readByThisCall = false;
  if (VornIntDisabled_Get() != 0) {
    if (!pollEvents(card, arg->timeout, &readByThisCall)) return -1;
  } else if (!waitForInterrupt(card, arg->timeout, &readByThisCall)) {
    return 0;
  }
  // Data in the buffer counts as an event of its own. A packet left behind by a stopped walk would
  // otherwise wait for the next interrupt.
  uint32_t flags = dataPending(card) ? static_cast<uint32_t>(OHCI_INT_RQ_PKT) : 0u;
  const uint32_t writeIndex = __atomic_load_n(&isr->writeIndex, __ATOMIC_ACQUIRE);
  if (writeIndex >= OHCI_ISR_RING_SIZE || card->eventReadIdx >= OHCI_ISR_RING_SIZE) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciSearchPacket: (card # %d) invalid interrupt ring index (%u, %u)",
               card->cardNumber, writeIndex, card->eventReadIdx);
    // The read index is brought back into range, so a later search can go on; the events in
    // between are skipped.
    card->eventReadIdx = writeIndex < OHCI_ISR_RING_SIZE ? writeIndex : 0;
    return -1;
  }
  while (card->eventReadIdx != writeIndex) {
    // Entries are merged into one word, so several events of the same kind lead to one pass of
    // handling.
    flags |= __atomic_load_n(&isr->ring[card->eventReadIdx], __ATOMIC_RELAXED);
    card->eventReadIdx = (card->eventReadIdx + 1) % OHCI_ISR_RING_SIZE;
  }
  if (flags == 0) return 0;
  constexpr uint32_t kBusEvents = OHCI_INT_SELF_ID_COMPLETE | OHCI_INT_BUS_RESET | OHCI_INT_REQ_TX_COMPLETE;
  // Events read by this call have not been through the interrupt handler, so the counting and the
  // register work are done here; for the others only the bus reset handling remains.
  if (readByThisCall && (flags & kBusEvents) != 0) {
    if ((flags & OHCI_INT_REQ_TX_COMPLETE) != 0) ++isr->txCompleteCount;
    // A bus reset is masked until its self-ID phase completes, so it is not reported again and again.
    if ((flags & OHCI_INT_BUS_RESET) != 0) REG_WRITE(card, OHCI_INT_MASK_CLEAR, OHCI_INT_BUS_RESET);
    if ((flags & OHCI_INT_SELF_ID_COMPLETE) != 0) {
      // pollEvents and waitForInterrupt leave this bit set. It is cleared before the interrupt is
      // unmasked, or the old reset would be reported again at once.
      REG_WRITE(card, OHCI_INT_EVENT_CLEAR, OHCI_INT_BUS_RESET);
      REG_WRITE(card, OHCI_INT_MASK_SET, OHCI_INT_BUS_RESET);
      OhciHandleBusReset(card);
    }
  } else if ((flags & OHCI_INT_SELF_ID_COMPLETE) != 0) {
    OhciHandleBusReset(card);
  }
  // The event may belong to data that an earlier search has already walked, so the buffer is asked
  // as well.
  if ((flags & (OHCI_INT_ARRQ | OHCI_INT_RQ_PKT)) != 0 && dataPending(card) && walkPackets(card) != 0) return -1;
  if ((flags & kEventsOfInterest) != 0) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_RUN, "[%.f] (card # %d) IRQ 0x%X", VornActualStep_Count(), card->cardNumber, flags);
  }
  return 0;
}

// Posts a request for one remote card, or for all of them if its GUID is zero. The cards keep the
// pointer, so the request must outlive its posting. Returns 22 for a null handle or an unknown
// GUID and 12 when memory runs out.
int OhciAddRecvRequest(OhciHandle handle, OhciRecvRequest* request) {
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAddRecvRequest: Invalid handle");
    return 22;
  }
  // Counters from an earlier posting are used again and reset, so posting twice does not allocate
  // twice. Packets still in the slots are forgotten.
  if (request->counters == nullptr) request->counters = new (std::nothrow) OhciRecvCounters();
  if (request->counters == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAddRecvRequest: insufficient memory");
    return 12;
  }
  *request->counters = {};
  for (int slot = 0; slot < 2; ++slot) {
    request->piece1[slot] = request->piece2[slot] = nullptr;
    request->len1[slot] = request->len2[slot] = 0;
    request->full[slot] = 0;
  }
  request->readSlot = 0;
  OhciDevice* card = handle;
  // Fills the %c of the messages: mode 1 reads "asynchronous", other modes " synchronous".
  const char kind = request->mode == 1 ? 'a' : ' ';
  auto overwriting = [card](const OhciRemoteCard& entry) {
    OHCI_WARNING(VORN_LEVEL_DEBUG_RUN,
                 "OhciAddRecvRequest: (card # %d) remote card with GUID  0x%08x%08x already has a recv request: overwriting",
                 card->cardNumber, entry.guidHi, entry.guidLo);
  };
  if ((request->guidHi | request->guidLo) == 0) {
    // Every entry gets the same request, even those without a card at present, so all senders
    // share its two slots.
    for (OhciRemoteCard& entry : card->remoteCards) {
      if (entry.request != nullptr) overwriting(entry);
      entry.request = request;
    }
    OHCI_INFO(VORN_LEVEL_DEBUG_ALL, "OhciAddRecvRequest: (card # %d) added %csynchronous recv request from any remote card",
              card->cardNumber, kind);
    return 0;
  }
  // Only the entries counted by the last self-ID phase are searched; a card that is not on the bus
  // cannot be given a request by GUID.
  for (int i = 0; i < card->selfIdCount; ++i) {
    OhciRemoteCard& entry = card->remoteCards[i];
    if (entry.guidHi != request->guidHi || entry.guidLo != request->guidLo) continue;
    if (entry.request != nullptr) {
      overwriting(entry);
    } else {
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL,
                "OhciAddRecvRequest: (card # %d) adding %csynchronous recv request from remote card with GUID  0x%08x%08x",
                card->cardNumber, kind, entry.guidHi, entry.guidLo);
    }
    entry.request = request;
    return 0;
  }
  OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciAddRecvRequest: (card # %d) could not find remote card with GUID  0x%08x%08x",
             card->cardNumber, request->guidHi, request->guidLo);
  return 22;
}

// The request is read before the handle is tested and must not be null. It serves as a GUID, not
// as an identity: whatever request stands on the matching entry is taken off, and a zero GUID
// clears all entries, including requests posted for a single card.
int OhciRemoveRecvRequest(OhciHandle handle, OhciRecvRequest* request) {
  if ((request->guidHi | request->guidLo) == 0) {
    if (handle == nullptr) return 22;
    for (OhciRemoteCard& entry : handle->remoteCards) entry.request = nullptr;
    return 0;
  }
  if (handle == nullptr) {
    OHCI_ERROR(VORN_LEVEL_ALWAYS, "OhciRemoveRecvRequest: Invalid handle");
    return 22;
  }
  for (OhciRemoteCard& entry : handle->remoteCards) {
    if (entry.guidHi == request->guidHi && entry.guidLo == request->guidLo && entry.request != nullptr) {
      entry.request = nullptr;
      OHCI_INFO(VORN_LEVEL_DEBUG_ALL,
                "OhciRemoveRecvRequest: (card # %d) removed recv request from remote card with GUID  0x%08x%08x",
                handle->cardNumber, request->guidHi, request->guidLo);
      return 0;
    }
  }
  // A request that is not posted is no error: the wanted state already holds, so the result is 0.
  OHCI_WARNING(VORN_LEVEL_DEBUG_INIT,
               "OhciRemoveRecvRequest: (card # %d) could not find recv request from remote card with GUID  0x%08x%08x",
               handle->cardNumber, request->guidHi, request->guidLo);
  return 0;
}

int OhciRemoveAllRecvRequests(OhciHandle handle) {
  if (handle == nullptr) return 22;
  // Every entry, not only the first linkActiveCount: a request on an entry of a card that left
  // the bus must not stay behind the poster's back.
  for (OhciRemoteCard& entry : handle->remoteCards) entry.request = nullptr;
  return 0;
}

// Frees the counters only; the request belongs to the caller. It must be off all cards first,
// because deliver reads the counters without a test. The null pointer makes a second call harmless
// and lets OhciAddRecvRequest allocate again.
void OhciFreeRecvRequest(OhciRecvRequest* request) {
  delete request->counters;
  request->counters = nullptr;
}
