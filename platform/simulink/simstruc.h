// The simulation record of the generated model and of each of its S-function blocks, and the
// small access functions that the model, the run time's accessors and the blocks use on it.
//
// One record type serves both: the model's own record (the root, parent null) and one child
// record per S-function block. Three parts of the root are byte images that a snapshot saves and
// restores as they stand, so they keep one fixed layout on every build: the sizes (80 bytes),
// the model data (48 bytes) and the timing (124 bytes). Where such an image has a pointer slot,
// the slot is a 4-byte word that stays 0; the live pointer is kept in a separate part of the
// record (modelData, stInfo, timingPtrs), which the accessors read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simulink/rt_types.h"

typedef struct SimStruct_tag SimStruct;

// A dialog parameter as the model passes it: element 0 the row count, element 1 the column
// count, then rows x columns values. A text parameter is one row of character codes.
typedef real_T mxArray;

// Input signals reached element by element (the elements of one port need not be adjacent).
typedef const real_T* const* InputRealPtrsType;

inline constexpr int_T DYNAMICALLY_SIZED = -1;
inline constexpr real_T INHERITED_SAMPLE_TIME = -1.0;
inline constexpr real_T CONTINUOUS_SAMPLE_TIME = 0.0;
inline constexpr real_T FIXED_IN_MINOR_STEP_OFFSET = 1.0;

// Built-in port data type ids.
enum : int_T {
  SS_DOUBLE = 0,
  SS_SINGLE = 1,
  SS_INT8 = 2,
  SS_UINT8 = 3,
  SS_INT16 = 4,
  SS_UINT16 = 5,
  SS_INT32 = 6,
  SS_UINT32 = 7,
  SS_BOOLEAN = 8,
  DYNAMICALLY_TYPED = -1,
};

// Bits of the option word.
enum : uint32_T {
  SS_OPTION_EXCEPTION_FREE_CODE = 0x2,
  SS_OPTION_DISALLOW_CONSTANT_SAMPLE_TIME = 0x10,
};

// The sizes image (80 bytes, all 32-bit counts). For the root, out/in hold the number of model
// outputs and inputs; for a block, its port counts.
struct ssSizes {
  int32_T numContStates;     // 0
  int32_T numDiscStates;     // 4
  struct {
    int32_T numOutputPorts;  // 8
  } out;
  struct {
    int32_T numInputPorts;   // 12
  } in;
  int32_T sysDirFeedThru;    // 16
  int32_T numSampleTimes;    // 20
  int32_T numBlocks;         // 24
  int32_T numBlockIO;        // 28
  int32_T numBlockParams;    // 32
  int32_T numSFcnParams;     // 36: a block's expected parameter count
  int32_T numSFcns;          // 40
  int32_T numRWork;          // 44
  int32_T numIWork;          // 48
  int32_T numPWork;          // 52
  int32_T numModes;          // 56
  int32_T numNonsampledZCs;  // 60
  int32_T numDWork;          // 64
  uint32_T options;          // 68
  int32_T numZCEvents;       // 72
  int32_T simStructVer;      // 76: layout version of this record
};
static_assert(sizeof(ssSizes) == 80);
static_assert(offsetof(ssSizes, numSampleTimes) == 20 && offsetof(ssSizes, options) == 68);

inline constexpr int32_T SIMSTRUCT_LAYOUT_VERSION = 1;

// The model data image (48 bytes): pointer words (always 0, see modelData) and, at 40-42, the
// three cache flags.
struct ssModelDataImage {
  uint32_T blockIO;             // 0
  uint32_T constBlockIO;        // 4
  uint32_T defaultParam;        // 8
  uint32_T prevZCSigState;      // 12
  uint32_T contStates;          // 16
  uint32_T derivs;              // 20
  uint32_T nonsampledZCs;       // 24
  uint32_T contStateDisabled;   // 28
  uint32_T inputs;              // 32
  uint32_T outputs;             // 36
  boolean_T zCCacheNeedsReset;  // 40
  boolean_T derivCacheNeedsReset;  // 41
  boolean_T blkStateChange;     // 42
  uint8_T reserved;             // 43
  uint32_T dwork;               // 44
};
static_assert(sizeof(ssModelDataImage) == 48);
static_assert(offsetof(ssModelDataImage, zCCacheNeedsReset) == 40 && offsetof(ssModelDataImage, dwork) == 44);

