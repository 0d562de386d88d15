/*
 * Carries the steps the asynchronous blocks share, from checking the parameter count to hooking up
 * their methods and after-init callbacks. Decoding is driven by a table whose rows say where
 * parameters start, how to convert them and at which byte offset of the record they land. The
 * count check has to succeed first, because decoding fetches parameters by position without
 * checking that they exist.
 */
#include "async/async_params.h"

#include "runtime/callbacks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_T kAsyncOptions = 0x12;

// Truncation toward zero without undefined behaviour for values no integer holds.
int64_t truncated(double value) {
  // NaN goes first: both comparisons below are false for it, so it would otherwise reach the cast,
  // which is undefined for NaN.
  if (std::isnan(value)) return 0;
  // The limit lies a little under 2^63 (about 9.223e18), so whatever passes both tests fits the
  // cast.
  if (value >= 9.2e18) return INT64_MAX;
  if (value <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

template <class T>
void put(void* record, size_t offset, T value) {
  // The field is known only by its byte offset, so the type of value must have exactly the field's
  // size.
  std::memcpy(static_cast<char*>(record) + offset, &value, sizeof value);
}

}  // namespace

bool AsyncSfun_CheckParams(SimStruct* S, int_T expected, const char_T* message) {
  if (ssGetSFcnParamsCount(S) < expected) {
    ssSetNumSFcnParams(S, expected);
    ssSetErrorStatus(S, message);
    return false;
  }
  // Declares the actual count, not the expected one, so a block may carry additional parameters
  // after its fixed ones.
  ssSetNumSFcnParams(S, ssGetSFcnParamsCount(S));
  return true;
}

void AsyncSfun_DeclareCommonSizes(SimStruct* S) {
  ssSetNumContStates(S, 0);
  ssSetNumDiscStates(S, 0);
  ssSetNumSampleTimes(S, 1);
  ssSetNumRWork(S, 0);
  ssSetNumIWork(S, 0);
  ssSetNumPWork(S, 1);
  ssSetNumModes(S, 0);
  ssSetNumNonsampledZCs(S, 0);
  ssSetOptions(S, kAsyncOptions);
}

void AsyncSfun_InheritedSampleTime(SimStruct* S) {
  ssSetSampleTime(S, 0, INHERITED_SAMPLE_TIME);
  ssSetOffsetTime(S, 0, FIXED_IN_MINOR_STEP_OFFSET);
}

void AsyncSfun_Install(SimStruct* S, void (*sizes)(SimStruct*), void (*sampleTimes)(SimStruct*),
                       void (*conditions)(SimStruct*), void (*outputs)(SimStruct*, int_T), void (*terminate)(SimStruct*)) {
  S->modelMethods.sFcn.mdlInitializeSizes = sizes;
  S->modelMethods.sFcn.mdlInitializeSampleTimes = sampleTimes;
  S->modelMethods.sFcn.mdlInitializeConditions = conditions;
  S->modelMethods.sFcn.mdlOutputs = outputs;
  S->modelMethods.sFcn.mdlTerminate = terminate;
}

void AsyncSfun_RegisterBlock(void* block, void (*registerIcon)(void*), void (*attach)(void*)) {
  Register_CB_Init(block, registerIcon, 1, 0.0);
  Register_CB_Init(block, attach, 3, 0.0);
}

void AsyncParams_Decode(SimStruct* S, void* record, const AsyncParamField* table, size_t fields) {
  for (size_t f = 0; f < fields; ++f) {
    const AsyncParamField& field = table[f];
    for (int i = 0; i < field.count; ++i) {
      const mxArray* parameter = ssGetSFcnParam(S, field.first + i);
      // With stride 8, parameter i = 2 lands 16 bytes after the row's offset; a row with count 1
      // can leave the stride at 0.
      size_t offset = field.offset + static_cast<size_t>(i) * field.stride;
      double value = mxGetScalar(parameter);
      switch (field.kind) {
        case AsyncParam::IdByte: put(record, offset, static_cast<uint8_t>(truncated(value) & 0xFF)); break;
        // Going through uint32_t keeps the low 32 bits: 4294967295 is stored as -1.
        case AsyncParam::Int32: put(record, offset, static_cast<int32_t>(static_cast<uint32_t>(truncated(value)))); break;
        case AsyncParam::UInt32: put(record, offset, static_cast<uint32_t>(truncated(value))); break;
        // A parameter of 1 is stored as 0, and 0 wraps to 255.
        case AsyncParam::ModeByte: put(record, offset, static_cast<uint8_t>((truncated(value) - 1) & 0xFF)); break;
        case AsyncParam::Real: put(record, offset, value); break;
        case AsyncParam::String:
          rt_mxGetString(static_cast<char*>(record) + offset, parameter, static_cast<int_T>(field.stride));
          break;
      }
    }
  }
}

double* AsyncParams_Extras(SimStruct* S, int_T first, int* count) {
  int n = ssGetSFcnParamsCount(S) - first;
  *count = n > 0 ? n : 0;
  if (*count == 0) return nullptr;
  auto* values = static_cast<double*>(std::calloc(static_cast<size_t>(*count), sizeof(double)));
  // A failed allocation looks to the caller like a block without extras, so a loop up to the count
  // never touches the null array.
  if (values == nullptr) {
    *count = 0;
    return nullptr;
  }
  for (int i = 0; i < *count; ++i) values[i] = mxGetScalar(ssGetSFcnParam(S, first + i));
  return values;
}
