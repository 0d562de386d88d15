// An S-function block record as a generated model lays one out: parameters in the model's
// [rows, columns, values...] form, input ports bound to signals, output ports to storage, one
// pointer work slot, and the model's error status behind the block's information record.
#pragma once

#include <string>
#include <vector>

#include "platform/simulink/simstruc.h"

namespace VornTest {

class BlockRecord {
 public:
  // A parameter of one real value, or of a text (one character code per value).
  static std::vector<double> real(double value) { return {1.0, 1.0, value}; }
  static std::vector<double> text(const std::string& value);

  // Registers the block with `registration`, runs its size and sample-time set-up and resolves
  // the widths it left open with the given ones.
  BlockRecord(void (*registration)(SimStruct*), std::vector<std::vector<double>> parameters,
              std::vector<int> inputWidths, std::vector<int> outputWidths);
  BlockRecord(const BlockRecord&) = delete;
  BlockRecord& operator=(const BlockRecord&) = delete;

  SimStruct* S() { return &mS; }
  const char_T* modelError() const { return mModelError; }
  void start() { mS.modelMethods.sFcn.mdlInitializeConditions(&mS); }
  void outputs() { mS.modelMethods.sFcn.mdlOutputs(&mS, 0); }
  void terminate() { mS.modelMethods.sFcn.mdlTerminate(&mS); }

  std::vector<std::vector<double>> inputs;   // the signals the input ports read
  std::vector<std::vector<double>> outputs_;  // what the output ports write

 private:
  SimStruct mS{};
  SimStruct mRoot{};
  std::vector<std::vector<double>> mParams;
  std::vector<const mxArray*> mParamPtrs;
  std::vector<ssInputPortInfo> mInputs;
  std::vector<ssOutputPortInfo> mOutputs;
  std::vector<std::vector<const real_T*>> mInputPtrs;
  real_T mPeriod[1] = {};
  real_T mOffset[1] = {};
  int_T mTaskIds[1] = {};
  void* mPWork[1] = {};
  real_T mTime = 0.0;
  const char_T* mModelError = nullptr;
  RTWSfcnInfo mInfo{};
  ssBlkInfo2 mInfo2{};
};

}  // namespace VornTest
