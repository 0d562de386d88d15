// The segments of a link: this side's own segment, created and exported; on the send side the
// connection to the receiver's segment with its map and sequence, and the test block written to
// slot 0 of it; the link's buffer. Every wait for the peer is bounded and ends on a stop.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "links/dolphin/dolphin_state.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/stop_request.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_wait_notice.h"

namespace {

constexpr uint64_t kNsPerS = 1000000000u;
constexpr uint32_t kTestBlockSize = 128;

// The id travels in the pointer value itself, so the callback argument points at no storage that
// would have to outlive the segment.
void* idArgument(uint32_t id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }

// Only the exact text "ON" selects the long budget; "on" or "1" leaves the short one. The
// environment is read again at each call, so the waits and the messages that quote the budget go
// through the same test.
bool debugTimeouts() {
  const char* text = std::getenv("VORN_DEBUG");
  return text != nullptr && std::strcmp(text, "ON") == 0;
}

int budgetS() { return debugTimeouts() ? COMMRT_DOLPHIN_SETUP_TIMEOUT_DEBUG_S : COMMRT_DOLPHIN_SETUP_TIMEOUT_S; }

// The format must take exactly one argument, the error code. The 22 lets a caller report and leave
// in one statement; what the link already holds stays in its fields for DolphinSegments_Close.
int failed(const char* format, sci_error_t error) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, format, error);
  return 22;
}

// A wait for the peer that ran out or was stopped: its message, error 48 and 22.
int gaveUp(const CommRtDolphinLink* link, const char* what) {
  // expired() is true for a stop as well as for a spent budget, so the stop flag is read again
  // here to pick the message that fits.
  if (DolphinStopRequested()) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "InternalBufPrepDolphin: stop requested while waiting for %s of logical node %d",
               what, link->peer);
  } else {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "InternalBufPrepDolphin: %s of logical node %d did not come within %d s", what,
               link->peer, budgetS());
  }
  ERROR_STATUS(48, "DolphinExtraInitFunc");
  return 22;
}

// Callers test this after a failed attempt, so at least one attempt is made even when an earlier
// step has used up the budget.
bool expired(uint64_t start) { return DolphinStopRequested() || VornClock_NowNs() - start >= DolphinSetupBudgetNs(); }

// Connects to the receiver's segment, which the peer creates in its own time.
int connectRemote(CommRtDolphinLink* link, uint64_t start) {
  DolphinSisci& sci = gDolphin.sci;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Connect to remote segment (id=0x%x) .... ", link->remoteSegmentId);
  bool reported = false;
  VornWaitNotice notice;
  for (;;) {
    sci_error_t error = SCI_ERROR_OK;
    // The peer may not have exported its segment yet, so an error here is normally a reason to try
    // again. Only an illegal parameter ends the loop at once, because the same arguments would
    // fail the same way each time.
    sci.SCIConnectSegment(link->descriptor, &link->remoteSegment, static_cast<uint32_t>(link->remoteNodeId),
                          link->remoteSegmentId, static_cast<uint32_t>(link->adapter), remoteSegment_cb,
                          idArgument(link->remoteSegmentId), sci.SCI_INFINITE_TIMEOUT, 0, &error);
    if (error == SCI_ERROR_OK) return 0;
    // A null handle tells DolphinSegments_Close that there is no connection to undo.
    link->remoteSegment = nullptr;
    if (error == SCI_ERROR_ILLEGAL_PARAMETER) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "One of the parameter passed to SCIConnectSegment() is illegal.");
      return 22;
    }
    // The loop retries every few microseconds, so only the first error is printed; a later,
    // different code is not shown.
    if (!reported) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Connect error=0x%x", error);
      reported = true;
    }
    if (expired(start)) return gaveUp(link, "the segment");
    int waitedS = 0;
    if (VornWaitNotice_Due(&notice, &waitedS)) {
      VORN_INFO(VORN_LEVEL_ALWAYS, "InternalBufPrepDolphin: waiting for the segment 0x%x of logical node %d (%d s of %d s)",
                link->remoteSegmentId, link->peer, waitedS, budgetS());
    }
    VornClock_SleepUs(5);
  }
}

