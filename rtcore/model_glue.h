// The run time's only way into the model record: one accessor per field, part or size, the
// three copy functions with which a snapshot restore writes saved parts back without touching
// the record's pointers, and the table through which the run time calls the model's own code.
// Every accessor is one load or store and checks nothing.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/simulink/simstruc.h"

// --- the model's entry points -----------------------------------------------------------------

// One scalar range of the model's DWork image (offset and length in bytes).
struct VornByteRange {
  int offset;
  int length;
};

// What the run time calls of the generated model; the model's main installs it before the run.
// Tests install fixture models and recording fakes here.
struct VornModelHooks {
  void (*outputs)(int_T tid);
  void (*update)(int_T tid);
  void (*subRate)(void* context);  // body of a sub-rate thread
  // The DWork image's scalar ranges, copied by a snapshot restore (the rest are pointer slots).
  const VornByteRange* dworkScalars;
  int numDworkScalars;
};

void VornModel_SetHooks(const VornModelHooks* hooks);
const VornModelHooks* VornModel_GetHooks();

// Sizes for the snapshot and parameter services, set by the model's start (MdlStart).
extern int vornSizeDwork;
extern int vornSizeBlockIO;
extern int vornSizeRTP;

// Sets rtInf, rtMinusInf and rtNaN (NaN with the sign clear and every other bit set).
void localrt_InitInfAndNaN();

// --- accessors --------------------------------------------------------------------------------
// Those of every step are defined here: a call would cost more than the load it makes.

const char_T* Vorn_rtsiGetSolverName(SimStruct* model);
inline real_T Vorn_rtsiGetFixedStepSize(SimStruct* model) { return *model->solverInfo.fixedStepSizePtr; }
RTWSolverInfo* Vorn_rtmGetRTWSolverInfo(SimStruct* model);
inline void Vorn_rtsiSetSolverStopTime(SimStruct* model, real_T time) { *model->solverInfo.solverStopTimePtr = time; }
// In multitasking the base-rate thread moves the time while the communication thread reads it.
inline real_T Vorn_rtmGetT(SimStruct* model) {
  return std::atomic_ref<real_T>(*model->timingPtrs.t).load(std::memory_order_relaxed);
}
inline real_T* Vorn_rtmGetTPtr(SimStruct* model) { return model->timingPtrs.t; }
void Vorn_rtmSetT(SimStruct* model, real_T time);  // does nothing: time follows the clock tick
real_T* Vorn_rtmGetdX(SimStruct* model);
inline void* Vorn_rtmGetTimingData(SimStruct* model) { return model->timingPtrs.timingData; }
int_T* Vorn_rtmGetPerTaskSampleHitsPtr(SimStruct* model);
inline int_T* Vorn_rtmGetSampleHitPtr(SimStruct* model) { return model->stInfo.sampleHits; }
inline int_T Vorn_rtmGetNumSampleTimes(SimStruct* model) { return model->sizes.numSampleTimes; }
real_T Vorn_rtmGetSampleTime(SimStruct* model, int_T index);
int_T Vorn_rtmGetNumBlockParams(SimStruct* model);
int_T Vorn_rtmGetNumBlockIO(SimStruct* model);
void* Vorn_rtmGetBlockIO(SimStruct* model);
real_T* Vorn_rtmGetDefaultParam(SimStruct* model);
void* Vorn_rtmGetDWork(SimStruct* model);
real_T* Vorn_rtmGetContStates(SimStruct* model);
int_T Vorn_rtmGetNumContStates(SimStruct* model);
boolean_T* Vorn_rtmGetContStateDisabled(SimStruct* model);
real_T* Vorn_rtmGetZcSignalValues(SimStruct* model);
int_T Vorn_rtmGetNumNonSampledZCs(SimStruct* model);
ZCSigState* Vorn_rtmGetPrevZCSigState(SimStruct* model);
boolean_T Vorn_rtmGetZCCacheNeedsReset(SimStruct* model);
void Vorn_rtmSetZCCacheNeedsReset(SimStruct* model, boolean_T flag);
boolean_T Vorn_rtmGetDerivCacheNeedsReset(SimStruct* model);
void Vorn_rtmSetDerivCacheNeedsReset(SimStruct* model, boolean_T flag);
boolean_T Vorn_rtmGetBlkStateChange(SimStruct* model);
void Vorn_rtmSetBlkStateChange(SimStruct* model, boolean_T flag);
inline boolean_T Vorn_rtmGetStopRequested(SimStruct* model) { return model->timing.stopRequested; }
void Vorn_rtmSetStopRequested(SimStruct* model, boolean_T flag);
inline const char_T* Vorn_rtmGetErrorStatus(SimStruct* model) { return model->errorStatus; }  // null when no error
int_T Vorn_rtmGetNumU(SimStruct* model);
int_T Vorn_rtmGetNumY(SimStruct* model);
int_T Vorn_rtmGetNumSFcnParams(SimStruct* model);
// A fresh heap copy of the model name on each call; the caller frees it with free(). Null when
// no memory is left.
char* Vorn_rtmGetModelName(SimStruct* model);

int Vorn_GetSizesSize();                  // 80
void* Vorn_GetSizesPtr(SimStruct* model);
int Vorn_GetModelDataSize();              // 48
void* Vorn_GetModelDataPtr(SimStruct* model);
int Vorn_rtmGetModelDataSize();           // 48
int Vorn_GetTimingSize();                 // 124
void* Vorn_GetTimingPtr(SimStruct* model);
int Vorn_rtmGetTimingDataSize();          // 124
// Allocates a copy of the timing image (free() it) and stores its address in out; returns 1,
// or -1 with out null when no memory is left.
int Vorn_rtmCopyTimingData(SimStruct* model, void** out);

// --- snapshot copies ---------------------------------------------------------------------------
// Each copies the scalar fields of a saved image into the live record and leaves every pointer
// slot as it is; each returns the number of bytes copied.

int VornSnapshot_Copy_DWork(const void* saved, void* live);               // the model's scalar ranges
int VornSnapshot_Copy_TimingData(const void* saved, SimStruct* record);   // 89
int VornSnapshot_Copy_ModelData(const void* saved, SimStruct* record);    // 3

// Test support: replaces the allocator of Vorn_rtmGetModelName and Vorn_rtmCopyTimingData
// (null restores malloc). The memory is still released with free().
void VornModelGlue_SetAllocator(void* (*allocate)(size_t size));
