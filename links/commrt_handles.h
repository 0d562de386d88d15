// Handles of this process for the pointer words of the link records. A link record lives in
// the real-time shared memory with a fixed 4-byte word where it names its block list, its
// transfer routine and the routine's arguments; those words hold handles into two tables of
// this process. Handles are made during set-up (main thread) and only read per step.
#pragma once

#include <cstdint>

#include "links/commrt.h"

inline constexpr uint32_t COMMRT_HANDLE_MAX = 2048;

// The handle of object (0 for null; the same handle when the object already has one), or 0
// with no room left.
uint32_t CommRtHandle_Put(void* object);
// Points an existing handle at another object (a block list that moved when it grew).
void CommRtHandle_Replace(uint32_t handle, void* object);
// Forgets a handle (its object is gone); later lookups give null.
void CommRtHandle_Release(uint32_t handle);

inline void* CommRtHandle_Get(uint32_t handle);

// The same for transfer routines.
uint32_t CommRtRoutine_Put(CommRtXferFn routine);
inline CommRtXferFn CommRtRoutine_Get(uint32_t handle);

// Test support: both tables emptied.
void CommRtHandles_Reset();

// Lookups are on the per-step path: one bounds test and one load.
extern void* gCommRtObjects[COMMRT_HANDLE_MAX];
extern CommRtXferFn gCommRtRoutines[COMMRT_HANDLE_MAX];

inline void* CommRtHandle_Get(uint32_t handle) {
  return handle < COMMRT_HANDLE_MAX ? gCommRtObjects[handle] : nullptr;
}
inline CommRtXferFn CommRtRoutine_Get(uint32_t handle) {
  return handle < COMMRT_HANDLE_MAX ? gCommRtRoutines[handle] : nullptr;
}

// The link's block list (null before the first registration).
inline CommRtBlkList* CommRtLink_Blocks(const CommRtLink* link) {
  return static_cast<CommRtBlkList*>(CommRtHandle_Get(link->blocks));
}
