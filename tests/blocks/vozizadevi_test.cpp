// The VozizAdevi block: what it declares, which calls it makes, and its output, twice its input,
// written only in the output call.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "blocks/simulink/SimulinkCode.h"
#include "blocks/vozizadevi/VozizAdevi.h"
#include "framework/reflection/Descriptors.h"
#include "platform/base/Path.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"

namespace BlocksTest {
namespace {

using VornTest::BlockSpec;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

BlockSpec vozizAdevi() {
  BlockSpec spec;
  spec.entry = &VozizAdevi;
  spec.name = "VozizAdevi";
  spec.path = "test_model/VozizAdevi";
  spec.inputs = {{1, SS_DOUBLE}};
  spec.outputs = {{1, SS_DOUBLE}};
  spec.period = 0.25;  // the model's own sample time for the block
  spec.offset = 0.125;
  return spec;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using VozizAdeviBlock = BlockFixture;

TEST_F(VozizAdeviBlock, DeclaresNoParameterAndOneDoubleEachWayThroughTheModel) {
  TestModel model;
  VornTest::BlockRecord& record = model.add(vozizAdevi());
  ASSERT_TRUE(model.initialize());
  SimStruct* S = record.S();
  EXPECT_EQ(ssGetNumSFcnParams(S), 0);
  EXPECT_EQ(ssGetNumInputPorts(S), 1);
  EXPECT_EQ(ssGetNumOutputPorts(S), 1);
  EXPECT_EQ(ssGetInputPortWidth(S, 0), 1);
  EXPECT_EQ(ssGetOutputPortWidth(S, 0), 1);
  EXPECT_EQ(S->portInfo.inputs[0].dataTypeId, SS_DOUBLE);
  EXPECT_EQ(S->portInfo.outputs[0].dataTypeId, SS_DOUBLE);
  EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, 0), 1);
  EXPECT_EQ(S->portInfo.inputs[0].attributes.contiguity, 1);
  EXPECT_EQ(ssGetOptions(S), 0x200002u);
  // No sample time declared: the entry stays as the model wrote it.
  EXPECT_EQ(record.sampleTimeCount(), 1);
  EXPECT_EQ(record.period(), 0.25);
  EXPECT_EQ(record.offset(), 0.125);
}

TEST_F(VozizAdeviBlock, MakesOnlyItsDeclarationsAndTakesItsBuffersOnceAtStart) {
  VornTest::ModelRecord modelRecord;
  VornTest::BlockRecord record(modelRecord, vozizAdevi());
  SimulinkCode code(record.S());
  RecordingSimulink recording(&code);
  BoundBlock<VozizAdevi_sfun> block;
  block.bind(&recording);

  block.initializeSizes();
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"setParameterCount(0)", "setInputPortCount(1)",
                                                          "setInputPortWidth(0, 1)", "setOutputPortCount(1)",
                                                          "setOutputPortWidth(0, 1)"}));
  record.bindStorage();
  recording.clear();
  block.initializeSampleTimes();
  block.initializeConditions();
  EXPECT_TRUE(recording.calls().empty());
  block.start();
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"getInputPortCount()", "getInputPort(0)",
                                                          "getOutputPortCount()", "getOutputPort(0)"}));
  recording.clear();
  record.input()[0] = 4.0;
  for (int i = 0; i < 3; ++i) {
    block.output(0);
    block.update(0);
  }
  EXPECT_TRUE(recording.calls().empty()) << "a step fetches nothing";
  EXPECT_EQ(record.output()[0], 8.0);
  block.terminate();
  EXPECT_TRUE(recording.calls().empty());
}

TEST_F(VozizAdeviBlock, AFailedParameterCountStopsTheDeclaration) {
  RecordingSimulink recording;
  recording.setParameterCountResult(STATUS_FAILURE);
  BoundBlock<VozizAdevi_sfun> block;
  block.bind(&recording);
  block.initializeSizes();
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"setParameterCount(0)"}));
}

TEST_F(VozizAdeviBlock, TheOutputIsTwiceTheInputWrittenOnlyInTheOutputCall) {
  struct Case {
    double input;
    double output;
  };
  const Case cases[] = {
      {1.5, 3.0},
      {0.0, 0.0},
      {-0.0, -0.0},
      {0.1, 0.2},
      {-7.25, -14.5},
      {DBL_MIN, 2 * DBL_MIN},
      {1e308, kInfinity},
      {-1e308, -kInfinity},
      {DBL_MAX, kInfinity},
      {kInfinity, kInfinity},
      {-kInfinity, -kInfinity},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
  };
  TestModel model;
  VornTest::BlockRecord& record = model.add(vozizAdevi());
  record.registerBlock();
  record.initializeSizes();
  record.bindStorage();
  record.output()[0] = 42.0;  // what the model wrote there
  record.input()[0] = 1.0;
  record.initializeSampleTimes();
  record.start();
  EXPECT_EQ(record.output()[0], 42.0) << "start and initial conditions leave the output alone";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    record.output()[0] = 42.0;
    record.input()[0] = c.input;
    record.update(0);
    EXPECT_EQ(record.output()[0], 42.0) << "update leaves the output alone";
    record.outputs(0);
    const double out = record.output()[0];
    if (std::isnan(c.output)) {
      EXPECT_TRUE(std::isnan(out));
    } else {
      EXPECT_TRUE(sameBits(out, c.output)) << out;  // -0.0 stays negative
    }
  }
}

TEST_F(VozizAdeviBlock, ManyBlocksInOneProcessEachStartTheFrameworkWithoutHarm) {
  TestModel model;
  constexpr int kBlocks = 64;
  for (int i = 0; i < kBlocks; ++i) model.add(vozizAdevi());
  ASSERT_TRUE(model.initialize());
  const Descriptor* const f64 = Descriptors::get("F64");
  ASSERT_NE(f64, nullptr);
  const Path root = Path::getRootPath();
  for (int i = 0; i < kBlocks; ++i) model.block(static_cast<size_t>(i)).input()[0] = i;
  model.step(2);
  for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(model.block(static_cast<size_t>(i)).output()[0], 2.0 * i);
  // A second round of blocks in the same process starts the framework again.
  TestModel second;
  second.add(vozizAdevi());
  ASSERT_TRUE(second.initialize());
  EXPECT_EQ(Descriptors::get("F64"), f64);
  EXPECT_EQ(std::string(Path::getRootPath().get()), std::string(root.get()));
}

}  // namespace
}  // namespace BlocksTest
