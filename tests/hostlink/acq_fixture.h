// For tests of the acquisition groups and probe control: a lone master over the fixture model
// (16 block outputs) with a fresh group table, the client/server memory and the environment
// variables the groups read, each put back afterwards; and a send block over chosen doubles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/acq/vn_send.h"
#include "hostlink/blobs.h"
#include "hostlink/return_signals.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "tests/hostlink/host_service_fixture.h"
#include "tests/runtime/fixture_model.h"
#include "tests/runtime/scoped_env.h"

namespace VornTest {

// An acquisition send block of its own record, over the doubles it is given.
class SendBlock {
 public:
  SendBlock(double groupNumber, std::vector<double*> inputs) : mInputs(std::move(inputs)) {
    mParam[0] = 1;
    mParam[1] = 1;
    mParam[2] = groupNumber;
    mParams[0] = mParam;
    mBlock.sfcnParams.dlgNum = 1;
    mBlock.sfcnParams.dlgParams = mParams;
    mBlock.portInfo.inputs = &mPort;
    mBlock.work.iWork = mWork;
    mBlock.path = "fixture/Send";
    for (double* input : mInputs) mPointers.push_back(input);
    mPort.signal.ptrs = mPointers.data();
    VN_SEND(&mBlock);
    mBlock.modelMethods.sFcn.mdlInitializeSizes(&mBlock);
    mPort.width = static_cast<int_T>(mInputs.size());  // the model resolves the dynamic width
  }
  void initialize() { mBlock.modelMethods.sFcn.mdlInitializeConditions(&mBlock); }
  const int_T* work() const { return mWork; }
  const real_T* const* pointers() const { return mPointers.data(); }

 private:
  SimStruct mBlock{};
  ssInputPortInfo mPort{};
  real_T mParam[3] = {};
  const mxArray* mParams[1] = {};
  int_T mWork[5] = {};
  std::vector<double*> mInputs;
  std::vector<const real_T*> mPointers;
};

class AcqTest : public LoneSubsystemTest {
 protected:
  void SetUp() override {
    LoneSubsystemTest::SetUp();
    mEnv.unset("MaxDynamicSignals");
    mEnv.unset("AcquisitionMemory");
    VornErrorState_Reset();
    VornSignals_Close();
    VornBlobs_Reset();
    ACTIVE_ACQGR_MASK = {};
    mPrintLevel = global_print_level;
  }
  void TearDown() override {
    VornAcq_CloseAll();
    LD = AcqTable{};
    VornBlobs_Reset();
    VornSignals_Close();
    VornErrorState_Reset();
    ACTIVE_ACQGR_MASK = {};
    global_print_level = mPrintLevel;
    LoneSubsystemTest::TearDown();
  }
  int init() {
    void* requests = nullptr;
    const int result = VornAcq_Init(&requests);
    mRequests = static_cast<AcqGroupRequest*>(requests);
    return result;
  }
  AcqGroup& group(int index) { return LD.groups[index]; }
  AcqGroupRequest& request(int index) { return LD.requests[index]; }

  ScopedEnv mEnv;
  FixtureModel mModel{5e-05, 10, 16};
  AcqGroupRequest* mRequests = nullptr;
  int mPrintLevel = VORN_LEVEL_ALWAYS;
};

}  // namespace VornTest
