/*
 * Builds the record of a single-rate model with a 50 microsecond step and computes its signals and
 * states step by step. tarn_1_sm_model() has to run first: it clears the record, signals and
 * states, then registers the S-function blocks with ports that point straight into the shared
 * global structures. MdlStart sets the initial states and starts the blocks. Each step then needs
 * MdlOutputs, which computes the stop test, the pulses and the blocks in a fixed order, followed
 * by MdlUpdate, which stores the delay state and advances the clock. MdlTerminate ends the blocks.
 */
#include "model/tarn_1_sm/tarn_1_sm_model.h"

#include <cstring>
#include <initializer_list>

#include "async/async_sfunctions.h"
#include "hostlink/acq/vn_send.h"
#include "platform/simulink/rt_nonfinite.h"

BlockIO_tarn_1_sm_model tarn_1_sm_model_B;
D_Work_tarn_1_sm_model tarn_1_sm_model_DWork;
// The solver data and the blocks hold addresses inside this record, so it must stay in one place
// while the model exists.
SimStruct tarn_1_sm_model_M_;
SimStruct* const tarn_1_sm_model_M = &tarn_1_sm_model_M_;

// The initializer is positional: a value added or dropped shifts everything after it, so it must
// follow the member order of the structure exactly. An empty text is the size pair {1, 0} with no
// value behind it.
Parameters_tarn_1_sm_model tarn_1_sm_model_P = {
    0.0,  // Constant_Value
    0.0,  // UnitDelay_X0
    1.0,  // PulseGenerator_Amp
    10.0,  // PulseGenerator_Period
    1.0,  // PulseGenerator_Duty
    0.0,  // PulseGenerator_PhaseDelay
    5.0,  // PulseGenerator1_Amp
    2000.0,  // PulseGenerator1_Period
    600.0,  // PulseGenerator1_Duty
    0.0,  // PulseGenerator1_PhaseDelay
    1.0,  // Constant1_Value
    2.0,  // Constant2_Value
    3.0,  // Constant3_Value
    4.0,  // Constant4_Value

    // send message 1/S-Function2
    {1.0, 1.0},
    1.0,  // SFunction2_P1: controller id
    {1.0, 1.0},
    1.0,  // SFunction2_P2: send id
    {1.0, 1.0},
    3.0,  // SFunction2_P3: send mode + 1: mode 2, never waits
    {1.0, 1.0},
    1.0,  // SFunction2_P4: real 1: message id
    {1.0, 1.0},
    0.0,  // SFunction2_P5: real 2: data type (0 double)
    {1.0, 1.0},
    0.0,  // SFunction2_P6: real 3: byte order (0 little-endian)
    {1.0, 1.0},
    0.0,  // SFunction2_P7: real 4
    {1.0, 1.0},
    0.0,  // SFunction2_P8: real 5
    {1.0, 14.0},
    {115.0, 101.0, 110.0, 100.0, 32.0, 109.0, 101.0, 115.0, 115.0, 97.0, 103.0, 101.0, 32.0, 49.0},  // SFunction2_P9: "send message 1"
    {1.0, 14.0},
    {37.0, 102.0, 32.0, 37.0, 102.0, 32.0, 37.0, 102.0, 32.0, 37.0, 102.0, 32.0, 37.0, 102.0},  // SFunction2_P10: "%f %f %f %f %f"
    {1.0, 0.0},  // SFunction2_P11: empty
    {1.0, 0.0},  // SFunction2_P12: empty
    {1.0, 0.0},  // SFunction2_P13: empty

    // receive message 1/S-Function1
    {1.0, 1.0},
    1.0,  // SFunction1_P1: controller id
    {1.0, 1.0},
    1.0,  // SFunction1_P2: receive id
    {1.0, 1.0},
    1.0,  // SFunction1_P3: real 1: message id
    {1.0, 1.0},
    0.0,  // SFunction1_P4: real 2: data type (0 double)
    {1.0, 1.0},
    0.0,  // SFunction1_P5: real 3: byte order (0 little-endian)
    {1.0, 1.0},
    0.0,  // SFunction1_P6: real 4
    {1.0, 1.0},
    0.0,  // SFunction1_P7: real 5
    {1.0, 17.0},
    {114.0, 101.0, 99.0, 101.0, 105.0, 118.0, 101.0, 32.0, 109.0, 101.0, 115.0, 115.0, 97.0, 103.0, 101.0, 32.0, 49.0},  // SFunction1_P8: "receive message 1"
    {1.0, 14.0},
    {37.0, 102.0, 32.0, 37.0, 102.0, 32.0, 37.0, 102.0, 32.0, 37.0, 102.0, 32.0, 37.0, 102.0},  // SFunction1_P9: "%f %f %f %f %f"
    {1.0, 0.0},  // SFunction1_P10: empty
    {1.0, 0.0},  // SFunction1_P11: empty
    {1.0, 0.0},  // SFunction1_P12: empty

    // Send1/S-Function
    {1.0, 1.0},
    1.0,  // SFunction_P1: acquisition group number

    // VnIPSocketCtrl1
    {1.0, 1.0},
    1.0,  // VnIPSocketCtrl1_P1: controller id
    {1.0, 1.0},
    1.0,  // VnIPSocketCtrl1_P2: real 1: receive time-out (s)
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P3: real 2
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P4: real 3
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P5: real 4
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P6: real 5
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P7: real 6
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P8: real 7
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P9: real 8
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P10: real 9
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P11: real 10
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P12: real 11
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P13: real 12
    {1.0, 3.0},
    {117.0, 100.0, 112.0},  // VnIPSocketCtrl1_P14: "udp"
    {1.0, 9.0},
    {49.0, 50.0, 55.0, 46.0, 48.0, 46.0, 48.0, 46.0, 49.0},  // VnIPSocketCtrl1_P15: "127.0.0.1"
    {1.0, 5.0},
    {50.0, 53.0, 48.0, 48.0, 48.0},  // VnIPSocketCtrl1_P16: "25000"
    {1.0, 9.0},
    {49.0, 50.0, 55.0, 46.0, 48.0, 46.0, 48.0, 46.0, 49.0},  // VnIPSocketCtrl1_P17: "127.0.0.1"
    {1.0, 5.0},
    {50.0, 53.0, 48.0, 48.0, 49.0},  // VnIPSocketCtrl1_P18: "25001"
    {1.0, 0.0},  // VnIPSocketCtrl1_P19: empty
    {1.0, 0.0},  // VnIPSocketCtrl1_P20: empty
    {1.0, 0.0},  // VnIPSocketCtrl1_P21: empty
    {1.0, 0.0},  // VnIPSocketCtrl1_P22: empty
    {1.0, 0.0},  // VnIPSocketCtrl1_P23: empty
    {1.0, 0.0},  // VnIPSocketCtrl1_P24: empty
    {1.0, 0.0},  // VnIPSocketCtrl1_P25: empty
    {1.0, 9.0},
    {46.0, 47.0, 81.0, 111.0, 114.0, 108.0, 105.0, 110.0, 107.0},  // VnIPSocketCtrl1_P26: "./Qorlink"
    {1.0, 1.0},
    0.0,  // VnIPSocketCtrl1_P27: integer for the process
};

