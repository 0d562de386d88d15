/*
 * Checks the model record and its four blocks against literal values, then the order in which the
 * model starts and terminates them, and finally the blocks' own registration without the model.
 * Each test on the whole model begins with tarn_1_sm_model(), because the record, signals,
 * parameters and work memory are globals that an earlier test may have changed. Some tests then
 * replace block methods with recorders that write to gRan. The remaining tests build a LoneBlock,
 * which stands in for the model, and register one block on it.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "async/async_sfunctions.h"
#include "hostlink/acq/vn_send.h"
#include "model/tarn_1_sm/tarn_1_sm_model.h"

namespace {

// The result of the copy is checked with EXPECT, since ASSERT cannot be used in a function that
// returns a value. The text must fit in 999 characters and the closing null.
std::string textParameter(const SimStruct* block, int index) {
  char buffer[1000];
  EXPECT_EQ(rt_mxGetString(buffer, ssGetSFcnParam(block, index), sizeof buffer), 0);
  return buffer;
}

TEST(ModelRecord, RegistrationFillsTheModel) {
  SimStruct* m = tarn_1_sm_model();
  ASSERT_EQ(m, tarn_1_sm_model_M);
  EXPECT_STREQ(ssGetModelName(m), "tarn_1_sm_model");
  EXPECT_STREQ(Vorn_rtsiGetSolverName(m), "FixedStepDiscrete");
  EXPECT_EQ(Vorn_rtsiGetFixedStepSize(m), 5e-05);
  EXPECT_EQ(Vorn_rtmGetNumSampleTimes(m), 1);
  EXPECT_EQ(Vorn_rtmGetSampleTime(m, 0), 5e-05);
  EXPECT_EQ(m->stInfo.offsetTimes[0], 0.0);
  EXPECT_EQ(m->timing.tStart, 0.0);
  EXPECT_EQ(m->timing.tFinal, -1.0);
  EXPECT_EQ(Vorn_rtmGetT(m), 0.0);
  EXPECT_EQ(Vorn_rtmGetNumBlockIO(m), 8);
  // This counts single values, not parameters: 249 values of 8 bytes are the 1992 bytes that
  // MdlStart reports as vornSizeRTP.
  EXPECT_EQ(Vorn_rtmGetNumBlockParams(m), 249);
  EXPECT_EQ(m->sizes.numSFcns, 4);
  EXPECT_EQ(Vorn_rtmGetNumContStates(m), 0);
  EXPECT_EQ(Vorn_rtmGetNumU(m), 0);
  EXPECT_EQ(Vorn_rtmGetNumY(m), 0);
  EXPECT_EQ(Vorn_rtmGetErrorStatus(m), nullptr);
  EXPECT_EQ(Vorn_rtmGetStopRequested(m), 0);
  EXPECT_EQ(Vorn_rtmGetBlockIO(m), &tarn_1_sm_model_B);
  // The parameter structure is read as one flat array of real_T, which is why index 0 below
  // reaches its first value.
  EXPECT_EQ(Vorn_rtmGetDefaultParam(m), reinterpret_cast<real_T*>(&tarn_1_sm_model_P));
  EXPECT_EQ(Vorn_rtmGetDWork(m), &tarn_1_sm_model_DWork);
  EXPECT_EQ(Vorn_rtmGetDefaultParam(m)[0], 0.0) << "the stop-test constant";
}

struct BlockCase {
  const char* name;
  const char* path;
  int params;
  int inputs;
  int outputs;
};

TEST(ModelRecord, FourBlocksWithTheirNamesPathsAndTheModelsStep) {
  SimStruct* m = tarn_1_sm_model();
  // The rows are in the order of childSfunctions, since the loop uses one index for both.
  const BlockCase cases[] = {
      {"S-Function2", "tarn_1_sm_model/sm_model/send message 1/S-Function2", 13, 2, 1},
      {"S-Function1", "tarn_1_sm_model/sm_model/receive message 1/S-Function1", 12, 1, 3},
      {"S-Function", "tarn_1_sm_model/sm_model/dravik_send_subsystem/Subsystem1/Send1/S-Function", 1, 1, 0},
      {"VnIPSocketCtrl1", "tarn_1_sm_model/sm_model/VnIPSocketCtrl1", 27, 0, 0},
  };
  // ASSERT, because the loop below would otherwise index blocks that are not there.
  ASSERT_EQ(m->sFunctions.numSFcns, 4);
  for (int i = 0; i < 4; ++i) {
    const SimStruct* block = m->sFunctions.childSfunctions[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_STREQ(ssGetModelName(block), cases[i].name);
    EXPECT_STREQ(ssGetPath(block), cases[i].path);
    // The first count is what the model passes and the second is what the block expects. A block
    // reports an error when too few are passed.
    EXPECT_EQ(ssGetSFcnParamsCount(block), cases[i].params);
    EXPECT_EQ(ssGetNumSFcnParams(block), cases[i].params);
    EXPECT_EQ(ssGetNumInputPorts(block), cases[i].inputs);
    EXPECT_EQ(ssGetNumOutputPorts(block), cases[i].outputs);
    EXPECT_EQ(ssGetNumSampleTimes(block), 1);
    EXPECT_EQ(ssGetSampleTime(block, 0), 5e-05);
    EXPECT_EQ(ssGetOffsetTime(block, 0), 0.0);
    // Compares the addresses, not the times, so the block follows the model's clock without a
    // copy.
    EXPECT_EQ(ssGetTPtr(block), Vorn_rtmGetTPtr(m)) << "a block reads the model's time";
    EXPECT_NE(block->modelMethods.sFcn.mdlOutputs, nullptr);
    EXPECT_NE(block->modelMethods.sFcn.mdlTerminate, nullptr);
  }
}

TEST(ModelRecord, PortsAreWiredToTheModelsSignals) {
  tarn_1_sm_model();
  SimStruct* const* blocks = tarn_1_sm_model_M->sFunctions.childSfunctions;
  auto& B = tarn_1_sm_model_B;
  auto& P = tarn_1_sm_model_P;

  SimStruct* send = blocks[TARN_SFCN_SEND];
  EXPECT_EQ(ssGetInputPortWidth(send, 0), 1);
  // An input port is a list of pointers, one for each element, so its elements may come from
  // unrelated places.
  EXPECT_EQ(ssGetInputPortRealSignalPtrs(send, 0)[0], &B.PulseGenerator);
  EXPECT_EQ(ssGetInputPortWidth(send, 1), 5) << "the dynamic width is resolved by the model";
  // The five elements are the four constants, checked by value, and then the second pulse, checked
  // by address.
  InputRealPtrsType data = ssGetInputPortRealSignalPtrs(send, 1);
  const real_T expectedData[] = {1.0, 2.0, 3.0, 4.0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*data[i], expectedData[i]);
  EXPECT_EQ(data[4], &B.PulseGenerator1);
  EXPECT_EQ(ssGetInputPortSignal(send, 1), nullptr) << "constants and pulse 2 are not adjacent";
  EXPECT_EQ(ssGetOutputPortRealSignal(send, 0), &B.SFunction2);
  EXPECT_EQ(ssGetNumPWork(send), 1);
  EXPECT_NE(ssGetPWork(send), nullptr);

  SimStruct* recv = blocks[TARN_SFCN_RECV];
  EXPECT_EQ(ssGetOutputPortWidth(recv, 2), 5);
  EXPECT_EQ(ssGetOutputPortRealSignal(recv, 0), &B.SFunction1_o1);
  EXPECT_EQ(ssGetOutputPortRealSignal(recv, 1), &B.SFunction1_o2);
  EXPECT_EQ(ssGetOutputPortRealSignal(recv, 2), B.SFunction1_o3);
  EXPECT_EQ(*ssGetInputPortRealSignalPtrs(recv, 0)[0], 0.0) << "unconnected input reads 0";

  SimStruct* acq = blocks[TARN_SFCN_ACQ_SEND];
  EXPECT_EQ(ssGetInputPortWidth(acq, 0), 13);
  // The vector SFunction1_o3 takes five places of the 13: its last element at index 7 puts its
  // first at 3, after the three scalar outputs. The constants follow from 8, and the second pulse
  // closes the list at 12.
  InputRealPtrsType signals = ssGetInputPortRealSignalPtrs(acq, 0);
  EXPECT_EQ(signals[0], &B.SFunction2);
  EXPECT_EQ(signals[1], &B.SFunction1_o1);
  EXPECT_EQ(signals[7], &B.SFunction1_o3[4]);
  EXPECT_EQ(signals[8], &P.Constant1_Value);
  EXPECT_EQ(signals[12], &B.PulseGenerator1);
  EXPECT_EQ(ssGetNumIWork(acq), 5);
  EXPECT_EQ(ssGetIWork(acq), tarn_1_sm_model_DWork.SFunction_IWORK);
  // Pins the place of the integer work vector in the work memory: it starts at byte 28, and its
  // five 4-byte integers end at byte 48, the size that MdlStart reports as vornSizeDwork.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(ssGetIWork(acq)) - reinterpret_cast<unsigned char*>(&tarn_1_sm_model_DWork),
            28);

  EXPECT_EQ(ssGetNumPWork(blocks[TARN_SFCN_ASYNC_CTRL]), 1);
}

TEST(ModelRecord, BlockParametersServeTheBlocksThatReadThem) {
  tarn_1_sm_model();
  SimStruct* const* blocks = tarn_1_sm_model_M->sFunctions.childSfunctions;
  const SimStruct* send = blocks[TARN_SFCN_SEND];
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(send, 0)), 1.0) << "controller id";
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(send, 1)), 1.0) << "send id";
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(send, 2)), 3.0) << "send mode 2: never waits";
  EXPECT_EQ(textParameter(send, 8), "send message 1");
  EXPECT_EQ(textParameter(send, 12), "");

  const SimStruct* recv = blocks[TARN_SFCN_RECV];
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(recv, 0)), 1.0);
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(recv, 1)), 1.0) << "receive id";
  EXPECT_EQ(textParameter(recv, 7), "receive message 1");

  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(blocks[TARN_SFCN_ACQ_SEND], 0)), 1.0) << "acquisition group";

  const SimStruct* ctrl = blocks[TARN_SFCN_ASYNC_CTRL];
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(ctrl, 0)), 1.0) << "controller id";
  EXPECT_EQ(textParameter(ctrl, 13), "udp");
  EXPECT_EQ(textParameter(ctrl, 25), "./Qorlink");
  EXPECT_EQ(mxGetScalar(ssGetSFcnParam(ctrl, 26)), 0.0);

  // Every parameter lies inside the model's 249-value parameter table.
  const real_T* begin = Vorn_rtmGetDefaultParam(tarn_1_sm_model_M);
  for (int b = 0; b < 4; ++b) {
    const SimStruct* block = blocks[b];
    for (int i = 0; i < ssGetSFcnParamsCount(block); ++i) {
      const mxArray* p = ssGetSFcnParam(block, i);
      EXPECT_GE(p, begin);
      // A parameter is stored as two dimension values followed by its elements, so this sum is one
      // past its end and may equal the end of the table. A single value takes three places and can
      // start at index 246 at the latest: 246 + 2 + 1 = 249.
      EXPECT_LE(p + 2 + mxGetNumberOfElements(p), begin + 249);
    }
  }
}

TEST(ModelRecord, StartSetsTheSizesAndClearsTheCounters) {
  tarn_1_sm_model();
  // Values other than zero, so that the zeros expected after MdlStart prove that it cleared them.
  tarn_1_sm_model_DWork.clockTickCounter = 5;
  tarn_1_sm_model_DWork.clockTickCounter_j = 6;
  tarn_1_sm_model_DWork.UnitDelay_DSTATE = 9.0;
  MdlStart();
  EXPECT_EQ(vornSizeDwork, 48);
  // The eight signals hold 12 values, seven scalars and one vector of five, at 8 bytes each.
  EXPECT_EQ(vornSizeBlockIO, 96);
  EXPECT_EQ(vornSizeRTP, 1992);
  EXPECT_EQ(tarn_1_sm_model_DWork.clockTickCounter, 0);
  EXPECT_EQ(tarn_1_sm_model_DWork.clockTickCounter_j, 0);
  EXPECT_EQ(tarn_1_sm_model_DWork.UnitDelay_DSTATE, 0.0);
  EXPECT_EQ(Vorn_rtmGetErrorStatus(tarn_1_sm_model_M), nullptr);
}

// Block methods that record who ran; the failing one reports an error.
std::vector<std::string> gRan;
// The tests compare this text by address, so a copy with the same words would not pass.
const char kStartError[] = "block start failed";
void recordStart(SimStruct* S) { gRan.push_back(std::string("start ") + ssGetModelName(S)); }
void recordConditions(SimStruct* S) { gRan.push_back(std::string("conditions ") + ssGetModelName(S)); }
void failingConditions(SimStruct* S) {
  // Recorded before the error is set, so the failing block still shows up in gRan.
  recordConditions(S);
  ssSetErrorStatus(S, kStartError);
}
void recordTerminate(SimStruct* S) { gRan.push_back(std::string("terminate ") + ssGetModelName(S)); }

TEST(ModelRecord, BlockStartErrorStopsTheLaterBlocksStarts) {
  tarn_1_sm_model();
  gRan.clear();
  SimStruct* const* blocks = tarn_1_sm_model_M->sFunctions.childSfunctions;
  for (int i = 0; i < 4; ++i) {
    // The methods are replaced after registration, which fills them in, and before MdlStart calls
    // them. No real block start runs in this test.
    blocks[i]->modelMethods.sFcn.mdlStart = recordStart;
    blocks[i]->modelMethods.sFcn.mdlInitializeConditions = recordConditions;
  }
  // Must follow the loop, which would overwrite it with the method that succeeds.
  blocks[TARN_SFCN_RECV]->modelMethods.sFcn.mdlInitializeConditions = failingConditions;
  MdlStart();
  // Start and conditions run block by block, not all starts first. After the receive block's error
  // neither S-Function nor VnIPSocketCtrl1 is started.
  const std::vector<std::string> expected = {"start S-Function2", "conditions S-Function2", "start S-Function1",
                                             "conditions S-Function1"};
  EXPECT_EQ(gRan, expected);
  EXPECT_EQ(Vorn_rtmGetErrorStatus(tarn_1_sm_model_M), kStartError);
}

TEST(ModelRecord, TerminateReachesEveryBlockInOrder) {
  tarn_1_sm_model();
  gRan.clear();
  SimStruct* const* blocks = tarn_1_sm_model_M->sFunctions.childSfunctions;
  for (int i = 0; i < 4; ++i) blocks[i]->modelMethods.sFcn.mdlTerminate = recordTerminate;
  MdlTerminate();
  const std::vector<std::string> expected = {"terminate S-Function2", "terminate S-Function1", "terminate S-Function",
                                             "terminate VnIPSocketCtrl1"};
  EXPECT_EQ(gRan, expected);
}

// A block record with `count` parameters of one value each, as the model would pass them.
struct LoneBlock {
  // Plays the model: the block's errors arrive in its errorStatus. The record holds pointers into
  // itself, so it must stay where it was built; a copy would still point into the old one.
  SimStruct root{};
  SimStruct block{};
  RTWSfcnInfo info{};
  ssBlkInfo2 blkInfo2{};
  // Room for the largest block registered here: two inputs for the send block and three outputs
  // for the receive block.
  ssInputPortInfo inputs[2]{};
  ssOutputPortInfo outputs[3]{};
  real_T period[1] = {};
  real_T offset[1] = {};
  std::vector<real_T> values;
  std::vector<const mxArray*> params;
  explicit LoneBlock(int count) {
    info.errorStatusPtr = &root.errorStatus;
    blkInfo2.rtwSfcnInfo = &info;
    block.blkInfo.blkInfo2 = &blkInfo2;
    block.parent = &root;
    block.portInfo.inputs = inputs;
    block.portInfo.outputs = outputs;
    block.stInfo.sampleTimes = period;
    block.stInfo.offsetTimes = offset;
    // Three values for each parameter: dimensions 1 by 1, then the value 1.0. The whole vector is
    // sized before any address is taken, because growing it later would leave the pointers in
    // params dangling. A count of 0 leaves both vectors empty.
    values.assign(static_cast<size_t>(count) * 3, 1.0);
    for (int i = 0; i < count; ++i) params.push_back(&values[static_cast<size_t>(i) * 3]);
    block.sfcnParams.dlgNum = count;
    // Taken after the last push_back, which could have moved the array.
    block.sfcnParams.dlgParams = params.data();
  }
  // The registration function installs the block's methods, so it has to run before
  // mdlInitializeSizes can be called through the record.
  void registerWith(void (*registration)(SimStruct*)) {
    registration(&block);
    block.modelMethods.sFcn.mdlInitializeSizes(&block);
  }
};

struct CountCase {
  void (*registration)(SimStruct*);
  int given;
  const char* error;  // null: accepted
};

TEST(ModelRecord, BlocksCheckTheirParameterCounts) {
  // The cases lie on both sides of each limit. The asynchronous blocks require a minimum and
  // accept extra parameters, as 14 where 12 are needed, while VN_SEND takes exactly one and
  // refuses both 0 and 2.
  const CountCase cases[] = {
      {sfun_recv_async, 11, "Too few parameters provided, expects at least 12 parameters."},
      {sfun_recv_async, 12, nullptr},
      {sfun_recv_async, 14, nullptr},
      {sfun_send_async, 12, "Too few parameters provided, expects at least 13 parameters."},
      {sfun_send_async, 15, nullptr},
      {sfun_gen_async_ctrl, 26, "Too few parameters provided, expects at least 27 parameters."},
      {sfun_gen_async_ctrl, 27, nullptr},
      {VN_SEND, 0, "S-Function send needs 1 parameters."},
      {VN_SEND, 2, "S-Function send needs 1 parameters."},
      {VN_SEND, 1, nullptr},
  };
  for (const auto& c : cases) {
    // A new record for each case, so an error from one cannot show up in the next.
    LoneBlock lone(c.given);
    lone.registerWith(c.registration);
    SCOPED_TRACE(c.given);
    if (c.error == nullptr) {
      EXPECT_EQ(lone.root.errorStatus, nullptr);
    } else {
      ASSERT_NE(lone.root.errorStatus, nullptr);
      EXPECT_STREQ(lone.root.errorStatus, c.error) << "the error reaches the model";
    }
  }
}

TEST(ModelRecord, ReceiveBlockWithTooFewParametersSetsNothingElse) {
  LoneBlock lone(11);
  // A marker: if it is still 9 afterwards, the block returned before it set its work sizes.
  lone.block.sizes.numPWork = 9;
  lone.registerWith(sfun_recv_async);
  EXPECT_EQ(ssGetNumSFcnParams(&lone.block), 12) << "the expected number";
  EXPECT_EQ(ssGetNumPWork(&lone.block), 9);
  EXPECT_EQ(ssGetNumOutputPorts(&lone.block), 0);
}

TEST(ModelRecord, AsynchronousBlocksDeclareTheirSizes) {
  LoneBlock send(13);
  send.registerWith(sfun_send_async);
  // registerWith stops after the sizes, so the sample times need their own call.
  send.block.modelMethods.sFcn.mdlInitializeSampleTimes(&send.block);
  EXPECT_EQ(ssGetNumInputPorts(&send.block), 2);
  // The block leaves this width open, and the model settles it: the port test finds 5 there.
  EXPECT_EQ(ssGetInputPortWidth(&send.block, 1), DYNAMICALLY_SIZED);
  EXPECT_EQ(ssGetInputPortDirectFeedThrough(&send.block, 0), 1);
  EXPECT_EQ(ssGetOptions(&send.block), 0x12U);
  EXPECT_EQ(ssGetNumPWork(&send.block), 1);
  // These are the block's own declarations. Inside the model the same block has a sample time of
  // 5e-05 and an offset of 0.
  EXPECT_EQ(ssGetSampleTime(&send.block, 0), -1.0);
  EXPECT_EQ(ssGetOffsetTime(&send.block, 0), 1.0);

  LoneBlock ctrl(27);
  ctrl.registerWith(sfun_gen_async_ctrl);
  ctrl.block.modelMethods.sFcn.mdlInitializeSampleTimes(&ctrl.block);
  EXPECT_EQ(ssGetSampleTime(&ctrl.block, 0), 0.0);
  EXPECT_EQ(ssGetOffsetTime(&ctrl.block, 0), 1.0);

  LoneBlock acq(1);
  acq.registerWith(VN_SEND);
  EXPECT_EQ(ssGetNumIWork(&acq.block), 5);
  EXPECT_EQ(ssGetOptions(&acq.block), 2U);
  EXPECT_EQ(ssGetNumOutputPorts(&acq.block), 0);
}

TEST(ModelRecord, AcquisitionSendBlockStopsWhenAnErrorIsAlreadySet) {
  // One parameter is the right number, so the count check cannot be what stops the block here.
  LoneBlock acq(1);
  static const char kEarlier[] = "earlier";
  acq.root.errorStatus = kEarlier;
  acq.registerWith(VN_SEND);
  // The same address shows that the earlier error was not replaced. The work size below stays 0,
  // where a normal registration sets 5.
  EXPECT_EQ(acq.root.errorStatus, kEarlier);
  EXPECT_EQ(ssGetNumIWork(&acq.block), 0);
}

}  // namespace
