/*
 * Computes how large a controller's shared region must be and verifies a region's layout before
 * its contents are relied on. A single walk serves both the check and the search for the parameter
 * arrays, following header, controller area, block areas and arrays in that order. It tests that
 * each field lies inside the region before loading it, so the order of its tests matters.
 */
#include "async/async_region.h"

#include <cstdio>

namespace AsyncRegion {

size_t regionSize(int sends, const int* sendWidths, const int* sendParams, int recvs, const int* recvWidths,
                  const int* recvParams, int ctrlParams) {
  size_t size = headerSize(0, 0) + kCtrlAreaSize;
  for (int i = 0; i < sends; ++i) {
    // Each block adds its 4-byte offset entry, fixed part, data and parameter array. One send
    // block of width 2 without any parameters gives 12197 + 5164 + 4 + 4 = 17369 bytes.
    size += 4 + kSendAreaFixed + 8 * static_cast<size_t>(sendWidths[i]) + paramArraySize(sendParams[i]);
  }
  for (int i = 0; i < recvs; ++i) {
    size += 4 + kRecvAreaFixed + 8 * static_cast<size_t>(recvWidths[i]) + paramArraySize(recvParams[i]);
  }
  return size + 4 * static_cast<size_t>(sends + recvs) + paramArraySize(ctrlParams);
}

void storeString(uint8_t* base, size_t offset, const char* text) {
  // At most 999 characters are taken, leaving room for the NUL; a null text is stored as an empty
  // string.
  size_t length = text != nullptr ? strnlen(text, kStringSize - 1) : 0;
  if (length > 0) std::memcpy(base + offset, text, length);
  base[offset + length] = 0;
}

namespace {

bool fail(char* why, size_t whySize, const char* text, long long value) {
  std::snprintf(why, whySize, "%s (%lld)", text, value);
  return false;
}

// Walks the header and the areas in order; the parameter arrays' start through *arrays.
bool walk(const uint8_t* base, size_t size, size_t* arrays, char* why, size_t whySize) {
  if (size < kAreaOffsets) return fail(why, whySize, "region smaller than its header", static_cast<long long>(size));
  int sends = load<int32_t>(base, kNumSend);
  int recvs = load<int32_t>(base, kNumRecv);
  // The upper limits match the registry's byte-sized counters and keep the sums below small.
  if (sends < 0 || recvs < 0 || sends > 255 || recvs > 255) return fail(why, whySize, "bad block counts", sends);
  size_t ctrl = headerSize(sends, recvs);
  // A negative offset turns into a huge size_t and so cannot match. With one send and one receive
  // block the expected value is 68 + 8 = 76.
  if (static_cast<size_t>(load<int32_t>(base, kCtrlOffset)) != ctrl) {
    return fail(why, whySize, "controller offset does not follow the header", load<int32_t>(base, kCtrlOffset));
  }
  size_t next = ctrl + kCtrlAreaSize;
  // Once this holds, the offset table, which lies ahead of the controller area, is inside the
  // region too and can be read below.
  if (next > size) return fail(why, whySize, "controller area beyond the region", static_cast<long long>(next));
  for (int i = 0; i < sends + recvs; ++i) {
    auto offset = static_cast<size_t>(load<int32_t>(base, kAreaOffsets + 4 * static_cast<size_t>(i)));
    bool send = i < sends;
    size_t fixed = send ? kSendAreaFixed : kRecvAreaFixed;
    // Every area must begin exactly where the previous one ended, which rules out gaps and
    // overlaps.
    if (offset != next || offset + fixed > size) return fail(why, whySize, "area offset out of place", i);
    int dataSize = load<int32_t>(base, offset + (send ? kSendDataSize : kRecvDataSize));
    // The data must be whole 8-byte values, and the sign is tested before the size is cast to
    // unsigned.
    if (dataSize < 0 || dataSize % 8 != 0 || offset + fixed + static_cast<size_t>(dataSize) > size) {
      return fail(why, whySize, "area data beyond the region", i);
    }
    next = offset + fixed + static_cast<size_t>(dataSize);
  }
  *arrays = next;
  size_t cursor = next;
  // One array belongs to the controller and one to each block, and an empty array still takes its
  // 4 count bytes.
  for (int i = 0; i < 1 + sends + recvs; ++i) {
    if (cursor + 4 > size) return fail(why, whySize, "parameter array beyond the region", i);
    int count = load<int32_t>(base, cursor);
    if (count < 0 || cursor + paramArraySize(count) > size) return fail(why, whySize, "parameter array too long", i);
    cursor += paramArraySize(count);
  }
  return true;
}

}  // namespace

size_t paramArraysStart(const uint8_t* base, size_t size) {
  // The reason is cut to this small buffer and dropped. 0 can stand for failure because a valid
  // start is at least 12197.
  char why[8];
  size_t arrays = 0;
  return walk(base, size, &arrays, why, sizeof why) ? arrays : 0;
}

int check(const uint8_t* base, size_t size, char* why, size_t whySize) {
  size_t arrays = 0;
  return walk(base, size, &arrays, why, whySize) ? 0 : -1;
}

}  // namespace AsyncRegion