// The timing image (124 bytes). The base-rate time itself lives at 88: the time pointer points
// there, so a restored image restores the time with the clock ticks.
#pragma pack(push, 4)
struct ssTimingImage {
  real_T stepSize;            // 0: the fixed step
  uint32_T clockTick0;        // 8: base-rate tick, low word
  uint32_T clockTickH0;       // 12: high word
  real_T stepSize0;           // 16: base-rate step
  real_T tStart;              // 24
  real_T tFinal;              // 32
  real_T timeOfLastOutput;    // 40
  uint32_T timingData;        // 48: pointer word
  uint32_T timingDataSpare;   // 52
  int32_T simTimeStep;        // 56
  boolean_T stopRequested;    // 60
  uint8_T pad[3];             // 61
  uint32_T sampleTimes;       // 64: pointer words (see stInfo and timingPtrs)
  uint32_T offsetTimes;       // 68
  uint32_T sampleTimeTaskIDs; // 72
  uint32_T sampleHits;        // 76
  uint32_T perTaskSampleHits; // 80
  uint32_T t;                 // 84
  real_T tBase;               // 88: current base-rate time
  real_T nextHitTime;         // 96: the solver stop time of the current step
  int32_T numSampleTimes;     // 104
  int32_T firstInitCondFlag;  // 108
  int32_T rateTaskCounter;    // 112
  int32_T spare0;             // 116
  int32_T spare1;             // 120
};
#pragma pack(pop)
static_assert(sizeof(ssTimingImage) == 124);
static_assert(offsetof(ssTimingImage, simTimeStep) == 56 && offsetof(ssTimingImage, stopRequested) == 60);
static_assert(offsetof(ssTimingImage, tBase) == 88 && offsetof(ssTimingImage, numSampleTimes) == 104);

// Solver information of the root.
struct RTWSolverInfo {
  const char_T* solverName;
  real_T* fixedStepSizePtr;
  real_T* solverStopTimePtr;
  SimTimeStep* simTimeStepPtr;
  real_T** tPtr;
  boolean_T* stopRequestedPtr;
  const char_T** errorStatusPtr;
};

// The model's information record for its blocks. Its first member is the address of the model's
// error-status pointer: a block's error lands in the model.
struct RTWSfcnInfo {
  const char_T** errorStatusPtr;
  real_T** tPtr;
  SimTimeStep* simTimeStepPtr;
  boolean_T* stopRequestedPtr;
  int_T* numRootSampleTimesPtr;
};

struct ssBlkInfo2 {
  RTWSfcnInfo* rtwSfcnInfo;
};

// Logging set-up of the generated code: this model logs nothing to a file.
struct RTWLogInfo {
  const char_T* logT;
  int_T decimation;
  int_T maxRows;
};

struct ssInputPortInfo {
  int_T width;
  int_T directFeedThrough;
  int_T dataTypeId;
  struct {
    int_T contiguity;
  } attributes;
  struct {
    const void* vect;          // the whole vector when the elements are adjacent, else null
    const real_T* const* ptrs; // one pointer per element, always set
  } signal;
};

struct ssOutputPortInfo {
  int_T width;
  int_T dataTypeId;
  void* signalVect;
};

// The method table a block's registration function fills, in this order.
struct ssSFcnMethods {
  void (*mdlInitializeSizes)(SimStruct* S);
  void (*mdlInitializeSampleTimes)(SimStruct* S);
  void (*mdlInitializeConditions)(SimStruct* S);
  void (*mdlStart)(SimStruct* S);
  void (*mdlOutputs)(SimStruct* S, int_T tid);
  void (*mdlUpdate)(SimStruct* S, int_T tid);
  void (*mdlTerminate)(SimStruct* S);
};

struct SimStruct_tag {
  const char_T* modelName;  // the root: the model name; a block: its block name
  const char_T* path;       // a block: its full path in the model
  SimStruct* parent;        // null for the root

  ssSizes sizes;
  ssModelDataImage modelDataImage;
  alignas(8) ssTimingImage timing;

  // Live pointers behind the image words.
  struct {
    void* blockIO;
    const void* constBlockIO;
    real_T* defaultParam;
    ZCSigState* prevZCSigState;
    real_T* contStates;
    real_T* derivs;
    real_T* nonsampledZCs;
    boolean_T* contStateDisabled;
    void* inputs;
    void* outputs;
    void* dwork;
  } modelData;
  struct {
    real_T* t;          // the current time (a block: its model's)
    void* timingData;   // the timing engine's record
  } timingPtrs;
  struct {
    real_T* sampleTimes;
    real_T* offsetTimes;
    int_T* sampleTimeTaskIDs;
    int_T* sampleHits;
    int_T* perTaskSampleHits;
  } stInfo;

  RTWSolverInfo solverInfo;
  RTWLogInfo* logInfo;
  const char_T* errorStatus;  // the root's error text (blocks reach it through blkInfo)

