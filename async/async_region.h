// The shared region of one asynchronous controller, byte for byte: a header, the controller's
// area, one area per send block and per receive block, then the parameter arrays. Nothing is
// aligned (every block area starts at an odd offset), so fields are read and written with
// memcpy and the locks are the slot forms of os/vorn_slot_locks.h. Both the model and the
// asynchronous process (async/qorlink) are built on this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/vorn_slot_locks.h"
#include "rtcore/byte_cursor.h"

namespace AsyncRegion {

inline constexpr size_t kSemSize = 16;
inline constexpr size_t kMutexSize = 24;
inline constexpr size_t kStringSize = 1000;

// Header.
inline constexpr size_t kNumSend = 0;
inline constexpr size_t kNumRecv = 4;
inline constexpr size_t kMainSend = 8;
inline constexpr size_t kMainLock = kMainSend + kSemSize;
inline constexpr size_t kMainRecv = kMainLock + kSemSize;
inline constexpr size_t kCtrlOffset = kMainRecv + kSemSize;
inline constexpr size_t kExecState = kCtrlOffset + 4;
inline constexpr size_t kCtrlIntParam = kExecState + 4;
inline constexpr size_t kAreaOffsets = kCtrlIntParam + 4;
static_assert(kMainLock == 24 && kMainRecv == 40 && kCtrlOffset == 56 && kExecState == 60 && kAreaOffsets == 68);

// Controller area.
inline constexpr size_t kCtrlFloatCount = 12;
inline constexpr size_t kCtrlStringCount = 12;
inline constexpr size_t kCtrlId = 0;
inline constexpr size_t kCtrlFloatParams = 1;
inline constexpr size_t kCtrlStringParams = kCtrlFloatParams + 8 * kCtrlFloatCount;
inline constexpr size_t kResumeTsc = kCtrlStringParams + kStringSize * kCtrlStringCount;
inline constexpr size_t kPauseTsc = kResumeTsc + 8;
inline constexpr size_t kStepTsc = kPauseTsc + 8;
inline constexpr size_t kModelTime = kStepTsc + 8;
inline constexpr size_t kCtrlAreaSize = kModelTime + 8;
static_assert(kCtrlStringParams == 97 && kResumeTsc == 12097 && kModelTime == 12121 && kCtrlAreaSize == 12129);

// Send area.
inline constexpr size_t kBlockFloatCount = 5;
inline constexpr size_t kBlockStringCount = 5;
inline constexpr size_t kSendDataReady = 0;
inline constexpr size_t kSendAckSem = kSendDataReady + kSemSize;
inline constexpr size_t kSendAreaLock = kSendAckSem + kSemSize;
inline constexpr size_t kSendId = kSendAreaLock + kSemSize;
inline constexpr size_t kSendMode = kSendId + 4;  // a byte, then three zero bytes
inline constexpr size_t kSendDataSize = kSendMode + 4;
inline constexpr size_t kSendOutputValue = kSendDataSize + 4;
inline constexpr size_t kSendFloatParams = kSendOutputValue + 8;
inline constexpr size_t kSendStringParams = kSendFloatParams + 8 * kBlockFloatCount;
inline constexpr size_t kSendCount = kSendStringParams + kStringSize * kBlockStringCount;
inline constexpr size_t kSendMutex = kSendCount + 4;
inline constexpr size_t kSendOptimized = kSendMutex + kMutexSize;
inline constexpr size_t kSendData = kSendOptimized + 4;
inline constexpr size_t kSendAreaFixed = kSendData;
static_assert(kSendId == 48 && kSendOutputValue == 60 && kSendStringParams == 108 && kSendCount == 5108 &&
              kSendMutex == 5112 && kSendOptimized == 5136 && kSendData == 5140);

// Receive area.
inline constexpr size_t kRecvAreaLock = 0;
inline constexpr size_t kRecvId = kRecvAreaLock + kSemSize;
inline constexpr size_t kRecvDataSize = kRecvId + 4;
inline constexpr size_t kRecvOutputValue = kRecvDataSize + 4;
inline constexpr size_t kRecvDataFlag = kRecvOutputValue + 8;
inline constexpr size_t kRecvInputValue = kRecvDataFlag + 8;
inline constexpr size_t kRecvFloatParams = kRecvInputValue + 8;
inline constexpr size_t kRecvStringParams = kRecvFloatParams + 8 * kBlockFloatCount;
inline constexpr size_t kRecvData = kRecvStringParams + kStringSize * kBlockStringCount;
inline constexpr size_t kRecvAreaFixed = kRecvData;
static_assert(kRecvOutputValue == 24 && kRecvInputValue == 40 && kRecvStringParams == 88 && kRecvData == 5088);

// The value the process writes into a receive area's flag when it left new data.
inline constexpr double kNewData = 2.0;

inline constexpr size_t headerSize(int sends, int recvs) { return kAreaOffsets + 4 * static_cast<size_t>(sends + recvs); }
inline constexpr size_t paramArraySize(int count) { return 4 + 8 * static_cast<size_t>(count); }

// The region's size as the controller computes it. Its last 4·(S + R) bytes stay unused.
size_t regionSize(int sends, const int* sendWidths, const int* sendParams, int recvs, const int* recvWidths,
                  const int* recvParams, int ctrlParams);

template <class T>
inline T load(const uint8_t* base, size_t offset) {
  return VornBytes_Load<T>(base + offset);
}
template <class T>
inline void store(uint8_t* base, size_t offset, T value) {
  VornBytes_Store<T>(base + offset, value);
}
inline VornSemSlot* sem(uint8_t* base, size_t offset) { return reinterpret_cast<VornSemSlot*>(base + offset); }
inline VornMutexSlot* mutex(uint8_t* base, size_t offset) { return reinterpret_cast<VornMutexSlot*>(base + offset); }

// Copies a text into a 1000-byte slot up to its NUL, cut to fit.
void storeString(uint8_t* base, size_t offset, const char* text);

// Where the parameter arrays start: after the last receive area, or the last send area when
// there is none. 0 when the header's offsets do not lie inside `size`.
size_t paramArraysStart(const uint8_t* base, size_t size);

// Checks the header and every area and array against the region's size; 0 when they all lie
// inside it, else -1 with the reason written into `why`.
int check(const uint8_t* base, size_t size, char* why, size_t whySize);

}  // namespace AsyncRegion
