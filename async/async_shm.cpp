/*
 * Builds the shared region in the model's process and moves the data of each step through it. The
 * controller's after-init callback sizes the region from the registry, creates it and lays out its
 * header, areas and parameter arrays. The block callbacks then map it by the same name and fill in
 * their own areas, so they must run later. Each step works on the pointers its block or controller
 * keeps, and a null pointer there ends it at once. Locks inside the region guard the data and the
 * step timing, while the execution state and the pause and resume stamps are stored without one.
 */
#include "async/async_shm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>
#include <x86intrin.h>

#include "async/async_region.h"
#include "async/async_registry.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_sys.h"

using namespace AsyncRegion;

namespace {

// The cast comes first so that the product is 64-bit: 2000 ms gives 2,000,000,000 ns, and a limit
// above 4294 ms would wrap in 32-bit unsigned arithmetic.
constexpr uint64_t kWaitNs = static_cast<uint64_t>(ASYNC_WAIT_TIMEOUT_MS) * 1'000'000u;
constexpr int kErrorSemaphore = 41;

// Reads errno, so nothing may run between the failed wait and this call. It stays out of line to
// keep the inlined fast path of waitSem small.
[[gnu::noinline, gnu::cold]] int waitFailed(const char* source) {
  if (errno == ETIMEDOUT) ERROR_STATUS(kErrorSemaphore, source);
  return -1;
}

// 0 taken. A time-out raises error 41; a stop of the process ends the wait quietly. Inline: the
// blocks take three of these every step, nearly always at once.
[[gnu::always_inline]] inline int waitSem(uint8_t* base, size_t offset, const char* source) {
  if (VornSemTimedWait(sem(base, offset), kWaitNs) == 0) return 0;
  return waitFailed(source);
}

// The lock reports failure through its result, so the time-out is tested there and not in errno as
// in waitFailed. Callers take a non-zero result as not locked and leave without unlocking.
int lockMutex(uint8_t* base, size_t offset, const char* source) {
  int result = VornMutexSlot_Lock(mutex(base, offset), kWaitNs);
  if (result == ETIMEDOUT) ERROR_STATUS(kErrorSemaphore, source);
  return result;
}

void postSem(uint8_t* base, size_t offset) { VornSemPost(sem(base, offset)); }

// The size comes from the registry, where the controller's callback recorded it. A failed lookup
// returns nullptr without a message; a size of zero or less is handled as a failed open and
// printed. sizeOut is meaningful only with a non-null result.
uint8_t* openRegion(uint8_t ctrlId, size_t* sizeOut) {
  int size = 0;
  if (GetCtrlMemorySize(ctrlId, &size) != 0) return nullptr;
  *sizeOut = static_cast<size_t>(size);
  char name[ASYNC_SHM_NAME_SIZE];
  AsyncShm_Name(name, sizeof name, ctrlId);
  void* base = size > 0 ? VornShMemInit(name, static_cast<size_t>(size), nullptr, 0) : MAP_FAILED;
  if (base == MAP_FAILED) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot open shared memory");
    return nullptr;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Shared memory opened");
  return static_cast<uint8_t*>(base);
}

// The parameter array of block `arrayIndex` (0 the controller's, then the send blocks', then the
// receive blocks'); 0 when the region's offsets do not add up.
size_t paramArray(const uint8_t* base, size_t size, int arrayIndex) {
  // The arrays differ in length, so the position is found by walking over the count that starts
  // each one. With 2 send blocks, receive block 0 asks for index 1 + 2 + 0 = 3 and steps over the
  // controller's array and both send arrays. The counts must therefore be in the region before any
  // block attaches.
  size_t cursor = paramArraysStart(base, size);
  if (cursor == 0) return 0;
  for (int i = 0; i < arrayIndex; ++i) cursor += paramArraySize(load<int32_t>(base, cursor));
  return cursor;
}

// The block's area from areaOffsets, when it lies inside the region.
uint8_t* areaAt(uint8_t* base, size_t size, int entry) {
  // Entries number the send blocks first: with 2 sends and 3 receives, 0 and 1 are sends, 2 to 4
  // are receives, and 5 gives nullptr.
  int sends = load<int32_t>(base, kNumSend);
  int recvs = load<int32_t>(base, kNumRecv);
  if (entry < 0 || entry >= sends + recvs) return nullptr;
  auto offset = load<int32_t>(base, kAreaOffsets + 4 * static_cast<size_t>(entry));
  if (offset <= 0 || static_cast<size_t>(offset) >= size) return nullptr;
  return base + offset;
}

// Copies bytes because the target need not be aligned for a double: array values start 4 bytes
// after their count. With a count of zero or less, values is not read and may be null.
void storeDoubles(uint8_t* base, size_t offset, const double* values, int count) {
  if (count > 0) std::memcpy(base + offset, values, 8 * static_cast<size_t>(count));
}

// The owner's process id of a region name "<pid>_<controller id>" (what follows the model's
// prefix); 0 for any other text.
long ownerOf(const char* rest) {
  // "1234_7" gives 1234, while "1234_" and "1234_7x" give 0. The limit on pid stops the loop
  // before it can overflow: 1234567890 leaves its tenth digit where '_' is expected and gives 0.
  const char* p = rest;
  long pid = 0;
  while (*p >= '0' && *p <= '9' && pid < 100000000) pid = pid * 10 + (*p++ - '0');
  if (p == rest || *p != '_') return 0;
  const char* id = ++p;
  while (*p >= '0' && *p <= '9') ++p;
  // The text must end after the id. For a model m, a region of another model m_1 leaves "1_123_4",
  // which would otherwise pass as a region of process 1.
  return p != id && *p == '\0' ? pid : 0;
}

// Regions of this model whose owner is gone (a killed run): nobody else removes them. A process
// started for such a region keeps its mapping.
void removeStaleRegions() {
  DIR* directory = opendir("/dev/shm");
  if (directory == nullptr) return;
  char prefix[VORN_MODEL_NAME_SIZE + 16];
  // Must keep the form AsyncShm_Name writes up to the process id, or stale regions would no longer
  // match.
  const int prefixLength = std::snprintf(prefix, sizeof prefix, "AsyncP_%s_", MODEL_NAME);
  while (dirent* item = readdir(directory)) {
    const char* name = item->d_name;
    if (prefixLength <= 0 || std::strncmp(name, prefix, static_cast<size_t>(prefixLength)) != 0) continue;
    const long owner = ownerOf(name + prefixLength);
    // This process's own regions are skipped, since another controller of the same model may
    // already have created one.
    if (owner <= 0 || owner == static_cast<long>(getpid()) || testOneProc(static_cast<pid_t>(owner)) != 0) continue;
    // Room for the "/", the longest file name and the terminator. The directory entry lacks the
    // slash that the unlink call is given.
    char path[NAME_MAX + 2];
    std::snprintf(path, sizeof path, "/%s", name);
    if (VornSys_ShmUnlink(path) == 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Removed %s of process %ld, which is gone.", name, owner);
    }
  }
  closedir(directory);
}

}  // namespace