// The ranges cover bytes 0 to 7 and 20 to 47 of the 48; the second is two 4-byte counters plus
// five 4-byte work integers, 28 bytes. Bytes 8 to 19, the pointer-work words, are left out. A
// change to the structure's layout has to be carried over to these lengths.
const VornByteRange tarn_1_sm_model_DWorkScalars[2] = {
    {static_cast<int>(offsetof(D_Work_tarn_1_sm_model, UnitDelay_DSTATE)), 8},
    {static_cast<int>(offsetof(D_Work_tarn_1_sm_model, clockTickCounter)), 28},
};

namespace {

// In seconds. Pulse 1, with a period of 10 samples, thus repeats every 0.5 ms; pulse 2, with 2000
// samples, every 0.1 s, and is high for 600 samples or 30 ms.
constexpr real_T kStepSize = 5.0E-5;
constexpr int_T kNumSampleTimes = 1;
constexpr const char_T* kModelName = "tarn_1_sm_model";

// Timing tables of the root.
real_T gSampleTimes[kNumSampleTimes];
real_T gOffsetTimes[kNumSampleTimes];
int_T gSampleTimeTaskIDs[kNumSampleTimes];
int_T gSampleHits[kNumSampleTimes];
int_T gPerTaskSampleHits[kNumSampleTimes * kNumSampleTimes];
RTWLogInfo gLogInfo;

// Value of an unconnected input.
const real_T kGround = 0.0;

// Storage of one S-function block's record and of everything it points to.
struct ChildStorage {
  // The array sizes are the largest need among the blocks: two inputs for the send block, three
  // outputs for the receive block, 13 elements for the acquisition send block's input and 27
  // parameters for the controller. Nothing checks these limits when the arrays are filled, so a
  // bigger block needs bigger arrays.
  ssInputPortInfo inputs[2];
  ssOutputPortInfo outputs[3];
  const real_T* inputPtrs[2][13];
  real_T period[1];
  real_T offset[1];
  int_T taskIds[1];
  const mxArray* params[27];
  void* pWork[1];  // live pointer work
  ssBlkInfo2 blkInfo2;
};

// Records, pointers and storage are parallel arrays indexed by the TARN_SFCN_ values. The whole
// structure is cleared with memset, so its members must remain plain data.
struct NonInlinedSFcns {
  SimStruct blocks[TARN_NUM_SFCNS];
  SimStruct* blockPtrs[TARN_NUM_SFCNS];
  ChildStorage storage[TARN_NUM_SFCNS];
  RTWSfcnInfo sfcnInfo;
};
NonInlinedSFcns gSFcns;

// Binds input port `port` of a block to the given elements.
void bindInput(ChildStorage& c, int_T port, std::initializer_list<const real_T*> elements) {
  int_T width = 0;
  bool adjacent = true;
  for (const real_T* element : elements) {
    // The first element has no predecessor and is skipped, so a one-element port always counts as
    // adjacent.
    if (width > 0 && element != c.inputPtrs[port][width - 1] + 1) adjacent = false;
    c.inputPtrs[port][width++] = element;
  }
  ssInputPortInfo& info = c.inputs[port];
  info.width = width;
  info.dataTypeId = SS_DOUBLE;
  info.signal.ptrs = c.inputPtrs[port];
  // The direct vector is offered only when the elements can be read as one array. The send block's
  // second port takes four neighbouring constants and then pulse 2 from another structure, so it
  // gets null and has to be read through ptrs.
  info.signal.vect = adjacent ? c.inputPtrs[port][0] : nullptr;
}

// The block writes directly into the model's signal structure, so a later block bound to the same
// signal sees the value without a copy.
void bindOutput(ChildStorage& c, int_T port, real_T* signal, int_T width) {
  c.outputs[port].width = width;
  c.outputs[port].dataTypeId = SS_DOUBLE;
  c.outputs[port].signalVect = signal;
}

// Writes through the pointers in stInfo, so fillBlock has to set these to the block's own storage
// first.
void setModelSampleTime(SimStruct* rts) {
  rts->stInfo.sampleTimes[0] = kStepSize;
  rts->stInfo.offsetTimes[0] = 0.0;
}

// Fills a block's record; the ports and work vectors are bound by the caller before it
// registers the block.
SimStruct* fillBlock(int_T index, const char_T* name, const char_T* path, std::initializer_list<const real_T*> params) {
  SimStruct* rts = &gSFcns.blocks[index];
  ChildStorage& c = gSFcns.storage[index];
  gSFcns.blockPtrs[index] = rts;
  rts->modelName = name;
  rts->path = path;
  rts->parent = tarn_1_sm_model_M;
  c.blkInfo2.rtwSfcnInfo = &gSFcns.sfcnInfo;
  rts->blkInfo.blkInfo2 = &c.blkInfo2;
  // The pointer is copied, not followed later, so initializeTiming must have set the model's time
  // pointer before any block is filled.
  rts->timingPtrs.t = tarn_1_sm_model_M->timingPtrs.t;
  rts->stInfo.sampleTimes = c.period;
  rts->stInfo.offsetTimes = c.offset;
  rts->stInfo.sampleTimeTaskIDs = c.taskIds;
  setModelSampleTime(rts);
  int_T count = 0;
  // Each entry is the address of a [rows, columns] pair, and the parameter's values follow it in
  // memory. For "udp" the block finds 1, 3 and then three character codes.
  for (const real_T* p : params) c.params[count++] = p;
  rts->sfcnParams.dlgNum = count;
  rts->sfcnParams.dlgParams = c.params;
  rts->portInfo.inputs = c.inputs;
  rts->portInfo.outputs = c.outputs;
  return rts;
}

// Registers the block, runs its size and sample-time set-up, then gives it the model's step and
// the port widths the model resolved where the block left them open.
void registerBlock(SimStruct* rts, void (*registration)(SimStruct*), const int_T* inputWidths, const int_T* outputWidths) {
  // The registration is expected to fill in the block's methods, so the tests for null below only
  // make sense after it.
  registration(rts);
  if (rts->modelMethods.sFcn.mdlInitializeSizes != nullptr) rts->modelMethods.sFcn.mdlInitializeSizes(rts);
  if (rts->modelMethods.sFcn.mdlInitializeSampleTimes != nullptr) rts->modelMethods.sFcn.mdlInitializeSampleTimes(rts);
  // Repeated after the block's own set-up, which may have written another sample time; the model's
  // step wins.
  setModelSampleTime(rts);
  for (int_T p = 0; p < ssGetNumInputPorts(rts); ++p) {
    // A width the block fixed itself is kept. The width table is read only for an open port, so a
    // caller may pass null when the block leaves none open.
    if (rts->portInfo.inputs[p].width == DYNAMICALLY_SIZED) rts->portInfo.inputs[p].width = inputWidths[p];
  }
  for (int_T p = 0; p < ssGetNumOutputPorts(rts); ++p) {
    if (rts->portInfo.outputs[p].width == DYNAMICALLY_SIZED) rts->portInfo.outputs[p].width = outputWidths[p];
  }
}

void registerSendBlock() {
  auto& P = tarn_1_sm_model_P;
  auto& B = tarn_1_sm_model_B;
  SimStruct* rts = fillBlock(TARN_SFCN_SEND, "S-Function2", "tarn_1_sm_model/sm_model/send message 1/S-Function2",
                             {P.SFunction2_P1_Size, P.SFunction2_P2_Size, P.SFunction2_P3_Size, P.SFunction2_P4_Size,
                              P.SFunction2_P5_Size, P.SFunction2_P6_Size, P.SFunction2_P7_Size, P.SFunction2_P8_Size,
                              P.SFunction2_P9_Size, P.SFunction2_P10_Size, P.SFunction2_P11_Size,
                              P.SFunction2_P12_Size, P.SFunction2_P13_Size});
  ChildStorage& c = gSFcns.storage[TARN_SFCN_SEND];
  bindInput(c, 0, {&B.PulseGenerator});
  // The order of the elements is the order of the values in the message data: the constants 1, 2,
  // 3, 4 and then pulse 2.
  bindInput(c, 1, {&P.Constant1_Value, &P.Constant2_Value, &P.Constant3_Value, &P.Constant4_Value, &B.PulseGenerator1});
  bindOutput(c, 0, &B.SFunction2, 1);
  rts->work.pWork = c.pWork;
  static const int_T inputWidths[] = {1, 5};
  static const int_T outputWidths[] = {1};
  registerBlock(rts, sfun_send_async, inputWidths, outputWidths);
}

void registerRecvBlock() {
  auto& P = tarn_1_sm_model_P;
  auto& B = tarn_1_sm_model_B;
  SimStruct* rts = fillBlock(TARN_SFCN_RECV, "S-Function1", "tarn_1_sm_model/sm_model/receive message 1/S-Function1",
                             {P.SFunction1_P1_Size, P.SFunction1_P2_Size, P.SFunction1_P3_Size, P.SFunction1_P4_Size,
                              P.SFunction1_P5_Size, P.SFunction1_P6_Size, P.SFunction1_P7_Size, P.SFunction1_P8_Size,
                              P.SFunction1_P9_Size, P.SFunction1_P10_Size, P.SFunction1_P11_Size,
                              P.SFunction1_P12_Size});
  ChildStorage& c = gSFcns.storage[TARN_SFCN_RECV];
  bindInput(c, 0, {&kGround});  // the model wires nothing to the receive block's input
  bindOutput(c, 0, &B.SFunction1_o1, 1);
  bindOutput(c, 1, &B.SFunction1_o2, 1);
  // The five elements are one array in the signal structure, so a single pointer and a width are
  // enough.
  bindOutput(c, 2, B.SFunction1_o3, 5);
  rts->work.pWork = c.pWork;
  static const int_T inputWidths[] = {1};
  static const int_T outputWidths[] = {1, 1, 5};
  registerBlock(rts, sfun_recv_async, inputWidths, outputWidths);
}

void registerAcqSendBlock() {
  auto& P = tarn_1_sm_model_P;
  auto& B = tarn_1_sm_model_B;
  SimStruct* rts =
      fillBlock(TARN_SFCN_ACQ_SEND, "S-Function", "tarn_1_sm_model/sm_model/dravik_send_subsystem/Subsystem1/Send1/S-Function",
                {P.SFunction_P1_Size});
  ChildStorage& c = gSFcns.storage[TARN_SFCN_ACQ_SEND];
  // 13 signals: the send block's output, the receive block's outputs, the send block's data.
  bindInput(c, 0,
            {&B.SFunction2, &B.SFunction1_o1, &B.SFunction1_o2, &B.SFunction1_o3[0], &B.SFunction1_o3[1],
             &B.SFunction1_o3[2], &B.SFunction1_o3[3], &B.SFunction1_o3[4], &P.Constant1_Value, &P.Constant2_Value,
             &P.Constant3_Value, &P.Constant4_Value, &B.PulseGenerator1});
  // The work integers live in the model's state structure, unlike the pointer work of the other
  // blocks, and so belong to the byte ranges a snapshot restore copies.
  rts->work.iWork = tarn_1_sm_model_DWork.SFunction_IWORK;
  static const int_T inputWidths[] = {13};
  registerBlock(rts, VN_SEND, inputWidths, nullptr);
}

void registerAsyncCtrlBlock() {
  auto& P = tarn_1_sm_model_P;
  SimStruct* rts = fillBlock(
      TARN_SFCN_ASYNC_CTRL, "VnIPSocketCtrl1", "tarn_1_sm_model/sm_model/VnIPSocketCtrl1",
      {P.VnIPSocketCtrl1_P1_Size,  P.VnIPSocketCtrl1_P2_Size,  P.VnIPSocketCtrl1_P3_Size,  P.VnIPSocketCtrl1_P4_Size,
       P.VnIPSocketCtrl1_P5_Size,  P.VnIPSocketCtrl1_P6_Size,  P.VnIPSocketCtrl1_P7_Size,  P.VnIPSocketCtrl1_P8_Size,
       P.VnIPSocketCtrl1_P9_Size,  P.VnIPSocketCtrl1_P10_Size, P.VnIPSocketCtrl1_P11_Size, P.VnIPSocketCtrl1_P12_Size,
       P.VnIPSocketCtrl1_P13_Size, P.VnIPSocketCtrl1_P14_Size, P.VnIPSocketCtrl1_P15_Size, P.VnIPSocketCtrl1_P16_Size,
       P.VnIPSocketCtrl1_P17_Size, P.VnIPSocketCtrl1_P18_Size, P.VnIPSocketCtrl1_P19_Size, P.VnIPSocketCtrl1_P20_Size,
       P.VnIPSocketCtrl1_P21_Size, P.VnIPSocketCtrl1_P22_Size, P.VnIPSocketCtrl1_P23_Size, P.VnIPSocketCtrl1_P24_Size,
       P.VnIPSocketCtrl1_P25_Size, P.VnIPSocketCtrl1_P26_Size, P.VnIPSocketCtrl1_P27_Size});
  rts->work.pWork = gSFcns.storage[TARN_SFCN_ASYNC_CTRL].pWork;
  // No ports are bound for the controller, so both width tables are null; this holds as long as
  // the block declares no dynamically sized port.
  registerBlock(rts, sfun_gen_async_ctrl, nullptr, nullptr);
}

// Fills the root's timing and solver data. It needs a cleared record, because fields not set here,
// such as the tick counters, have to start at 0.
void initializeTiming(SimStruct* M) {
  M->timing.stepSize = kStepSize;
  M->timing.stepSize0 = kStepSize;
  M->timing.tStart = 0.0;
  M->timing.tFinal = -1.0;
  M->timing.numSampleTimes = kNumSampleTimes;
  M->timing.simTimeStep = MAJOR_TIME_STEP;
  M->timingPtrs.t = ssTimingImageTime(M);
  gSampleTimes[0] = kStepSize;
  gOffsetTimes[0] = 0.0;
  gSampleTimeTaskIDs[0] = 0;
  M->stInfo.sampleTimes = gSampleTimes;
  M->stInfo.offsetTimes = gOffsetTimes;
  M->stInfo.sampleTimeTaskIDs = gSampleTimeTaskIDs;
  M->stInfo.sampleHits = gSampleHits;
  M->stInfo.perTaskSampleHits = gPerTaskSampleHits;

  // The solver data holds addresses of the record's fields rather than copies, so a stop request
  // or error written through either side is seen by both.
  RTWSolverInfo& si = M->solverInfo;
  si.solverName = "FixedStepDiscrete";
  si.fixedStepSizePtr = &M->timing.stepSize;
  si.solverStopTimePtr = &M->timing.nextHitTime;
  si.simTimeStepPtr = &M->timing.simTimeStep;
  si.tPtr = &M->timingPtrs.t;
  si.stopRequestedPtr = &M->timing.stopRequested;
  si.errorStatusPtr = &M->errorStatus;
}

// Starts and initializes one block completely before the next. The first error ends the loop, so
// the blocks after the failing one are not started.
void startBlocks() {
  for (int_T i = 0; i < TARN_NUM_SFCNS; ++i) {
    SimStruct* rts = gSFcns.blockPtrs[i];
    if (rts->modelMethods.sFcn.mdlStart != nullptr) {
      rts->modelMethods.sFcn.mdlStart(rts);
      if (ssGetErrorStatus(rts) != nullptr) return;
    }
    if (rts->modelMethods.sFcn.mdlInitializeConditions != nullptr) {
      rts->modelMethods.sFcn.mdlInitializeConditions(rts);
      if (ssGetErrorStatus(rts) != nullptr) return;
    }
  }
}

// Goes through all blocks, also after a start that broke off early, so mdlTerminate can reach a
// block whose mdlStart never ran.
void terminateBlocks() {
  for (int_T i = 0; i < TARN_NUM_SFCNS; ++i) {
    SimStruct* rts = gSFcns.blockPtrs[i];
    if (rts->modelMethods.sFcn.mdlTerminate != nullptr) rts->modelMethods.sFcn.mdlTerminate(rts);
  }
}

// A sample-based pulse: the amplitude while the counter is inside the width, then the counter
// advances and wraps at period - 1.
real_T pulse(int32_T& counter, real_T amplitude, real_T period, real_T width) {
  // The value is taken before the counter moves. With period 10 and width 1, counter 0 gives the
  // amplitude and 1 to 9 give 0. A negative counter also gives 0 while it counts up, so a start at
  // -3 would delay the pulse by three samples.
  real_T value = (counter < width && counter >= 0) ? amplitude : 0.0;
  // Testing with >= rather than equality also brings back a counter that lies beyond the period,
  // for instance after the period was made shorter.
  if (counter >= period - 1.0) {
    counter = 0;
  } else {
    ++counter;
  }
  return value;
}

}  // namespace