  struct {
    int_T dlgNum;                // number of parameters the model passes
    const mxArray** dlgParams;
  } sfcnParams;
  struct {
    ssInputPortInfo* inputs;
    ssOutputPortInfo* outputs;
  } portInfo;
  struct {
    int_T* iWork;
    real_T* rWork;
    void** pWork;
    int_T* modeVector;
    void* userData;
  } work;
  struct {
    ssSFcnMethods sFcn;
  } modelMethods;
  struct {
    ssBlkInfo2* blkInfo2;
  } blkInfo;
  struct {
    int_T numSFcns;
    SimStruct** childSfunctions;
  } sFunctions;
};

// The live address of the base-rate time inside the timing image.
inline real_T* ssTimingImageTime(SimStruct* S) {
  return reinterpret_cast<real_T*>(reinterpret_cast<unsigned char*>(&S->timing) + offsetof(ssTimingImage, tBase));
}

// --- names and errors -------------------------------------------------------------------------

inline const char_T* ssGetModelName(const SimStruct* S) { return S->modelName; }
inline const char_T* ssGetPath(const SimStruct* S) { return S->path; }
inline SimStruct* ssGetRootSS(SimStruct* S) {
  while (S->parent != nullptr) S = S->parent;
  return S;
}

// Only the pointer is kept: the text must outlive the run.
inline void ssSetErrorStatus(SimStruct* S, const char_T* message) {
  if (S->blkInfo.blkInfo2 != nullptr && S->blkInfo.blkInfo2->rtwSfcnInfo != nullptr) {
    *S->blkInfo.blkInfo2->rtwSfcnInfo->errorStatusPtr = message;
  } else {
    S->errorStatus = message;
  }
}
inline const char_T* ssGetErrorStatus(const SimStruct* S) {
  if (S->blkInfo.blkInfo2 != nullptr && S->blkInfo.blkInfo2->rtwSfcnInfo != nullptr) {
    return *S->blkInfo.blkInfo2->rtwSfcnInfo->errorStatusPtr;
  }
  return S->errorStatus;
}

// --- parameters -------------------------------------------------------------------------------

inline int_T ssGetNumSFcnParams(const SimStruct* S) { return S->sizes.numSFcnParams; }
inline void ssSetNumSFcnParams(SimStruct* S, int_T count) { S->sizes.numSFcnParams = count; }
inline int_T ssGetSFcnParamsCount(const SimStruct* S) { return S->sfcnParams.dlgNum; }
inline const mxArray* ssGetSFcnParam(const SimStruct* S, int_T index) { return S->sfcnParams.dlgParams[index]; }

// A dimension as the model stores it (a double), as a count: its whole part, 0 for a value that
// is no count (negative, NaN, infinite or beyond int_T), so no conversion is out of range.
inline int_T mxDimension(real_T value) { return value >= 0.0 && value < 2147483648.0 ? static_cast<int_T>(value) : 0; }
inline int_T mxGetM(const mxArray* p) { return mxDimension(p[0]); }
inline int_T mxGetN(const mxArray* p) { return mxDimension(p[1]); }
inline size_t mxGetNumberOfElements(const mxArray* p) {
  return static_cast<size_t>(mxGetM(p)) * static_cast<size_t>(mxGetN(p));
}
inline const real_T* mxGetPr(const mxArray* p) { return p + 2; }
// The first value; 0.0 for an empty parameter.
inline real_T mxGetScalar(const mxArray* p) { return mxGetNumberOfElements(p) > 0 ? p[2] : 0.0; }

// Reads a text parameter into buffer (size bytes with the terminating zero). Returns 0 when the
// whole text fitted, 1 when it was cut.
int_T rt_mxGetString(char_T* buffer, const mxArray* parameter, int_T size);

// --- sizes ------------------------------------------------------------------------------------

inline void ssSetNumContStates(SimStruct* S, int_T n) { S->sizes.numContStates = n; }
inline void ssSetNumDiscStates(SimStruct* S, int_T n) { S->sizes.numDiscStates = n; }
inline int_T ssGetNumSampleTimes(const SimStruct* S) { return S->sizes.numSampleTimes; }
inline void ssSetNumSampleTimes(SimStruct* S, int_T n) { S->sizes.numSampleTimes = n; }
inline int_T ssGetNumRWork(const SimStruct* S) { return S->sizes.numRWork; }
inline void ssSetNumRWork(SimStruct* S, int_T n) { S->sizes.numRWork = n; }
inline int_T ssGetNumIWork(const SimStruct* S) { return S->sizes.numIWork; }
inline void ssSetNumIWork(SimStruct* S, int_T n) { S->sizes.numIWork = n; }
inline int_T ssGetNumPWork(const SimStruct* S) { return S->sizes.numPWork; }
inline void ssSetNumPWork(SimStruct* S, int_T n) { S->sizes.numPWork = n; }
inline void ssSetNumModes(SimStruct* S, int_T n) { S->sizes.numModes = n; }
inline void ssSetNumNonsampledZCs(SimStruct* S, int_T n) { S->sizes.numNonsampledZCs = n; }
inline uint32_T ssGetOptions(const SimStruct* S) { return S->sizes.options; }
inline void ssSetOptions(SimStruct* S, uint32_T options) { S->sizes.options = options; }

