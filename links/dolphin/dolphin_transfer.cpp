// One packet per link and step. The sender builds the slot in its buffer (data, then the
// packet's number) and copies the whole slot into the receiver's segment; the receiver polls the
// number word of the slot it expects, then takes the data. Packet numbers run 1 to 99 and wrap;
// slot 0 only ever holds the test block. Nothing is allocated here.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "links/dolphin/dolphin_state.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"

namespace {

constexpr uint32_t kPollsPerClockRead = 64;

inline uint32_t nextNumber(uint32_t counter) { return counter >= COMMRT_DOLPHIN_LAST_PACKET ? 1 : counter + 1; }

inline double microseconds(uint64_t ns) { return static_cast<double>(ns) / 1000.0; }

// The number word follows the data, so it is 4-byte aligned only when the data length is; the
// sender's copy releases the word after the data, and the acquire makes the data visible.
inline uint32_t loadNumber(uint8_t* word) {
  if ((reinterpret_cast<uintptr_t>(word) & 3u) == 0) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(word)).load(std::memory_order_acquire);
  }
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | std::atomic_ref<uint8_t>(word[i]).load(std::memory_order_acquire);
  return value;
}

inline void clearNumber(uint8_t* word) {
  if ((reinterpret_cast<uintptr_t>(word) & 3u) == 0) {
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(word)).store(0, std::memory_order_relaxed);
    return;
  }
  for (int i = 0; i < 4; ++i) std::atomic_ref<uint8_t>(word[i]).store(0, std::memory_order_relaxed);
}

uint32_t dataWord(const uint8_t* data, uint32_t length, uint32_t index) {
  uint32_t word = 0;
  if ((index + 1) * 4 <= length) std::memcpy(&word, data + index * 4, sizeof word);
  return word;
}

void logWords(FILE* log, char side, const uint8_t* data, uint32_t length) {
  if (length < 32) return;
  uint32_t w[8];
  for (uint32_t i = 0; i < 8; ++i) w[i] = dataWord(data, length, i);
  std::fprintf(log, "%c(%p): %x %x %x %x %x %x %x %x\n", side, static_cast<const void*>(data), w[0], w[1], w[2], w[3],
               w[4], w[5], w[6], w[7]);
}

// A copy that fails with anything but the transient error, or keeps failing with it for 6 step
// periods, fails the send: said once per link.
int copyFailed(CommRtDolphinLink* link, sci_error_t error, int copies) {
  if (!link->copyFailureReported) {
    link->copyFailureReported = true;
    VORN_ERROR(VORN_LEVEL_ALWAYS, "CommRtSendDolphin: SCIMemCpy to logical node %d failed - Error code 0x%x (%d copies)",
               link->peer, error, copies);
  }
  return 22;
}

void recordReceived(uint32_t n, uint32_t word, uint32_t polls, double step, double waitedUs) {
  if (!gDolphin.verboseRecv || gDolphin.recordingStopped) return;
  gDolphin.received[n] = {word, polls, step, waitedUs};
}

}  // namespace

int CommRtSendDolphin(void* record, void*, void*) {
  auto* link = static_cast<CommRtDolphinLink*>(record);
  const DolphinSisci& sci = gDolphin.sci;
  const uint32_t n = nextNumber(link->packetCounter);
  link->packetCounter = n;
  const uint32_t offset = n * link->slotSize;
  uint8_t* slot = link->buffer + offset;
  CommRtBlkList_Gather(link->blocks, slot);
  std::memcpy(slot + link->dataLength, &n, sizeof n);

  const bool checked = gDolphin.errorCheck;
  const uint64_t start = VornClock_NowNs();
  int copies = 0;
  sci_error_t error = SCI_ERROR_OK;
  for (;;) {
    ++copies;
    sci.SCIMemCpy(checked ? link->sequence : nullptr, slot, link->remoteMap, offset, link->slotSize,
                  checked ? sci.SCI_FLAG_ERROR_CHECK : 0, &error);
    if (error != SCI_ERROR_TRANSFER_FAILED) break;
    if (VornClock_NowNs() - start >= gDolphin.stepLimitNs) return copyFailed(link, error, copies);
  }
  if (error != SCI_ERROR_OK) return copyFailed(link, error, copies);
  const double step = VornActualStep_Count();
  if (gDolphin.debugLogs) {
    std::fprintf(gDolphin.sendLog, "send                               packet no %d (%10.1f)\n", static_cast<int>(n),
                 step);
    logWords(gDolphin.sendLog, 'S', slot, link->dataLength);
  }
  if (checked && copies > 1) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Ran %d times SCIMemCPY()at step %10.1f (for %4.6f us)", copies, step,
               microseconds(VornClock_NowNs() - start));
  }
  return 0;
}

int CommRtRecvDolphin(void* record, void*, void*) {
  auto* link = static_cast<CommRtDolphinLink*>(record);
  const uint32_t n = nextNumber(link->packetCounter);
  link->packetCounter = n;
  const uint32_t offset = n * link->slotSize;
  uint8_t* slot = link->localAddress + offset;
  uint8_t* word = slot + link->dataLength;

  const uint64_t start = VornClock_NowNs();
  uint64_t now = start;
  uint32_t polls = 0;
  uint32_t found = 0;
  for (;;) {
    found = loadNumber(word);
    ++polls;
    if (found == n) break;
    if (polls % kPollsPerClockRead != 0) continue;
    now = VornClock_NowNs();
    if (now - start < gDolphin.stepLimitNs) continue;
    const double step = VornActualStep_Count();
    const double waitedUs = microseconds(now - start);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Lost packet %4d (read %d at step %10.1f). Waited for %6.6f us (loop %d)",
               static_cast<int>(n), static_cast<int>(found), step, waitedUs, static_cast<int>(polls));
    if (gDolphin.debugLogs) {
      std::fprintf(gDolphin.recvLog, "Lost packet %4d (read %d at step %10.1f). Waited for %6.6f us (loop %d)!\n\n",
                   static_cast<int>(n), static_cast<int>(found), step, waitedUs, static_cast<int>(polls));
    }
    if (gDolphin.verboseRecv && !gDolphin.recordingStopped) {
      recordReceived(n, found, polls, step, waitedUs);
      gDolphin.lossRecorded = true;
      gDolphin.recordingStopped = true;
    }
    return 22;
  }
  const bool timed = gDolphin.debugLogs || gDolphin.verboseRecv;
  const double waitedUs = timed ? microseconds(VornClock_NowNs() - start) : 0.0;
  clearNumber(word);
  uint8_t* data = link->buffer + offset;
  std::memcpy(data, slot, link->dataLength);
  if (timed) {
    const double step = VornActualStep_Count();
    if (gDolphin.debugLogs) {
      std::fprintf(gDolphin.recvLog, "read                               packet no %d (loop %d times at step %8.1f)\n",
                   static_cast<int>(n), static_cast<int>(polls), step);
      logWords(gDolphin.recvLog, 'R', data, link->dataLength);
    }
    recordReceived(n, dataWord(data, link->dataLength, 2), polls, step, waitedUs);
  }
  CommRtBlkList_Scatter(link->blocks, data);
  link->lastReceived = n;
  return 0;
}