// The test block through the sequence: start it, copy, check; start over on an unknown result.
int writeTestBlock(CommRtDolphinLink* link, uint64_t start) {
  DolphinSisci& sci = gDolphin.sci;
  uint8_t block[kTestBlockSize] = {};
  const uint32_t magic = COMMRT_DOLPHIN_TEST_MAGIC;
  const uint32_t one = 1;
  // The magic fills bytes 0 to 3 and the number 1 bytes 124 to 127, the last word of the 128-byte
  // block; the rest is zero. A slot is at least 128 bytes long, so the block written at offset 0
  // stays inside slot 0, whatever the link's data length.
  std::memcpy(block, &magic, sizeof magic);
  std::memcpy(block + 124, &one, sizeof one);
  for (;;) {
    sci_error_t error = SCI_ERROR_OK;
    // This loop spins without a sleep; a stop or the spent budget ends it.
    while ((link->sequenceStatus = sci.SCIStartSequence(link->sequence, 0, &error)) != SCI_SEQUENCE_OK) {
      if (expired(start)) return gaveUp(link, "a started sequence to the segment");
    }
    int attempts = 0;
    // A failed transfer is transient and the same block is copied again. Any other error leaves
    // the loop and fails the set-up below.
    do {
      sci.SCIMemCpy(link->sequence, block, link->remoteMap, 0, kTestBlockSize, sci.SCI_FLAG_ERROR_CHECK, &error);
      ++attempts;
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Node %d sends data %d times (erro 0x%x)", link->thisNode, attempts, error);
      if (error == SCI_ERROR_TRANSFER_FAILED && expired(start)) return gaveUp(link, "a copy of the test block to the segment");
    } while (error == SCI_ERROR_TRANSFER_FAILED);
    if (error != SCI_ERROR_OK) return failed("SCIMemCpy failed - Error code 0x%x", error);
    // A retry result means checking again, without a new copy. A result that is neither OK, retry
    // nor not found falls through to the bottom of the outer loop, which starts the sequence anew
    // and copies the block again.
    while ((link->sequenceStatus = sci.SCICheckSequence(link->sequence, 0, &error)) == SCI_SEQUENCE_RETRY) {
      if (expired(start)) return gaveUp(link, "a checked sequence to the segment");
    }
    if (link->sequenceStatus == SCI_SEQUENCE_OK) return 0;
    if (link->sequenceStatus == SCI_SEQUENCE_NOT_FOUND) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "COULDN'T find the sequence!");
      return 0;
    }
    if (expired(start)) return gaveUp(link, "a checked sequence to the segment");
  }
}

int connectSendSide(CommRtDolphinLink* link) {
  DolphinSisci& sci = gDolphin.sci;
  // One start time serves both the connection and the test block, so they share a single budget:
  // with 15 s, a segment that appears after 10 s leaves 5 s for the test block.
  const uint64_t start = VornClock_NowNs();
  int result = connectRemote(link, start);
  if (result != 0) return result;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Remote segment (id=0x%x) is connected. Map will be %d bytes.", link->remoteSegmentId,
            static_cast<int>(link->segmentSize));
  sci_error_t error = SCI_ERROR_OK;
  link->remoteAddress = static_cast<volatile uint8_t*>(
      sci.SCIMapRemoteSegment(link->remoteSegment, &link->remoteMap, 0, link->segmentSize, nullptr, 0, &error));
  if (error != SCI_ERROR_OK) {
    // With the map null, DolphinSegments_Close skips the unmap but still disconnects the segment,
    // which it does only when no remote map is left.
    link->remoteMap = nullptr;
    return failed("SCIMapRemoteSegment failed - Error code 0x%x\n", error);
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Remote segment (id=0x%x) is mapped to user space.", link->remoteSegmentId);
  sci.SCICreateMapSequence(link->remoteMap, &link->sequence, 0, &error);
  if (error != SCI_ERROR_OK) {
    link->sequence = nullptr;
    return failed("SCICreateMapSequence failed - Error code 0x%x\n", error);
  }
  result = writeTestBlock(link, start);
  if (result != 0) return result;
  // Without the error check CommRtSendDolphin passes a null sequence to SCIMemCpy, so the sequence
  // was needed for the test block alone. If the removal fails, the handle is kept and
  // DolphinSegments_Close tries again.
  if (!gDolphin.errorCheck) {
    sci.SCIRemoveSequence(link->sequence, 0, &error);
    if (error != SCI_ERROR_OK) return failed("SCIRemoveSequence failed - Error code 0x%x", error);
    link->sequence = nullptr;
  }
  return 0;
}

// For callers that must carry on after an error, such as the release steps; failed() is the
// variant that also gives the return code.
void report(const char* format, sci_error_t error) { VORN_ERROR(VORN_LEVEL_ALWAYS, format, error); }

}  // namespace

