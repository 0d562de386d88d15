// Generated code of the example model tarn_1_sm_model: the master subsystem of an asynchronous
// send/receive example. A unit delay with a constant and a stop test, two sample-based pulse
// generators, an asynchronous send block, an asynchronous receive block, their controller
// (which runs the asynchronous process) and an acquisition send block.
#pragma once

#include "platform/simulink/simstruc.h"
#include "rtcore/model_glue.h"

// Block outputs: 8 outputs, 12 doubles.
struct BlockIO_tarn_1_sm_model {
  real_T UnitDelay;        // delay output
  real_T Sum;              // constant + delay output
  real_T PulseGenerator;   // pulse 1
  real_T PulseGenerator1;  // pulse 2
  real_T SFunction2;       // asynchronous send block's output
  real_T SFunction1_o1;    // asynchronous receive block's outputs
  real_T SFunction1_o2;
  real_T SFunction1_o3[5];
};
static_assert(sizeof(BlockIO_tarn_1_sm_model) == 96);

// Block states (48 bytes). The three pointer-work words are the image of the blocks' pointer
// work vectors and stay 0: the live pointers are kept with each block's record.
struct D_Work_tarn_1_sm_model {
  real_T UnitDelay_DSTATE;         // 0
  uint32_T SFunction2_PWORK;       // 8: asynchronous send block
  uint32_T SFunction1_PWORK;       // 12: asynchronous receive block
  uint32_T VnIPSocketCtrl1_PWORK;  // 16: asynchronous controller
  int32_T clockTickCounter;        // 20: pulse 1
  int32_T clockTickCounter_j;      // 24: pulse 2
  int_T SFunction_IWORK[5];        // 28: acquisition send block
};
static_assert(sizeof(D_Work_tarn_1_sm_model) == 48);
static_assert(offsetof(D_Work_tarn_1_sm_model, clockTickCounter) == 20);
static_assert(offsetof(D_Work_tarn_1_sm_model, SFunction_IWORK) == 28);

// Block parameters: 249 doubles. An S-function parameter is its [rows, columns] size followed
// by its values; a text parameter holds one character code per value.
struct Parameters_tarn_1_sm_model {
  real_T Constant_Value;  // Constant: a non-zero value stops the model at its first step
  real_T UnitDelay_X0;  // Unit Delay: initial state
  real_T PulseGenerator_Amp;  // Pulse Generator: amplitude
  real_T PulseGenerator_Period;  // Pulse Generator: period (samples)
  real_T PulseGenerator_Duty;  // Pulse Generator: width (samples)
  real_T PulseGenerator_PhaseDelay;  // Pulse Generator: phase delay (samples)
  real_T PulseGenerator1_Amp;  // Pulse Generator1: amplitude
  real_T PulseGenerator1_Period;  // Pulse Generator1: period (samples)
  real_T PulseGenerator1_Duty;  // Pulse Generator1: width (samples)
  real_T PulseGenerator1_PhaseDelay;  // Pulse Generator1: phase delay (samples)
  real_T Constant1_Value;  // Constant1
  real_T Constant2_Value;  // Constant2
  real_T Constant3_Value;  // Constant3
  real_T Constant4_Value;  // Constant4

  // send message 1/S-Function2
  real_T SFunction2_P1_Size[2];
  real_T SFunction2_P1;  // controller id
  real_T SFunction2_P2_Size[2];
  real_T SFunction2_P2;  // send id
  real_T SFunction2_P3_Size[2];
  real_T SFunction2_P3;  // send mode + 1: mode 2, never waits
  real_T SFunction2_P4_Size[2];
  real_T SFunction2_P4;  // real 1: message id
  real_T SFunction2_P5_Size[2];
  real_T SFunction2_P5;  // real 2: data type (0 double)
  real_T SFunction2_P6_Size[2];
  real_T SFunction2_P6;  // real 3: byte order (0 little-endian)
  real_T SFunction2_P7_Size[2];
  real_T SFunction2_P7;  // real 4
  real_T SFunction2_P8_Size[2];
  real_T SFunction2_P8;  // real 5
  real_T SFunction2_P9_Size[2];
  real_T SFunction2_P9[14];  // string 1: message name: "send message 1"
  real_T SFunction2_P10_Size[2];
  real_T SFunction2_P10[14];  // string 2: data format: "%f %f %f %f %f"
  real_T SFunction2_P11_Size[2];  // string 3: empty
  real_T SFunction2_P12_Size[2];  // string 4: empty
  real_T SFunction2_P13_Size[2];  // string 5: empty

  // receive message 1/S-Function1
  real_T SFunction1_P1_Size[2];
  real_T SFunction1_P1;  // controller id
  real_T SFunction1_P2_Size[2];
  real_T SFunction1_P2;  // receive id
  real_T SFunction1_P3_Size[2];
  real_T SFunction1_P3;  // real 1: message id
  real_T SFunction1_P4_Size[2];
  real_T SFunction1_P4;  // real 2: data type (0 double)
  real_T SFunction1_P5_Size[2];
  real_T SFunction1_P5;  // real 3: byte order (0 little-endian)
  real_T SFunction1_P6_Size[2];
  real_T SFunction1_P6;  // real 4
  real_T SFunction1_P7_Size[2];
  real_T SFunction1_P7;  // real 5
  real_T SFunction1_P8_Size[2];
  real_T SFunction1_P8[17];  // string 1: message name: "receive message 1"
  real_T SFunction1_P9_Size[2];
  real_T SFunction1_P9[14];  // string 2: data format: "%f %f %f %f %f"
  real_T SFunction1_P10_Size[2];  // string 3: empty
  real_T SFunction1_P11_Size[2];  // string 4: empty
  real_T SFunction1_P12_Size[2];  // string 5: empty

