#include "tests/support/block_record.h"

namespace VornTest {

std::vector<double> BlockRecord::text(const std::string& value) {
  std::vector<double> parameter = {1.0, static_cast<double>(value.size())};
  for (unsigned char c : value) parameter.push_back(c);
  return parameter;
}

BlockRecord::BlockRecord(void (*registration)(SimStruct*), std::vector<std::vector<double>> parameters,
                         std::vector<int> inputWidths, std::vector<int> outputWidths)
    : mParams(std::move(parameters)) {
  for (const auto& p : mParams) mParamPtrs.push_back(p.data());
  mInputs.resize(4);
  mOutputs.resize(4);
  mInfo.errorStatusPtr = &mModelError;
  mInfo.tPtr = nullptr;
  mInfo2.rtwSfcnInfo = &mInfo;
  mS.parent = &mRoot;
  mS.modelName = "block";
  mS.blkInfo.blkInfo2 = &mInfo2;
  mS.timingPtrs.t = &mTime;
  mS.stInfo.sampleTimes = mPeriod;
  mS.stInfo.offsetTimes = mOffset;
  mS.stInfo.sampleTimeTaskIDs = mTaskIds;
  mS.sfcnParams.dlgNum = static_cast<int_T>(mParamPtrs.size());
  mS.sfcnParams.dlgParams = mParamPtrs.data();
  mS.portInfo.inputs = mInputs.data();
  mS.portInfo.outputs = mOutputs.data();
  mS.work.pWork = mPWork;
  registration(&mS);
  mS.modelMethods.sFcn.mdlInitializeSizes(&mS);
  if (mModelError != nullptr) return;
  mS.modelMethods.sFcn.mdlInitializeSampleTimes(&mS);
  inputs.resize(static_cast<size_t>(ssGetNumInputPorts(&mS)));
  mInputPtrs.resize(inputs.size());
  for (size_t p = 0; p < inputs.size(); ++p) {
    if (mInputs[p].width == DYNAMICALLY_SIZED) mInputs[p].width = inputWidths[p];
    inputs[p].assign(static_cast<size_t>(mInputs[p].width), 0.0);
    for (auto& value : inputs[p]) mInputPtrs[p].push_back(&value);
    mInputs[p].signal.ptrs = mInputPtrs[p].data();
    mInputs[p].signal.vect = inputs[p].data();
  }
  outputs_.resize(static_cast<size_t>(ssGetNumOutputPorts(&mS)));
  for (size_t p = 0; p < outputs_.size(); ++p) {
    if (mOutputs[p].width == DYNAMICALLY_SIZED) mOutputs[p].width = outputWidths[p];
    outputs_[p].assign(static_cast<size_t>(mOutputs[p].width), 0.0);
    mOutputs[p].signalVect = outputs_[p].data();
  }
}

}  // namespace VornTest