// The process id keeps simultaneous runs of one model apart and the controller id keeps its
// controllers apart: model plant, process 812, controller 3 gives "AsyncP_plant_812_3".
void AsyncShm_Name(char* out, size_t size, uint8_t ctrlId) {
  std::snprintf(out, size, "%s_%s_%d_%d", "AsyncP", MODEL_NAME, static_cast<int>(getpid()), static_cast<int>(ctrlId));
}

// Writes the region in this order: header with the area offsets, controller area, send areas,
// receive areas, the controller's parameter array, then one array for each block. regionSize and
// paramArray have to agree with that order. If the creation fails, shmBase stays unset and the
// later step functions return early.
void CB_AfterInit_GenAsync_Ctrl(void* record) {
  auto* ctrl = static_cast<AsyncCtrlBlock*>(record);
  int sends = 0, recvs = 0;
  int *sendWidths = nullptr, *sendParams = nullptr, *recvWidths = nullptr, *recvParams = nullptr;
  if (GetAsyncSend(ctrl->ctrlId, &sends, &sendWidths, &sendParams) != 0 ||
      GetAsyncRecv(ctrl->ctrlId, &recvs, &recvWidths, &recvParams) != 0) {
    std::free(sendWidths);
    std::free(sendParams);
    return;
  }
  size_t size = regionSize(sends, sendWidths, sendParams, recvs, recvWidths, recvParams, ctrl->extraCount);
  // openRegion reads this size when the blocks attach, so it has to be recorded before their
  // callbacks run.
  SetCtrlMemorySize(ctrl->ctrlId, static_cast<int>(size));
  ctrl->shmSize = static_cast<int>(size);
  AsyncShm_Name(ctrl->shmName, sizeof ctrl->shmName, ctrl->ctrlId);
  ctrl->shmHandle = -1;
  removeStaleRegions();
  void* mapped = VornShMemInit(ctrl->shmName, size, nullptr, 1);
  if (mapped == MAP_FAILED) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot create shared memory");
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "Shared memory created");
    auto* base = static_cast<uint8_t*>(mapped);
    store<int32_t>(base, kNumSend, sends);
    store<int32_t>(base, kNumRecv, recvs);
    store<int32_t>(base, kExecState, VornExecState);
    store<int32_t>(base, kCtrlIntParam, ctrl->intParam);
    // The two signals start at 0 because nothing has been sent yet; the lock starts at 1, which
    // means free.
    VnSemInit(sem(base, kMainSend), "asyncMainSend", 0);
    VnSemInit(sem(base, kMainRecv), "asyncMainRecv", 0);
    VnSemInit(sem(base, kMainLock), "asyncMainLock", 1);
    size_t ctrlOffset = headerSize(sends, recvs);
    store<int32_t>(base, kCtrlOffset, static_cast<int32_t>(ctrlOffset));
    size_t next = ctrlOffset + kCtrlAreaSize;
    for (int i = 0; i < sends + recvs; ++i) {
      bool send = i < sends;
      int width = send ? sendWidths[i] : recvWidths[i - sends];
      store<int32_t>(base, kAreaOffsets + 4 * static_cast<size_t>(i), static_cast<int32_t>(next));
      // The size is stored in bytes and the process divides it by 8: a width of 3 is stored as 24,
      // and the next area starts that many bytes after this one's fixed part.
      store<int32_t>(base, next + (send ? kSendDataSize : kRecvDataSize), 8 * width);
      next += (send ? kSendAreaFixed : kRecvAreaFixed) + 8 * static_cast<size_t>(width);
    }
    uint8_t* area = base + ctrlOffset;
    area[kCtrlId] = ctrl->ctrlId;
    storeDoubles(area, kCtrlFloatParams, ctrl->floatParams, static_cast<int>(kCtrlFloatCount));
    for (size_t s = 0; s < kCtrlStringCount; ++s) storeString(area, kCtrlStringParams + s * kStringSize, ctrl->stringParams[s]);
    store<int32_t>(base, next, ctrl->extraCount);
    storeDoubles(base, next + 4, ctrl->extraParams, ctrl->extraCount);
    next += paramArraySize(ctrl->extraCount);
    // Only the counts are written here. Each block fills in its values when it attaches, using the
    // count as its limit.
    for (int i = 0; i < sends + recvs; ++i) {
      int count = i < sends ? sendParams[i] : recvParams[i - sends];
      store<int32_t>(base, next, count);
      next += paramArraySize(count);
    }
    ctrl->ctrlArea = area;
    ctrl->shmBase = base;
  }
  std::free(sendWidths);
  std::free(sendParams);
  std::free(recvWidths);
  std::free(recvParams);
}