// The cast comes before the multiplication because 15 s is already 15,000,000,000 ns, more than 32
// bits hold.
uint64_t DolphinSetupBudgetNs() { return static_cast<uint64_t>(budgetS()) * kNsPerS; }

// Relaxed order is enough, since only the flag's own value is used and no other data is read on
// the strength of it.
bool DolphinStopRequested() { return GBLbuf[0].load(std::memory_order_relaxed) == 1; }

// Creates and exports this side's segment without waiting for the peer. It must run before
// DolphinSegments_Connect, which uses the descriptor, sizes and segment ids set here. A failure
// returns at once and releases nothing; the handles obtained so far remain in the link for
// DolphinSegments_Close, which goes by null and non-null fields.
int DolphinSegments_Setup(CommRtDolphinLink* link) {
  DolphinSisci& sci = gDolphin.sci;
  // For 200 data bytes: 200 / 128 is 1 with 72 left over, so 2 units, a slot of 256 bytes and a
  // segment of 25600. With 124 bytes the data and its number just fill one unit; 125 bytes need
  // two.
  link->slotUnits = CommRtDolphin_SlotUnits(link->dataLength);
  link->slotSize = link->slotUnits * COMMRT_DOLPHIN_SLOT_UNIT;
  link->segmentSize = CommRtDolphin_SegmentSize(link->dataLength);
  sci_error_t error = SCI_ERROR_OK;
  sci.SCIOpen(&link->descriptor, 0, &error);
  if (error != SCI_ERROR_OK) {
    link->descriptor = nullptr;
    return failed("SCIOpen failed - Error code 0x%x", error);
  }
  const bool sending = link->direction == 1;
  const int peer = CommRtRealPeer(link->peer);
  uint32_t receiverSegment = 0;
  uint32_t senderSegment = 0;
  // Both ends must pass the same sender and receiver or their ids would not match. If node 3 sends
  // to node 5, the sending side passes its own 3 and the peer 5, the receiving side the peer 3 and
  // its own 5: the pair is (3, 5) on both.
  CommRtDolphin_SegmentIds(sending ? link->thisNode : peer, sending ? peer : link->thisNode, &receiverSegment,
                           &senderSegment);
  link->localSegmentId = sending ? senderSegment : receiverSegment;
  link->remoteSegmentId = sending ? receiverSegment : senderSegment;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "(Node %d dir %d)Local segment ID %x and remote %x.", link->thisNode,
            link->direction, link->localSegmentId, link->remoteSegmentId);

  const uint32_t adapter = static_cast<uint32_t>(link->adapter);
  sci.SCICreateSegment(link->descriptor, &link->localSegment, link->localSegmentId, link->segmentSize, localSegment_cb,
                       idArgument(link->localSegmentId), 0, &error);
  if (error != SCI_ERROR_OK) {
    link->localSegment = nullptr;
    report("SCICreateSegment failed - Error code 0x%x", error);
    if (error == SCI_ERROR_SEGMENT_EXISTS) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "The segment 0x%x exists already: another model probably runs on the same SCI nodes",
                 link->localSegmentId);
    }
    return 22;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Local segment (id=0x%x, size=%d) is created.", link->localSegmentId,
            static_cast<int>(link->segmentSize));
  sci.SCIPrepareSegment(link->localSegment, adapter, 0, &error);
  if (error != SCI_ERROR_OK) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "SCIPrepareSegment failed - Error 0x%x adapter=%d, id=0x%x, size=%d", error,
               link->adapter, link->localSegmentId, static_cast<int>(link->segmentSize));
    return 22;
  }
  link->localAddress = static_cast<uint8_t*>(
      sci.SCIMapLocalSegment(link->localSegment, &link->localMap, 0, link->segmentSize, nullptr, 0, &error));
  if (error != SCI_ERROR_OK) {
    link->localMap = nullptr;
    link->localAddress = nullptr;
    return failed("SCIMapLocalSegment failed - Error code 0x%x", error);
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Local segment (id=0x%x) is mapped to user space (0x%lx).", link->localSegmentId,
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(link->localAddress)));
  // Exporting comes last, once the segment is prepared and mapped; until then the peer's
  // connectRemote keeps retrying.
  sci.SCISetSegmentAvailable(link->localSegment, adapter, 0, &error);
  if (error != SCI_ERROR_OK) return failed("SCISetSegmentAvailable failed - Error code 0x%x", error);
  // Set only after success, so that DolphinSegments_Close withdraws just what was made available.
  link->localAvailable = true;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Local segment (id=0x%x, size=%d) is now available.", link->localSegmentId,
            static_cast<int>(link->segmentSize));
  return 0;
}

