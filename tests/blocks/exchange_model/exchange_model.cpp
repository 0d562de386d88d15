#include "tests/blocks/exchange_model/exchange_model.h"

#include <cstdint>
#include <cstring>

#include "blocks/vn_io/VnInput.h"
#include "blocks/vn_io/VnOutput.h"
#include "blocks/vozizadevi/VozizAdevi.h"

ExternalInputs_exchange_model exchange_model_U;
ExternalOutputs_exchange_model exchange_model_Y;
BlockIO_exchange_model exchange_model_B;
SimStruct exchange_model_M_;
SimStruct* const exchange_model_M = &exchange_model_M_;

namespace {

constexpr real_T kStepSize = 5.0E-5;
constexpr const char_T* kModelName = "exchange_model";

// The names of the two exchange blocks, as their dialogs give them: [rows, columns, codes...].
const real_T kNameA[] = {1.0, 1.0, 97.0};  // "a"
const real_T kNameB[] = {1.0, 1.0, 98.0};  // "b"

// Value of an unconnected input.
const real_T kGround = 0.0;

real_T gSampleTimes[1];
real_T gOffsetTimes[1];
int_T gSampleTimeTaskIDs[1];

struct ChildStorage {
  ssInputPortInfo inputs[1];
  ssOutputPortInfo outputs[1];
  const real_T* inputPtrs[1][1];
  real_T period[1];
  real_T offset[1];
  int_T taskIds[1];
  const mxArray* params[1];
  ssBlkInfo2 blkInfo2;
};

struct NonInlinedSFcns {
  SimStruct blocks[EXCHANGE_NUM_SFCNS];
  SimStruct* blockPtrs[EXCHANGE_NUM_SFCNS];
  ChildStorage storage[EXCHANGE_NUM_SFCNS];
  RTWSfcnInfo sfcnInfo;
};
NonInlinedSFcns gSFcns;

void bindInput(ChildStorage& c, const real_T* element) {
  c.inputPtrs[0][0] = element;
  c.inputs[0].width = 1;
  c.inputs[0].dataTypeId = SS_DOUBLE;
  c.inputs[0].signal.ptrs = c.inputPtrs[0];
  c.inputs[0].signal.vect = element;
}

void bindOutput(ChildStorage& c, real_T* signal) {
  c.outputs[0].width = 1;
  c.outputs[0].dataTypeId = SS_DOUBLE;
  c.outputs[0].signalVect = signal;
}

SimStruct* fillBlock(int_T index, const char_T* name, const char_T* path, const real_T* parameter) {
  SimStruct* rts = &gSFcns.blocks[index];
  ChildStorage& c = gSFcns.storage[index];
  gSFcns.blockPtrs[index] = rts;
  rts->modelName = name;
  rts->path = path;
  rts->parent = exchange_model_M;
  c.blkInfo2.rtwSfcnInfo = &gSFcns.sfcnInfo;
  rts->blkInfo.blkInfo2 = &c.blkInfo2;
  rts->timingPtrs.t = exchange_model_M->timingPtrs.t;
  rts->stInfo.sampleTimes = c.period;
  rts->stInfo.offsetTimes = c.offset;
  rts->stInfo.sampleTimeTaskIDs = c.taskIds;
  c.period[0] = kStepSize;
  c.offset[0] = 0.0;
  c.params[0] = parameter;
  rts->sfcnParams.dlgNum = parameter != nullptr ? 1 : 0;
  rts->sfcnParams.dlgParams = c.params;
  rts->portInfo.inputs = c.inputs;
  rts->portInfo.outputs = c.outputs;
  return rts;
}

// Registers the block and runs its size and sample-time set-up; the model then gives it its step
// and the widths and types it left open (every signal of this model is one double).
void registerBlock(SimStruct* rts, void (*registration)(SimStruct*)) {
  registration(rts);
  if (rts->modelMethods.sFcn.mdlInitializeSizes != nullptr) rts->modelMethods.sFcn.mdlInitializeSizes(rts);
  if (rts->modelMethods.sFcn.mdlInitializeSampleTimes != nullptr) rts->modelMethods.sFcn.mdlInitializeSampleTimes(rts);
  rts->stInfo.sampleTimes[0] = kStepSize;
  rts->stInfo.offsetTimes[0] = 0.0;
  for (int_T p = 0; p < ssGetNumInputPorts(rts); ++p) {
    if (rts->portInfo.inputs[p].width == DYNAMICALLY_SIZED) rts->portInfo.inputs[p].width = 1;
    if (rts->portInfo.inputs[p].dataTypeId == DYNAMICALLY_TYPED) rts->portInfo.inputs[p].dataTypeId = SS_DOUBLE;
  }
  for (int_T p = 0; p < ssGetNumOutputPorts(rts); ++p) {
    if (rts->portInfo.outputs[p].width == DYNAMICALLY_SIZED) rts->portInfo.outputs[p].width = 1;
    if (rts->portInfo.outputs[p].dataTypeId == DYNAMICALLY_TYPED) rts->portInfo.outputs[p].dataTypeId = SS_DOUBLE;
  }
}

void registerVnInputB() {
  SimStruct* rts = fillBlock(EXCHANGE_SFCN_VNINPUT_B, "VnInput", "exchange_model/b/VnInput", kNameB);
  ChildStorage& c = gSFcns.storage[EXCHANGE_SFCN_VNINPUT_B];
  bindInput(c, &kGround);
  bindOutput(c, &exchange_model_B.VnInput_b);
  registerBlock(rts, VnInput);
}

void registerVozizAdevi() {
  SimStruct* rts = fillBlock(EXCHANGE_SFCN_VOZIZADEVI, "VozizAdevi", "exchange_model/VozizAdevi", nullptr);
  ChildStorage& c = gSFcns.storage[EXCHANGE_SFCN_VOZIZADEVI];
  bindInput(c, &exchange_model_B.VnInput_b);
  bindOutput(c, &exchange_model_B.VozizAdevi);
  registerBlock(rts, VozizAdevi);
}

void registerVnOutputA() {
  SimStruct* rts = fillBlock(EXCHANGE_SFCN_VNOUTPUT_A, "VnOutput", "exchange_model/a/VnOutput", kNameA);
  ChildStorage& c = gSFcns.storage[EXCHANGE_SFCN_VNOUTPUT_A];
  bindInput(c, &exchange_model_U.In1);
  registerBlock(rts, VnOutput);
}

}  // namespace