void CB_AfterInit_SendAddData(void* record) {
  auto* block = static_cast<AsyncSendBlock*>(record);
  size_t size = 0;
  uint8_t* base = openRegion(block->ctrlId, &size);
  if (base == nullptr) return;
  uint8_t* area = areaAt(base, size, block->index);
  size_t array = paramArray(base, size, 1 + block->index);
  // Both places are checked before the first write. On failure block->area stays unset, so the
  // block's steps do nothing.
  if (area == nullptr || array == 0) return;
  store<int32_t>(area, kSendId, block->sendId);
  store<double>(area, kSendOutputValue, 0.0);
  area[kSendMode] = block->sendMode;
  storeDoubles(area, kSendFloatParams, block->floatParams, static_cast<int>(kBlockFloatCount));
  for (size_t s = 0; s < kBlockStringCount; ++s) storeString(area, kSendStringParams + s * kStringSize, block->stringParams[s]);
  // The count is the controller's, from the registry, as on the receive side.
  int count = load<int32_t>(base, array);
  // The smaller count wins, because the array was sized from the registry: with 3 registered and 5
  // in the block, 3 values are copied and the next array stays intact.
  storeDoubles(base, array + 4, block->extraParams, count < block->extraCount ? count : block->extraCount);
  VnSemInit(sem(area, kSendDataReady), "dataReady", 0);
  VnSemInit(sem(area, kSendAreaLock), "areaLock", 1);
  // Only the presence of the variable counts; even the value "0" switches the optimised path on.
  int optimized = std::getenv("ASYNC_SEND_OPTIMIZE") != nullptr ? 1 : 0;
  store<int32_t>(area, kSendOptimized, optimized);
  if (optimized != 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "ASYNC_SEND_OPTIMIZE declared: Send Async block using optimizations");
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "ASYNC_SEND_OPTIMIZE undeclared:Send Async block not using optimizations");
  }
  store<int32_t>(area, kSendCount, 0);
  VornMutexSlot_Init(mutex(area, kSendMutex), 1);
  // Mode 0 waits before a send, so it starts with one acknowledgement in hand and the first send
  // passes. Mode 1 waits after a send, so it starts at 0 and blocks until the process answers.
  // Other modes never wait on this semaphore.
  if (block->sendMode == 0) VnSemInit(sem(area, kSendAckSem), "ackSem", 1);
  if (block->sendMode == 1) VnSemInit(sem(area, kSendAckSem), "ackSem", 0);
  block->shmBase = base;
  block->area = area;
}