int DolphinSegments_Connect(CommRtDolphinLink* link) {
  // Only the sending side waits for its peer here; a receiving link goes straight on to its
  // buffer.
  if (link->direction == 1) {
    const int result = connectSendSide(link);
    if (result != 0) return result;
  }
  // A segment is 100 slots, each longer than the data, so it can be smaller only if the 32-bit
  // product wrapped: 42,949,673 bytes need 335,545 units, and times 12,800 that wraps to 8,704.
  if (link->segmentSize < link->dataLength) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Not enough memory to prepare the send!");
    return 12;
  }
  // The buffer has the segment's layout, so the transfer routines use one offset, number times
  // slot size, for both. The sender copies whole slots, and zeroed memory gives the padding after
  // the number a defined content.
  link->buffer = static_cast<uint8_t*>(std::calloc(1, link->segmentSize));
  if (link->buffer == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot alloc memmory to prepare the send buffer!");
    return 12;
  }
  FILE* log = link->direction == 1 ? gDolphin.sendLog : gDolphin.recvLog;
  if (gDolphin.debugLogs && log != nullptr) std::fprintf(log, "alloc memDescr at %p\n", static_cast<void*>(link->buffer));
  return 0;
}

// Everything the link holds, in the order the library needs: the sequence and the remote map
// before the connection, the local segment unavailable before its map goes, its map before the
// segment. A step that fails leaves the steps that depend on it undone.
void DolphinSegments_Close(CommRtDolphinLink* link) {
  DolphinSisci& sci = gDolphin.sci;
  sci_error_t error = SCI_ERROR_OK;
  if (link->sequence != nullptr) {
    sci.SCIRemoveSequence(link->sequence, 0, &error);
    link->sequence = nullptr;
  }
  if (link->remoteMap != nullptr) {
    sci.SCIUnmapSegment(link->remoteMap, 0, &error);
    if (error != SCI_ERROR_OK) report("SCIUnmapSegment (remote) failed - Error code 0x%x\n", error);
    if (error == SCI_ERROR_OK) link->remoteMap = nullptr;
  }
  // A remote map that could not be removed still depends on the connection, so the connection is
  // then left in place.
  if (link->remoteSegment != nullptr && link->remoteMap == nullptr) {
    sci.SCIDisconnectSegment(link->remoteSegment, 0, &error);
    if (error != SCI_ERROR_OK) report("SCIDisconnectSegment failed - Error code 0x%x", error);
    link->remoteSegment = nullptr;
  }
  if (link->localSegment != nullptr) {
    // The withdrawal below may be skipped, and an error left over from the remote side must not be
    // taken for its result.
    error = SCI_ERROR_OK;
    if (link->localAvailable) sci.SCISetSegmentUnavailable(link->localSegment, static_cast<uint32_t>(link->adapter), 0, &error);
    link->localAvailable = false;
    if (error != SCI_ERROR_OK) {
      report("SCISetSegmentUnavailable failed - Error code 0x%x", error);
    } else {
      if (link->localMap != nullptr) {
        sci.SCIUnmapSegment(link->localMap, 0, &error);
        if (error != SCI_ERROR_OK) report("SCIUnmapSegment failed - Error code 0x%x\n", error);
        if (error == SCI_ERROR_OK) link->localMap = nullptr;
      }
      // True also when the segment was never mapped, as after a failed SCIPrepareSegment; the
      // segment is then removed directly.
      if (link->localMap == nullptr) {
        sci.SCIRemoveSegment(link->localSegment, 0, &error);
        if (error != SCI_ERROR_OK) report("SCIRemoveSegment failed - Error code 0x%x", error);
        link->localSegment = nullptr;
      }
    }
  }
  if (link->descriptor != nullptr) {
    sci.SCIClose(link->descriptor, 0, &error);
    link->descriptor = nullptr;
  }
  // free accepts null, so a link whose set-up ended before the buffer was allocated passes through
  // here too.
  std::free(link->buffer);
  link->buffer = nullptr;
  // Both addresses pointed into the maps and must not be used after the release.
  link->localAddress = nullptr;
  link->remoteAddress = nullptr;
}