SimStruct* exchange_model() {
  SimStruct* M = exchange_model_M;
  std::memset(M, 0, sizeof(*M));
  std::memset(&gSFcns, 0, sizeof(gSFcns));
  std::memset(&exchange_model_U, 0, sizeof(exchange_model_U));
  std::memset(&exchange_model_Y, 0, sizeof(exchange_model_Y));
  std::memset(&exchange_model_B, 0, sizeof(exchange_model_B));
  M->modelName = kModelName;
  M->path = kModelName;
  M->timing.stepSize = kStepSize;
  M->timing.numSampleTimes = 1;
  M->timingPtrs.t = ssTimingImageTime(M);
  gSampleTimes[0] = kStepSize;
  gOffsetTimes[0] = 0.0;
  gSampleTimeTaskIDs[0] = 0;
  M->stInfo.sampleTimes = gSampleTimes;
  M->stInfo.offsetTimes = gOffsetTimes;
  M->stInfo.sampleTimeTaskIDs = gSampleTimeTaskIDs;
  M->modelData.blockIO = &exchange_model_B;

  gSFcns.sfcnInfo.errorStatusPtr = &M->errorStatus;
  gSFcns.sfcnInfo.tPtr = &M->timingPtrs.t;
  gSFcns.sfcnInfo.simTimeStepPtr = &M->timing.simTimeStep;
  gSFcns.sfcnInfo.stopRequestedPtr = &M->timing.stopRequested;
  gSFcns.sfcnInfo.numRootSampleTimesPtr = &M->sizes.numSampleTimes;
  M->sFunctions.numSFcns = EXCHANGE_NUM_SFCNS;
  M->sFunctions.childSfunctions = gSFcns.blockPtrs;
  registerVnInputB();
  registerVozizAdevi();
  registerVnOutputA();

  M->sizes.numSampleTimes = 1;
  M->sizes.numBlocks = 5;
  M->sizes.numBlockIO = 2;
  M->sizes.numSFcns = EXCHANGE_NUM_SFCNS;
  M->sizes.in.numInputPorts = 1;
  M->sizes.out.numOutputPorts = 1;
  M->sizes.simStructVer = SIMSTRUCT_LAYOUT_VERSION;
  return M;
}

void MdlStart_exchange_model() {
  for (int_T i = 0; i < EXCHANGE_NUM_SFCNS; ++i) {
    SimStruct* rts = gSFcns.blockPtrs[i];
    if (rts->modelMethods.sFcn.mdlStart != nullptr) rts->modelMethods.sFcn.mdlStart(rts);
    if (ssGetErrorStatus(rts) != nullptr) return;
    if (rts->modelMethods.sFcn.mdlInitializeConditions != nullptr) rts->modelMethods.sFcn.mdlInitializeConditions(rts);
    if (ssGetErrorStatus(rts) != nullptr) return;
  }
}

void MdlOutputs_exchange_model(int_T tid) {
  SimStruct* const* blocks = gSFcns.blockPtrs;
  blocks[EXCHANGE_SFCN_VNINPUT_B]->modelMethods.sFcn.mdlOutputs(blocks[EXCHANGE_SFCN_VNINPUT_B], tid);
  blocks[EXCHANGE_SFCN_VOZIZADEVI]->modelMethods.sFcn.mdlOutputs(blocks[EXCHANGE_SFCN_VOZIZADEVI], tid);
  exchange_model_Y.Out1 = exchange_model_B.VozizAdevi;
  blocks[EXCHANGE_SFCN_VNOUTPUT_A]->modelMethods.sFcn.mdlOutputs(blocks[EXCHANGE_SFCN_VNOUTPUT_A], tid);
}

void MdlUpdate_exchange_model(int_T) {
  SimStruct* M = exchange_model_M;
  if (++M->timing.clockTick0 == 0U) ++M->timing.clockTickH0;
  const uint64_t tick = (static_cast<uint64_t>(M->timing.clockTickH0) << 32) | M->timing.clockTick0;
  M->timing.tBase = static_cast<real_T>(tick) * M->timing.stepSize;
}

void MdlTerminate_exchange_model() {
  for (int_T i = 0; i < EXCHANGE_NUM_SFCNS; ++i) {
    SimStruct* rts = gSFcns.blockPtrs[i];
    if (rts != nullptr && rts->modelMethods.sFcn.mdlTerminate != nullptr) rts->modelMethods.sFcn.mdlTerminate(rts);
  }
}
