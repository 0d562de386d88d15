/*
 * Gives the run time access to the fields of the model record and restores parts of it from a
 * snapshot. The accessors are plain loads, stores or addresses inside the record; the Size and Ptr
 * pairs describe the images a snapshot saves, and the VornSnapshot_Copy functions write saved
 * scalars back field by field. The model's own table, installed with VornModel_SetHooks, tells the
 * DWork copy which byte ranges are scalars, so it must be set before such a restore.
 */
#include "rtcore/model_glue.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/simulink/rt_nonfinite.h"

int vornSizeDwork = 0;
int vornSizeBlockIO = 0;
int vornSizeRTP = 0;

namespace {

// The address is kept, not a copy, so the table must live as long as it is in use.
const VornModelHooks* gModelHooks = nullptr;
// A replacement must return memory that free() accepts, because callers release the copies that
// way.
void* (*gAllocate)(size_t) = std::malloc;

// Copies one field of a saved image at its offset; returns its length.
int copyField(const void* saved, void* live, size_t offset, size_t length) {
  // The same offset serves both sides, so the saved image must have exactly the layout of the live
  // one.
  std::memcpy(static_cast<unsigned char*>(live) + offset, static_cast<const unsigned char*>(saved) + offset, length);
  return static_cast<int>(length);
}

}  // namespace

void VornModel_SetHooks(const VornModelHooks* hooks) { gModelHooks = hooks; }
const VornModelHooks* VornModel_GetHooks() { return gModelHooks; }

void localrt_InitInfAndNaN() {
  // The bits are taken over unchanged, with no arithmetic that could alter a NaN's payload;
  // bit_cast refuses to compile if the sizes differ.
  rtInf = std::bit_cast<real_T>(RT_INF_BITS);
  rtMinusInf = std::bit_cast<real_T>(RT_MINUS_INF_BITS);
  rtNaN = std::bit_cast<real_T>(RT_NAN_BITS);
}

const char_T* Vorn_rtsiGetSolverName(SimStruct* model) { return model->solverInfo.solverName; }
RTWSolverInfo* Vorn_rtmGetRTWSolverInfo(SimStruct* model) { return &model->solverInfo; }
void Vorn_rtmSetT(SimStruct* model, real_T time) {
  (void)model;
  (void)time;
}
real_T* Vorn_rtmGetdX(SimStruct* model) { return model->modelData.derivs; }
int_T* Vorn_rtmGetPerTaskSampleHitsPtr(SimStruct* model) { return model->stInfo.perTaskSampleHits; }
// The index is not checked; it must lie below the record's number of sample times.
real_T Vorn_rtmGetSampleTime(SimStruct* model, int_T index) { return model->stInfo.sampleTimes[index]; }
int_T Vorn_rtmGetNumBlockParams(SimStruct* model) { return model->sizes.numBlockParams; }
int_T Vorn_rtmGetNumBlockIO(SimStruct* model) { return model->sizes.numBlockIO; }
void* Vorn_rtmGetBlockIO(SimStruct* model) { return model->modelData.blockIO; }
real_T* Vorn_rtmGetDefaultParam(SimStruct* model) { return model->modelData.defaultParam; }
void* Vorn_rtmGetDWork(SimStruct* model) { return model->modelData.dwork; }
real_T* Vorn_rtmGetContStates(SimStruct* model) { return model->modelData.contStates; }
int_T Vorn_rtmGetNumContStates(SimStruct* model) { return model->sizes.numContStates; }
boolean_T* Vorn_rtmGetContStateDisabled(SimStruct* model) { return model->modelData.contStateDisabled; }
real_T* Vorn_rtmGetZcSignalValues(SimStruct* model) { return model->modelData.nonsampledZCs; }
int_T Vorn_rtmGetNumNonSampledZCs(SimStruct* model) { return model->sizes.numNonsampledZCs; }
ZCSigState* Vorn_rtmGetPrevZCSigState(SimStruct* model) { return model->modelData.prevZCSigState; }
// The three flags live in modelDataImage, the part a snapshot saves and restores, while the
// pointer accessors above read the separate modelData.
boolean_T Vorn_rtmGetZCCacheNeedsReset(SimStruct* model) { return model->modelDataImage.zCCacheNeedsReset; }
void Vorn_rtmSetZCCacheNeedsReset(SimStruct* model, boolean_T flag) { model->modelDataImage.zCCacheNeedsReset = flag; }
boolean_T Vorn_rtmGetDerivCacheNeedsReset(SimStruct* model) { return model->modelDataImage.derivCacheNeedsReset; }
void Vorn_rtmSetDerivCacheNeedsReset(SimStruct* model, boolean_T flag) {
  model->modelDataImage.derivCacheNeedsReset = flag;
}
boolean_T Vorn_rtmGetBlkStateChange(SimStruct* model) { return model->modelDataImage.blkStateChange; }
void Vorn_rtmSetBlkStateChange(SimStruct* model, boolean_T flag) { model->modelDataImage.blkStateChange = flag; }
// The flag is part of the timing image, so VornSnapshot_Copy_TimingData overwrites a stop request
// made before the restore with the saved one.
void Vorn_rtmSetStopRequested(SimStruct* model, boolean_T flag) { model->timing.stopRequested = flag; }
int_T Vorn_rtmGetNumU(SimStruct* model) { return model->sizes.in.numInputPorts; }
int_T Vorn_rtmGetNumY(SimStruct* model) { return model->sizes.out.numOutputPorts; }
int_T Vorn_rtmGetNumSFcnParams(SimStruct* model) { return model->sizes.numSFcnParams; }