void CB_AfterInit_RecvAddData(void* record) {
  auto* block = static_cast<AsyncRecvBlock*>(record);
  size_t size = 0;
  uint8_t* base = openRegion(block->ctrlId, &size);
  if (base == nullptr) return;
  int sends = load<int32_t>(base, kNumSend);
  uint8_t* area = areaAt(base, size, sends + block->index);
  size_t array = paramArray(base, size, 1 + sends + block->index);
  if (area == nullptr || array == 0) return;
  store<uint32_t>(area, kRecvId, block->recvId);
  store<double>(area, kRecvOutputValue, 0.0);
  // A flag of 0.0 tells the model that there is no new data until the process has filled the area
  // once.
  store<double>(area, kRecvDataFlag, 0.0);
  storeDoubles(area, kRecvFloatParams, block->floatParams, static_cast<int>(kBlockFloatCount));
  for (size_t s = 0; s < kBlockStringCount; ++s) storeString(area, kRecvStringParams + s * kStringSize, block->stringParams[s]);
  // The count is the controller's, from the registry.
  int count = load<int32_t>(base, array);
  storeDoubles(base, array + 4, block->extraParams, count < block->extraCount ? count : block->extraCount);
  VnSemInit(sem(area, kRecvAreaLock), "areaLock", 1);
  block->shmBase = base;
  block->area = area;
}

