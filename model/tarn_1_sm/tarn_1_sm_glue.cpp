// Model glue of the process entry: what the run time calls of this model besides its record.
#include "model/tarn_1_sm/tarn_1_sm_model.h"

int32_T pGetTimingDataStruct = 0;

const VornModelHooks tarn_1_sm_model_hooks = {
    MdlOutputs,
    MdlUpdate,
    rt_SubRate,
    tarn_1_sm_model_DWorkScalars,
    2,
};

// A single-rate model has no sub-rate task: such a thread ends at once.
void rt_SubRate(void* context) { (void)context; }

// No continuous states.
void rt_UpdateContinuousStates_NCSTATE0(SimStruct* model) { (void)model; }

// The record's words are pointer-sized on this build: the third one holds the inner record.
void* extractSimStructFromRTmodelpp(void** pp) { return static_cast<void**>(*pp)[2]; }
void* extractSimStructFromRTmodelp(void* p) { return *static_cast<void**>(static_cast<void**>(p)[2]); }
