/*
 * Keeps the two process tables behind the 4-byte handles of the link records; slot 0 is never
 * filled by a put or a replace, so handle 0 can stand for null as well as for a full table.
 */
#include "links/commrt_handles.h"

void* gCommRtObjects[COMMRT_HANDLE_MAX] = {};
CommRtXferFn gCommRtRoutines[COMMRT_HANDLE_MAX] = {};

namespace {

template <typename T>
uint32_t put(T* table, T value) {
  if (value == nullptr) return 0;
  uint32_t freeSlot = 0;
  for (uint32_t handle = 1; handle < COMMRT_HANDLE_MAX; ++handle) {
    // The search runs on past a free slot, because a release can leave a hole before the existing
    // entry.
    if (table[handle] == value) return handle;
    if (table[handle] == nullptr && freeSlot == 0) freeSlot = handle;
  }
  if (freeSlot != 0) table[freeSlot] = value;
  return freeSlot;
}

}  // namespace

uint32_t CommRtHandle_Put(void* object) { return put(gCommRtObjects, object); }

void CommRtHandle_Replace(uint32_t handle, void* object) {
  if (handle != 0 && handle < COMMRT_HANDLE_MAX) gCommRtObjects[handle] = object;
}

void CommRtHandle_Release(uint32_t handle) {
  if (handle != 0 && handle < COMMRT_HANDLE_MAX) gCommRtObjects[handle] = nullptr;
}

uint32_t CommRtRoutine_Put(CommRtXferFn routine) { return put(gCommRtRoutines, routine); }

void CommRtHandles_Reset() {
  for (uint32_t handle = 0; handle < COMMRT_HANDLE_MAX; ++handle) {
    gCommRtObjects[handle] = nullptr;
    gCommRtRoutines[handle] = nullptr;
  }
}