// A triggered step sends first and then reads the process's value; an untriggered one only reads
// it. The optimised path does both under one hold of the mutex, while the other path takes the
// area lock once for each. A failed wait abandons the rest of the step.
void AsyncShm_SendStep(AsyncSendBlock* block, const char* source) {
  uint8_t* area = block->area;
  if (area == nullptr) return;
  uint8_t* base = block->shmBase;
  bool optimized = load<int32_t>(area, kSendOptimized) == 1;
  const size_t bytes = 8 * static_cast<size_t>(block->width);
  if (AsyncShm_SendTriggered(block)) {
    // Mode 0 waits for the previous send's acknowledgement before it touches the data, so an
    // unacknowledged send is never overwritten.
    if (block->sendMode == 0 && waitSem(area, kSendAckSem, source) != 0) return;
    if (optimized) {
      if (lockMutex(area, kSendMutex, source) != 0) return;
      *block->output = load<double>(area, kSendOutputValue);
      if (bytes > 0) std::memcpy(area + kSendData, block->dataBuffer, bytes);
      VornMutexSlot_Unlock(mutex(area, kSendMutex));
      // The count takes the place of dataReady: the process compares it with the last count it
      // took. It is raised after the copy, so a new count always has its data in place.
      store<int32_t>(area, kSendCount, load<int32_t>(area, kSendCount) + 1);
    } else {
      if (waitSem(area, kSendAreaLock, source) != 0) return;
      if (bytes > 0) std::memcpy(area + kSendData, block->dataBuffer, bytes);
      postSem(area, kSendAreaLock);
      // Posted after the lock is released, so a process woken by it does not run straight into a
      // held lock.
      postSem(area, kSendDataReady);
    }
    // Exactly one post for each send, after the data is visible. Qorlink matches posts against
    // sends and takes a surplus post as the order to end, so an extra post here would stop it.
    postSem(base, kMainSend);
    // Qorlink stores its value before it acknowledges, so on the path without optimisation the
    // output read below already counts this send. The optimised path has read its output earlier
    // and shows the value from before it.
    if (block->sendMode == 1 && waitSem(area, kSendAckSem, source) != 0) return;
    if (optimized) return;
  }
  if (optimized) {
    if (lockMutex(area, kSendMutex, source) != 0) return;
    *block->output = load<double>(area, kSendOutputValue);
    VornMutexSlot_Unlock(mutex(area, kSendMutex));
  } else {
    if (waitSem(area, kSendAreaLock, source) != 0) return;
    *block->output = load<double>(area, kSendOutputValue);
    postSem(area, kSendAreaLock);
  }
}

// One hold of the lock covers the value, the flag and the data, so all outputs come from the same
// fill by the process.
void AsyncShm_RecvStep(AsyncRecvBlock* block, const char* source) {
  uint8_t* area = block->area;
  if (area == nullptr) return;
  if (waitSem(area, kRecvAreaLock, source) != 0) return;
  *block->outputs[0] = load<double>(area, kRecvOutputValue);
  double flag = load<double>(area, kRecvDataFlag);
  *block->outputs[1] = flag;
  // Cleared under the same lock, so each fill is reported as new in one step only. Another flag
  // value is passed on and left as it is.
  if (flag == kNewData) store<double>(area, kRecvDataFlag, 0.0);
  store<double>(area, kRecvInputValue, block->inputCopy);
  if (block->width > 0) std::memcpy(block->outputs[2], area + kRecvData, 8 * static_cast<size_t>(block->width));
  postSem(area, kRecvAreaLock);
}

// The lock lets a reader that takes it see the three values of one and the same step. Testing
// shmBase is enough, since ctrlArea is set and cleared together with it.
void AsyncShm_StepTiming(AsyncCtrlBlock* controller, double modelTime, const char* source) {
  if (controller->shmBase == nullptr) return;
  if (waitSem(controller->shmBase, kMainLock, source) != 0) return;
  uint8_t* area = controller->ctrlArea;
  store<uint64_t>(area, kResumeTsc, controller->resumeTsc);
  store<uint64_t>(area, kStepTsc, __rdtsc());
  store<double>(area, kModelTime, modelTime);
  postSem(controller->shmBase, kMainLock);
}

void AsyncShm_PauseStamp(AsyncCtrlBlock* controller) {
  controller->pauseTsc = __rdtsc();
  if (controller->shmBase != nullptr) store<uint64_t>(controller->ctrlArea, kPauseTsc, controller->pauseTsc);
}

// The record's copy matters as well: AsyncShm_StepTiming writes it to the region again at each
// step and would otherwise bring back the older stamp.
void AsyncShm_ResumeStamp(AsyncCtrlBlock* controller) {
  controller->resumeTsc = __rdtsc();
  if (controller->shmBase != nullptr) store<uint64_t>(controller->ctrlArea, kResumeTsc, controller->resumeTsc);
}

void AsyncShm_WriteState(AsyncCtrlBlock* controller) {
  if (controller->shmBase != nullptr) store<int32_t>(controller->shmBase, kExecState, VornExecState);
}

// Carries no data. Since Qorlink reads a post without a send as the end of the run, this belongs
// to the close, after the final state has been written.
void AsyncShm_PostMainSend(AsyncCtrlBlock* controller) {
  if (controller->shmBase != nullptr) postSem(controller->shmBase, kMainSend);
}
