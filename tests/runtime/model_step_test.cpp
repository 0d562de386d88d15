#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "rtcore/command_line.h"
#include "rtcore/model_glue.h"
#include "runtime/exec_loop.h"
#include "runtime/model_step.h"

namespace {

// Every hook and model entry of one step appends its name here.
std::vector<std::string> gCalls;
SimStruct* gSeenModel = nullptr;
void* gSeenService = nullptr;
void* gSeenCallback = nullptr;
int gAfterStepResult = 1;

uint64_t logStart(int probe) {
  gCalls.push_back("start " + std::to_string(probe));
  return 0;
}
uint64_t logStop(int probe) {
  gCalls.push_back("stop " + std::to_string(probe));
  return 0;
}
void beforeStep() { gCalls.push_back("before"); }
int afterStep() {
  gCalls.push_back("after");
  return gAfterStepResult;
}
void updateSR() { gCalls.push_back("updateSR"); }
int acqData(SimStruct* model, uint8_t callFlag) {
  gSeenModel = model;
  gCalls.push_back("acq " + std::to_string(callFlag));
  return 0;
}
int acqUpdate(void* service, SimStruct* model) {
  gSeenService = service;
  gSeenModel = model;
  gCalls.push_back("acqUpdate");
  return 0;
}
int parametersUpdate(void* callback, SimStruct* model) {
  gSeenCallback = callback;
  gSeenModel = model;
  gCalls.push_back("parameters");
  return 0;
}
void outputs(int_T tid) { gCalls.push_back("outputs " + std::to_string(tid)); }
void update(int_T tid) { gCalls.push_back("update " + std::to_string(tid)); }

const VornStepHooks kRecordingHooks = {logStart, logStop, beforeStep, afterStep, updateSR,
                                       acqData, acqUpdate, parametersUpdate};
const VornModelHooks kRecordingModel = {outputs, update, nullptr, nullptr, 0};

class ModelStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gAfterStepResult = 1;
    callAcq = 1;
    mon_major_compute_id = 12;  // as the monitoring mode sets them
    mon_minor_compute_id = 13;
    record.timing.nextHitTime = 7.0;
    record.solverInfo.solverStopTimePtr = &record.timing.nextHitTime;
    record.timingPtrs.t = ssTimingImageTime(&record);
    record.solverInfo.fixedStepSizePtr = &step;  // the default acquisition reads the step time
    record.sizes.numSampleTimes = 1;
    VornStep_SetHooks(&kRecordingHooks);
    VornModel_SetHooks(&kRecordingModel);
  }
  void TearDown() override {
    VornStep_SetHooks(nullptr);
    VornModel_SetHooks(nullptr);
    callAcq = 1;
    acquisitionService = nullptr;
    parameterServiceCallback = nullptr;
  }
  SimStruct record{};
  double step = 5e-05;
};

TEST_F(ModelStepTest, CallsInTheOrderOfOneBaseStep) {
  int service = 0;
  int callback = 0;
  acquisitionService = &service;
  parameterServiceCallback = &callback;
  Vorn_OneStep(&record);
  const std::vector<std::string> expected = {
      "start 12", "before", "outputs 0", "stop 12", "after", "updateSR", "acq 1",
      "acqUpdate", "start 13", "parameters", "update 0", "stop 13",
  };
  EXPECT_EQ(gCalls, expected);
  EXPECT_EQ(record.timing.nextHitTime, -1.0) << "the timing engine's next hit is the solver stop time";
  EXPECT_EQ(gSeenModel, &record);
  EXPECT_EQ(gSeenService, &service);
  EXPECT_EQ(gSeenCallback, &callback);
}

TEST_F(ModelStepTest, OneStepTwinRunsTheSameBody) {
  Vorn_OneStep(&record);
  std::vector<std::string> first = gCalls;
  gCalls.clear();
  rt_OneStep(&record);
  EXPECT_EQ(gCalls, first);
}

TEST_F(ModelStepTest, AcquisitionSwitchAndAfterStepResultGateTheirCalls) {
  struct Case {
    uint8_t callAcq;
    int afterStep;
    bool expectAcq;
    bool expectUpdateSR;
  };
  const Case cases[] = {{1, 1, true, true}, {0, 1, false, true}, {1, 0, true, false}, {2, 5, true, true}};
  for (const auto& c : cases) {
    gCalls.clear();
    callAcq = c.callAcq;
    gAfterStepResult = c.afterStep;
    Vorn_OneStep(&record);
    auto has = [](const char* name) {
      for (const auto& call : gCalls) {
        if (call == name) return true;
      }
      return false;
    };
    EXPECT_EQ(has("acq 1"), c.expectAcq) << int(c.callAcq);
    EXPECT_EQ(has("updateSR"), c.expectUpdateSR) << c.afterStep;
    EXPECT_TRUE(has("acqUpdate")) << "the acquisition service is updated at every step";
  }
}

TEST_F(ModelStepTest, NullRestoresTheDefaultHooks) {
  VornStep_SetHooks(nullptr);
  Vorn_OneStep(&record);
  const std::vector<std::string> expected = {"outputs 0", "update 0"};
  EXPECT_EQ(gCalls, expected);
}

}  // namespace