SimStruct* tarn_1_sm_model() {
  rt_InitInfAndNaN(sizeof(real_T));
  SimStruct* M = tarn_1_sm_model_M;
  // Clearing both structures lets the model be built again from scratch; the set-up below writes
  // only the fields that differ from 0.
  std::memset(M, 0, sizeof(*M));
  std::memset(&gSFcns, 0, sizeof(gSFcns));
  M->modelName = kModelName;
  M->path = kModelName;

  initializeTiming(M);
  gLogInfo = RTWLogInfo{"", 1, 0};
  M->logInfo = &gLogInfo;

  M->modelData.blockIO = &tarn_1_sm_model_B;
  // The parameters can be seen as one flat array because every member is a real_T or an array of
  // them.
  M->modelData.defaultParam = reinterpret_cast<real_T*>(&tarn_1_sm_model_P);
  M->modelData.dwork = &tarn_1_sm_model_DWork;
  std::memset(&tarn_1_sm_model_B, 0, sizeof(tarn_1_sm_model_B));
  // Signals and states are cleared before the blocks are registered, so anything a block writes
  // there during its set-up is kept.
  std::memset(&tarn_1_sm_model_DWork, 0, sizeof(tarn_1_sm_model_DWork));

  // The shared block information is filled before the registrations, whose callbacks already
  // receive records that point to it.
  gSFcns.sfcnInfo.errorStatusPtr = &M->errorStatus;
  gSFcns.sfcnInfo.tPtr = &M->timingPtrs.t;
  gSFcns.sfcnInfo.simTimeStepPtr = &M->timing.simTimeStep;
  gSFcns.sfcnInfo.stopRequestedPtr = &M->timing.stopRequested;
  // This is an address, not a value: the count itself is filled in further down, after the blocks
  // are registered.
  gSFcns.sfcnInfo.numRootSampleTimesPtr = &M->sizes.numSampleTimes;
  M->sFunctions.numSFcns = TARN_NUM_SFCNS;
  M->sFunctions.childSfunctions = gSFcns.blockPtrs;
  registerSendBlock();
  registerRecvBlock();
  registerAcqSendBlock();
  registerAsyncCtrlBlock();

  M->sizes.numContStates = 0;
  M->sizes.numDiscStates = 1;  // the unit delay
  M->sizes.out.numOutputPorts = 0;
  M->sizes.in.numInputPorts = 0;
  M->sizes.sysDirFeedThru = 0;
  M->sizes.numSampleTimes = kNumSampleTimes;
  M->sizes.numBlocks = 15;
  M->sizes.numBlockIO = 8;
  // Counts doubles, not parameters, so the size pairs are included: 249 in all.
  M->sizes.numBlockParams = static_cast<int32_T>(sizeof(tarn_1_sm_model_P) / sizeof(real_T));
  M->sizes.numSFcns = TARN_NUM_SFCNS;
  M->sizes.numDWork = 1;
  M->sizes.simStructVer = SIMSTRUCT_LAYOUT_VERSION;
  return M;
}