// --- ports ------------------------------------------------------------------------------------
// The model allocates the port records; setting a count only records it.

inline int_T ssGetNumInputPorts(const SimStruct* S) { return S->sizes.in.numInputPorts; }
inline int_T ssSetNumInputPorts(SimStruct* S, int_T n) {
  S->sizes.in.numInputPorts = n;
  return 1;
}
inline int_T ssGetNumOutputPorts(const SimStruct* S) { return S->sizes.out.numOutputPorts; }
inline int_T ssSetNumOutputPorts(SimStruct* S, int_T n) {
  S->sizes.out.numOutputPorts = n;
  return 1;
}
inline int_T ssGetInputPortWidth(const SimStruct* S, int_T port) { return S->portInfo.inputs[port].width; }
inline void ssSetInputPortWidth(SimStruct* S, int_T port, int_T width) { S->portInfo.inputs[port].width = width; }
inline void ssSetInputPortDirectFeedThrough(SimStruct* S, int_T port, int_T flag) {
  S->portInfo.inputs[port].directFeedThrough = flag;
}
inline int_T ssGetInputPortDirectFeedThrough(const SimStruct* S, int_T port) {
  return S->portInfo.inputs[port].directFeedThrough;
}
inline void ssSetInputPortRequiredContiguous(SimStruct* S, int_T port, int_T flag) {
  S->portInfo.inputs[port].attributes.contiguity = flag;
}
inline void ssSetInputPortDataType(SimStruct* S, int_T port, int_T type) { S->portInfo.inputs[port].dataTypeId = type; }
inline InputRealPtrsType ssGetInputPortRealSignalPtrs(const SimStruct* S, int_T port) {
  return S->portInfo.inputs[port].signal.ptrs;
}
inline const void* ssGetInputPortSignal(const SimStruct* S, int_T port) { return S->portInfo.inputs[port].signal.vect; }

inline int_T ssGetOutputPortWidth(const SimStruct* S, int_T port) { return S->portInfo.outputs[port].width; }
inline void ssSetOutputPortWidth(SimStruct* S, int_T port, int_T width) { S->portInfo.outputs[port].width = width; }
inline void ssSetOutputPortDataType(SimStruct* S, int_T port, int_T type) {
  S->portInfo.outputs[port].dataTypeId = type;
}
inline real_T* ssGetOutputPortRealSignal(const SimStruct* S, int_T port) {
  return static_cast<real_T*>(S->portInfo.outputs[port].signalVect);
}
inline void* ssGetOutputPortSignal(const SimStruct* S, int_T port) { return S->portInfo.outputs[port].signalVect; }

// --- sample times and time --------------------------------------------------------------------

inline real_T ssGetSampleTime(const SimStruct* S, int_T index) { return S->stInfo.sampleTimes[index]; }
inline void ssSetSampleTime(SimStruct* S, int_T index, real_T period) { S->stInfo.sampleTimes[index] = period; }
inline real_T ssGetOffsetTime(const SimStruct* S, int_T index) { return S->stInfo.offsetTimes[index]; }
inline void ssSetOffsetTime(SimStruct* S, int_T index, real_T offset) { S->stInfo.offsetTimes[index] = offset; }
inline real_T ssGetT(const SimStruct* S) { return *S->timingPtrs.t; }
inline real_T* ssGetTPtr(const SimStruct* S) { return S->timingPtrs.t; }

inline boolean_T ssGetStopRequested(SimStruct* S) { return ssGetRootSS(S)->timing.stopRequested; }
inline void ssSetStopRequested(SimStruct* S, boolean_T flag) { ssGetRootSS(S)->timing.stopRequested = flag; }

// --- work vectors -----------------------------------------------------------------------------

inline int_T* ssGetIWork(const SimStruct* S) { return S->work.iWork; }
inline real_T* ssGetRWork(const SimStruct* S) { return S->work.rWork; }
inline void** ssGetPWork(const SimStruct* S) { return S->work.pWork; }
inline void* ssGetUserData(const SimStruct* S) { return S->work.userData; }
inline void ssSetUserData(SimStruct* S, void* data) { S->work.userData = data; }