  // Send1/S-Function
  real_T SFunction_P1_Size[2];
  real_T SFunction_P1;  // acquisition group number

  // VnIPSocketCtrl1
  real_T VnIPSocketCtrl1_P1_Size[2];
  real_T VnIPSocketCtrl1_P1;  // controller id
  real_T VnIPSocketCtrl1_P2_Size[2];
  real_T VnIPSocketCtrl1_P2;  // real 1: receive time-out (s)
  real_T VnIPSocketCtrl1_P3_Size[2];
  real_T VnIPSocketCtrl1_P3;  // real 2
  real_T VnIPSocketCtrl1_P4_Size[2];
  real_T VnIPSocketCtrl1_P4;  // real 3
  real_T VnIPSocketCtrl1_P5_Size[2];
  real_T VnIPSocketCtrl1_P5;  // real 4
  real_T VnIPSocketCtrl1_P6_Size[2];
  real_T VnIPSocketCtrl1_P6;  // real 5
  real_T VnIPSocketCtrl1_P7_Size[2];
  real_T VnIPSocketCtrl1_P7;  // real 6
  real_T VnIPSocketCtrl1_P8_Size[2];
  real_T VnIPSocketCtrl1_P8;  // real 7
  real_T VnIPSocketCtrl1_P9_Size[2];
  real_T VnIPSocketCtrl1_P9;  // real 8
  real_T VnIPSocketCtrl1_P10_Size[2];
  real_T VnIPSocketCtrl1_P10;  // real 9
  real_T VnIPSocketCtrl1_P11_Size[2];
  real_T VnIPSocketCtrl1_P11;  // real 10
  real_T VnIPSocketCtrl1_P12_Size[2];
  real_T VnIPSocketCtrl1_P12;  // real 11
  real_T VnIPSocketCtrl1_P13_Size[2];
  real_T VnIPSocketCtrl1_P13;  // real 12
  real_T VnIPSocketCtrl1_P14_Size[2];
  real_T VnIPSocketCtrl1_P14[3];  // string 1: protocol: "udp"
  real_T VnIPSocketCtrl1_P15_Size[2];
  real_T VnIPSocketCtrl1_P15[9];  // string 2: local address: "127.0.0.1"
  real_T VnIPSocketCtrl1_P16_Size[2];
  real_T VnIPSocketCtrl1_P16[5];  // string 3: local port: "25000"
  real_T VnIPSocketCtrl1_P17_Size[2];
  real_T VnIPSocketCtrl1_P17[9];  // string 4: remote address: "127.0.0.1"
  real_T VnIPSocketCtrl1_P18_Size[2];
  real_T VnIPSocketCtrl1_P18[5];  // string 5: remote port: "25001"
  real_T VnIPSocketCtrl1_P19_Size[2];  // string 6: empty
  real_T VnIPSocketCtrl1_P20_Size[2];  // string 7: empty
  real_T VnIPSocketCtrl1_P21_Size[2];  // string 8: empty
  real_T VnIPSocketCtrl1_P22_Size[2];  // string 9: empty
  real_T VnIPSocketCtrl1_P23_Size[2];  // string 10: empty
  real_T VnIPSocketCtrl1_P24_Size[2];  // string 11: empty
  real_T VnIPSocketCtrl1_P25_Size[2];  // string 12: empty
  real_T VnIPSocketCtrl1_P26_Size[2];
  real_T VnIPSocketCtrl1_P26[9];  // executable of the asynchronous process: "./Qorlink"
  real_T VnIPSocketCtrl1_P27_Size[2];
  real_T VnIPSocketCtrl1_P27;  // integer for the process
};
static_assert(sizeof(Parameters_tarn_1_sm_model) == 249 * sizeof(real_T));

extern BlockIO_tarn_1_sm_model tarn_1_sm_model_B;
extern D_Work_tarn_1_sm_model tarn_1_sm_model_DWork;
extern Parameters_tarn_1_sm_model tarn_1_sm_model_P;
extern SimStruct tarn_1_sm_model_M_;
extern SimStruct* const tarn_1_sm_model_M;

// The model's S-function blocks, in the order the model registers, starts and steps them.
enum : int_T {
  TARN_SFCN_SEND = 0,        // "S-Function2"
  TARN_SFCN_RECV = 1,        // "S-Function1"
  TARN_SFCN_ACQ_SEND = 2,    // "S-Function"
  TARN_SFCN_ASYNC_CTRL = 3,  // "VnIPSocketCtrl1"
  TARN_NUM_SFCNS = 4,
};

// Clears and fills the model record, registers the blocks and returns the record.
SimStruct* tarn_1_sm_model();

void MdlInitializeSizes();
void MdlInitializeSampleTimes();
void MdlInitialize();
void MdlStart();
void MdlOutputs(int_T tid);
void MdlUpdate(int_T tid);
void MdlTerminate();

// The same work as MdlStart and MdlTerminate; the run time does not call them.
void tarn_1_sm_model_initialize();
void tarn_1_sm_model_terminate();

// The DWork image's scalar ranges (the delay state, the pulse counters, the acquisition send
// block's work), which a snapshot restore copies.
extern const VornByteRange tarn_1_sm_model_DWorkScalars[2];

// What the run time calls of this model (Vorn_OneStep and the rate threads).
extern const VornModelHooks tarn_1_sm_model_hooks;

// Model glue of the process entry.
extern int32_T pGetTimingDataStruct;
void rt_SubRate(void* context);
void rt_UpdateContinuousStates_NCSTATE0(SimStruct* model);
// The inner simulation record kept in the third word of a real-time model record.
void* extractSimStructFromRTmodelpp(void** pp);
void* extractSimStructFromRTmodelp(void* p);