char* Vorn_rtmGetModelName(SimStruct* model) {
  // The model name must not be null; the extra byte below is for the terminator.
  size_t length = std::strlen(model->modelName);
  char* copy = static_cast<char*>(gAllocate(length + 1));
  if (copy != nullptr) std::memcpy(copy, model->modelName, length + 1);
  return copy;
}

int Vorn_GetSizesSize() { return static_cast<int>(sizeof(ssSizes)); }
void* Vorn_GetSizesPtr(SimStruct* model) { return &model->sizes; }
int Vorn_GetModelDataSize() { return static_cast<int>(sizeof(ssModelDataImage)); }
void* Vorn_GetModelDataPtr(SimStruct* model) { return &model->modelDataImage; }
int Vorn_rtmGetModelDataSize() { return static_cast<int>(sizeof(ssModelDataImage)); }
int Vorn_GetTimingSize() { return static_cast<int>(sizeof(ssTimingImage)); }
void* Vorn_GetTimingPtr(SimStruct* model) { return &model->timing; }
int Vorn_rtmGetTimingDataSize() { return static_cast<int>(sizeof(ssTimingImage)); }

int Vorn_rtmCopyTimingData(SimStruct* model, void** out) {
  void* copy = gAllocate(sizeof(ssTimingImage));
  *out = copy;
  // The address has been stored already, so the caller finds null in out on failure.
  if (copy == nullptr) return -1;
  // Copies the whole image, pointer slots included; those still point into the live model.
  std::memcpy(copy, &model->timing, sizeof(ssTimingImage));
  return 1;
}

int VornSnapshot_Copy_DWork(const void* saved, void* live) {
  // Without a table nothing is known to be a scalar, so nothing is copied and 0 is returned.
  if (gModelHooks == nullptr) return 0;
  int copied = 0;
  // The ranges are taken as given: offset and length must be non-negative and lie inside both
  // images. Ranges of 8 bytes at 0 and 4 bytes at 16 return 12 and leave bytes 8 to 15 as they
  // are.
  for (int i = 0; i < gModelHooks->numDworkScalars; ++i) {
    const VornByteRange& range = gModelHooks->dworkScalars[i];
    copied += copyField(saved, live, static_cast<size_t>(range.offset), static_cast<size_t>(range.length));
  }
  return copied;
}

// The lengths are literals and must match the field types, so a field added to the image or
// changed in type needs a matching line here. They add up to 89 of the image's 124 bytes: seven
// fields of 8 is 56, eight of 4 is 32, and the stop flag is 1. The other 35 bytes keep their live
// values.
int VornSnapshot_Copy_TimingData(const void* saved, SimStruct* record) {
  void* live = &record->timing;
  int copied = 0;
  copied += copyField(saved, live, offsetof(ssTimingImage, stepSize), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, clockTick0), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, clockTickH0), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, stepSize0), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, tStart), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, tFinal), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, timeOfLastOutput), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, simTimeStep), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, stopRequested), 1);
  copied += copyField(saved, live, offsetof(ssTimingImage, tBase), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, nextHitTime), 8);
  copied += copyField(saved, live, offsetof(ssTimingImage, numSampleTimes), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, firstInitCondFlag), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, rateTaskCounter), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, spare0), 4);
  copied += copyField(saved, live, offsetof(ssTimingImage, spare1), 4);
  return copied;
}

// Restores just the three one-byte flags, 3 of the image's 48 bytes; the rest keeps its live
// content.
int VornSnapshot_Copy_ModelData(const void* saved, SimStruct* record) {
  void* live = &record->modelDataImage;
  int copied = 0;
  copied += copyField(saved, live, offsetof(ssModelDataImage, zCCacheNeedsReset), 1);
  copied += copyField(saved, live, offsetof(ssModelDataImage, derivCacheNeedsReset), 1);
  copied += copyField(saved, live, offsetof(ssModelDataImage, blkStateChange), 1);
  return copied;
}

void VornModelGlue_SetAllocator(void* (*allocate)(size_t size)) { gAllocate = allocate != nullptr ? allocate : std::malloc; }