// These three have nothing to do, since tarn_1_sm_model() already fills in the sizes and sample
// times.
void MdlInitializeSizes() {}
void MdlInitializeSampleTimes() {}
void MdlInitialize() {}

void MdlStart() {
  tarn_1_sm_model_DWork.clockTickCounter = 0;
  tarn_1_sm_model_DWork.clockTickCounter_j = 0;
  // The sizes are in bytes: 48 for the states, 96 for the signals and 1992 (249 times 8) for the
  // parameters.
  vornSizeDwork = static_cast<int>(sizeof(tarn_1_sm_model_DWork));
  vornSizeBlockIO = static_cast<int>(sizeof(tarn_1_sm_model_B));
  vornSizeRTP = static_cast<int>(sizeof(tarn_1_sm_model_P));
  tarn_1_sm_model_DWork.UnitDelay_DSTATE = tarn_1_sm_model_P.UnitDelay_X0;
  // Comes last, so the counters and the delay state are ready before any block code runs.
  startBlocks();
}

// Must run once per step: each call advances the pulse counters, so a second call would shift both
// pulses by a sample.
void MdlOutputs(int_T tid) {
  (void)tid;
  auto& B = tarn_1_sm_model_B;
  auto& D = tarn_1_sm_model_DWork;
  const auto& P = tarn_1_sm_model_P;
  B.UnitDelay = D.UnitDelay_DSTATE;
  // Together with MdlUpdate this adds the constant to the stored sum in each step. With the
  // default zeros it stays 0; a constant of 2 gives 2 in the first step and requests the stop
  // there. A non-zero initial state can do the same.
  B.Sum = P.Constant_Value + B.UnitDelay;
  if (B.Sum != 0.0) ssSetStopRequested(tarn_1_sm_model_M, 1);  // a NaN is not 0 either
  // The pulses are computed before the blocks run, because the send and acquisition blocks read
  // them through their bound pointers.
  B.PulseGenerator = pulse(D.clockTickCounter, P.PulseGenerator_Amp, P.PulseGenerator_Period, P.PulseGenerator_Duty);
  B.PulseGenerator1 =
      pulse(D.clockTickCounter_j, P.PulseGenerator1_Amp, P.PulseGenerator1_Period, P.PulseGenerator1_Duty);
  // The order matters: the acquisition send block comes after the send and receive blocks and so
  // picks up the outputs of this same step.
  for (int_T i = 0; i < TARN_NUM_SFCNS; ++i) {
    SimStruct* rts = gSFcns.blockPtrs[i];
    // Called without a test for null, unlike the other methods, so each registered block has to
    // supply mdlOutputs.
    rts->modelMethods.sFcn.mdlOutputs(rts, 0);
  }
}

void MdlUpdate(int_T tid) {
  (void)tid;
  SimStruct* M = tarn_1_sm_model_M;
  // Needs the sum from this step's MdlOutputs; the next step reads it as the delay output.
  tarn_1_sm_model_DWork.UnitDelay_DSTATE = tarn_1_sm_model_B.Sum;
  // When the low word wraps to 0 the carry goes into the high word. At 50 microseconds a step,
  // 2^32 ticks last about 59.7 hours.
  if (++M->timing.clockTick0 == 0U) ++M->timing.clockTickH0;
  uint64_t tick = (static_cast<uint64_t>(M->timing.clockTickH0) << 32) | M->timing.clockTick0;
  // Time is the tick count times the step, not a running sum, so rounding errors do not pile up:
  // tick 2000 gives 0.1 s.
  M->timing.tBase = static_cast<real_T>(tick) * M->timing.stepSize;
}

void MdlTerminate() { terminateBlocks(); }

void tarn_1_sm_model_initialize() { MdlStart(); }
void tarn_1_sm_model_terminate() { MdlTerminate(); }
