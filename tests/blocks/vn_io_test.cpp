// The VnInput and VnOutput blocks: what they declare, the keys they enter at start, the
// pass-through of a VnInput without connections, the connections they drive in their step, and
// the registry entries they leave behind (none).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blocks/simulink/SimulinkCode.h"
#include "blocks/vn_io/VnInput.h"
#include "blocks/vn_io/VnOutput.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "tests/blocks/recording_connection.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/blocks/test_model.h"
#include "tests/support/test_support.h"

namespace BlocksTest {
namespace {

using VornTest::BlockRecord;
using VornTest::BlockSpec;
using VornTest::PortWiring;

BlockSpec vnInput(const std::string& name, PortWiring input = {1, SS_DOUBLE}, PortWiring output = {1, SS_DOUBLE}) {
  BlockSpec spec;
  spec.entry = &VnInput;
  spec.name = "VnInput";
  spec.path = "test_model/VnInput " + name;
  spec.parameters = {BlockRecord::text(name)};
  spec.inputs = {input};
  spec.outputs = {output};
  return spec;
}

BlockSpec vnOutput(const std::string& name, PortWiring input = {1, SS_DOUBLE}) {
  BlockSpec spec;
  spec.entry = &VnOutput;
  spec.name = "VnOutput";
  spec.path = "test_model/VnOutput " + name;
  spec.parameters = {BlockRecord::text(name)};
  spec.inputs = {input};
  return spec;
}

template <class Block>
Block* blockOf(BlockRecord& record) {
  return static_cast<Block*>(SimulinkBlocks::blockOf(record.S()));
}

Vorn::ModelBlockPort* inputEntry(const std::string& key) {
  return Vorn::ModelBlocks::find(*getVnInputList(), String(key.c_str(), static_cast<int>(key.size())));
}

Vorn::ModelBlockPort* outputEntry(const std::string& key) {
  return Vorn::ModelBlocks::find(*getVnOutputList(), String(key.c_str(), static_cast<int>(key.size())));
}

std::vector<unsigned char> bytes(const void* data, size_t count) {
  const unsigned char* first = static_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(first, first + count);
}

// The model's calls up to the block's start, with room to change what the model resolved
// between the storage and the start (a type left open, a type of the model's own).
void startByHand(BlockRecord& record, int inputType = SS_DOUBLE, bool retypeInput = false) {
  record.registerBlock();
  record.initializeSizes();
  record.bindStorage();
  record.initializeSampleTimes();
  if (retypeInput) record.S()->portInfo.inputs[0].dataTypeId = inputType;
  record.start();
}

// ---- sizes ----

TEST(VnBlocks, DeclareOneParameterTheirDynamicPortsAndAnInheritedSampleTime) {
  struct Case {
    const char* block;
    BlockSpec spec;
    std::vector<std::string> sizeCalls;
    int outputPorts;
  };
  const Case cases[] = {
      {"VnInput",
       vnInput("p"),
       {"setParameterCount(1)", "setInputPortCount(1)", "setInputPortWidth(0)", "setInputPortDataType(0, -1)",
        "setOutputPortCount(1)", "setOutputPortWidth(0)", "setOutputPortDataType(0, -1)"},
       1},
      {"VnOutput",
       vnOutput("p"),
       {"setParameterCount(1)", "setInputPortCount(1)", "setInputPortWidth(0)", "setInputPortDataType(0, -1)",
        "setOutputPortCount(0)"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    VornTest::ModelRecord model;
    BlockRecord record(model, c.spec);
    SimulinkCode code(record.S());
    RecordingSimulink recording(&code);
    std::unique_ptr<Simulink::Function> block;
    if (std::string(c.block) == "VnInput") {
      auto bound = std::make_unique<BoundBlock<VnInput_sfun>>();
      bound->bind(&recording);
      block = std::move(bound);
    } else {
      auto bound = std::make_unique<BoundBlock<VnOutput_sfun>>();
      bound->bind(&recording);
      block = std::move(bound);
    }
    block->initializeSizes();
    EXPECT_EQ(recording.calls(), c.sizeCalls);
    SimStruct* S = record.S();
    EXPECT_EQ(ssGetNumSFcnParams(S), 1);
    EXPECT_EQ(ssGetNumInputPorts(S), 1);
    EXPECT_EQ(ssGetNumOutputPorts(S), c.outputPorts);
    EXPECT_EQ(ssGetInputPortWidth(S, 0), DYNAMICALLY_SIZED);
    EXPECT_EQ(S->portInfo.inputs[0].dataTypeId, DYNAMICALLY_TYPED);
    if (c.outputPorts == 1) {
      EXPECT_EQ(ssGetOutputPortWidth(S, 0), DYNAMICALLY_SIZED);
      EXPECT_EQ(S->portInfo.outputs[0].dataTypeId, DYNAMICALLY_TYPED);
    }
    recording.clear();
    block->initializeSampleTimes();
    EXPECT_EQ(recording.calls(), (std::vector<std::string>{"setSampleTime(0, -1, 0)"}));
    EXPECT_EQ(S->stInfo.sampleTimes[0], -1.0);
    EXPECT_EQ(S->stInfo.offsetTimes[0], 0.0);
  }
}

TEST(VnBlocks, ARefusedParameterCountDeclaresNothing) {
  RecordingSimulink recording;
  recording.setParameterCountResult(STATUS_FAILURE);
  BoundBlock<VnInput_sfun> input;
  input.bind(&recording);
  input.initializeSizes();
  BoundBlock<VnOutput_sfun> output;
  output.bind(&recording);
  output.initializeSizes();
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"setParameterCount(1)", "setParameterCount(1)"}));
}

TEST(VnBlocks, PortWidthAnswersArePassedOnUnchanged) {
  RecordingSimulink recording;
  BoundBlock<VnInput_sfun> input;
  input.bind(&recording);
  input.setInputPortWidth(0, 4);
  input.setOutputPortWidth(0, 5);
  BoundBlock<VnOutput_sfun> output;
  output.bind(&recording);
  output.setInputPortWidth(0, 6);
  output.setOutputPortWidth(0, 7);  // a VnOutput has no output port: nothing
  EXPECT_EQ(recording.calls(), (std::vector<std::string>{"setInputPortWidth(0, 4)", "setOutputPortWidth(0, 5)",
                                                          "setInputPortWidth(0, 6)"}));
}

// ---- start ----

TEST(VnBlocks, StartEntersTheKeyExactlyAsTheParameterReads) {
  const char* const names[] = {"plant", "", " Mixed Case ", "a:b[0:1]", "VnInput:x"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("\"") + name + "\"");
    TestModel model;
    BlockRecord& in = model.add(vnInput(name));
    BlockRecord& out = model.add(vnOutput(name));
    ASSERT_TRUE(model.initialize());
    EXPECT_EQ(inputEntry(std::string("VnInput:") + name), blockOf<VnInput_sfun>(in));
    EXPECT_EQ(outputEntry(std::string("VnOutput:") + name), blockOf<VnOutput_sfun>(out));
    // Each kind has its own registry and prefix.
    EXPECT_EQ(inputEntry(std::string("VnOutput:") + name), nullptr);
    EXPECT_EQ(outputEntry(std::string("VnInput:") + name), nullptr);
    EXPECT_EQ(inputEntry(name), nullptr);
  }
}

TEST(VnBlocks, StartTakesThePortsWidthAndTypeAndTheOutputTakesTheInputType) {
  TestModel model;
  BlockRecord& in = model.add(vnInput("in", {3, SS_INT16}, {3, SS_DOUBLE}));
  BlockRecord& out = model.add(vnOutput("out", {5, SS_UINT32}));
  ASSERT_TRUE(model.initialize());
  VnInput_sfun* input = blockOf<VnInput_sfun>(in);
  EXPECT_EQ(input->incoming, in.inputBytes(0));
  EXPECT_EQ(input->outgoing, in.outputBytes(0));
  EXPECT_EQ(input->getPortMemory(), in.outputBytes(0));
  EXPECT_EQ(input->portWidth, 3);
  EXPECT_EQ(input->incomingType, SS_INT16);
  EXPECT_EQ(in.S()->portInfo.outputs[0].dataTypeId, SS_INT16);
  VnOutput_sfun* output = blockOf<VnOutput_sfun>(out);
  EXPECT_EQ(output->incoming, out.inputBytes(0));
  EXPECT_EQ(output->getPortMemory(), out.inputBytes(0));
  EXPECT_EQ(output->portWidth, 5);
  EXPECT_EQ(output->incomingType, SS_UINT32);
}

TEST(VnBlocks, ASecondBlockOfTheSameNameIsNotEnteredSaysNothingAndKeepsItsOwnBehaviour) {
  VornTest::LogCapture log;
  TestModel model;
  BlockRecord& first = model.add(vnInput("dup"));
  BlockRecord& second = model.add(vnInput("dup"));
  BlockRecord& firstOut = model.add(vnOutput("dup"));
  BlockRecord& secondOut = model.add(vnOutput("dup"));
  ASSERT_TRUE(model.initialize());
  EXPECT_EQ(getVnInputList()->getCount(), 1);
  EXPECT_EQ(inputEntry("VnInput:dup"), blockOf<VnInput_sfun>(first));
  EXPECT_EQ(outputEntry("VnOutput:dup"), blockOf<VnOutput_sfun>(firstOut));
  EXPECT_NE(outputEntry("VnOutput:dup"), blockOf<VnOutput_sfun>(secondOut));
  EXPECT_EQ(model.errorStatus(), nullptr);
  EXPECT_TRUE(log.texts().empty());
  // The one that holds the key gets the connections; the other stays a pass-through.
  Journal journal;
  RecordingExchanger exchanger(journal, "x");
  RecordingConnection connection(exchanger.mDefaultInputGroup, journal, "c");
  connection.writes(first.output(), bytesOf(9.0));
  inputEntry("VnInput:dup")->addConnection(&connection);
  first.input()[0] = 1.0;
  second.input()[0] = 2.0;
  model.step();
  EXPECT_EQ(first.output()[0], 9.0);
  EXPECT_EQ(second.output()[0], 2.0);
  EXPECT_EQ(connection.transfers(), 1);
}

// ---- the pass-through ----

TEST(VnBlocks, AConnectionlessVnInputCopiesItsWholePortEveryStep) {
  struct Case {
    int type;           // the type the block sees at start
    int wiredAs;        // the type the model allocated the ports for
    int width;
    size_t bytesCopied;
  };
  const Case cases[] = {
      {SS_DOUBLE, SS_DOUBLE, 2, 16}, {SS_SINGLE, SS_SINGLE, 3, 12}, {SS_INT8, SS_INT8, 5, 5},
      {SS_UINT8, SS_UINT8, 4, 4},    {SS_INT16, SS_INT16, 4, 8},    {SS_UINT16, SS_UINT16, 1, 2},
      {SS_INT32, SS_INT32, 3, 12},   {SS_UINT32, SS_UINT32, 2, 8},  {SS_BOOLEAN, SS_BOOLEAN, 3, 3},
      {-1, SS_DOUBLE, 2, 16},  // left to the model: as double
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    TestModel model;
    BlockRecord& record = model.add(vnInput("pass", {c.width, c.wiredAs}, {c.width, c.wiredAs}));
    startByHand(record, c.type, true);
    ASSERT_EQ(model.errorStatus(), nullptr);
    EXPECT_EQ(blockOf<VnInput_sfun>(record)->portWidth, c.width);
    EXPECT_EQ(blockOf<VnInput_sfun>(record)->incomingType, c.type);
    unsigned char* input = static_cast<unsigned char*>(record.inputBytes(0));
    const unsigned char* output = static_cast<const unsigned char*>(record.outputBytes(0));
    for (int step = 0; step < 3; ++step) {
      for (size_t i = 0; i < c.bytesCopied; ++i) input[i] = static_cast<unsigned char>(0x10 * step + i + 1);
      record.outputs();
      EXPECT_EQ(bytes(output, c.bytesCopied), bytes(input, c.bytesCopied)) << "step " << step;
    }
    EXPECT_TRUE(record.guardsIntact());
  }
}

TEST(VnBlocks, AVnInputWithNothingWiredInTakesItsWidthFromItsOutputAndCopiesNothing) {
  TestModel model;
  BlockRecord& record = model.add(vnInput("source", {0, SS_DOUBLE}, {3, SS_DOUBLE}));
  ASSERT_TRUE(model.initialize());
  EXPECT_EQ(blockOf<VnInput_sfun>(record)->portWidth, 3);
  record.output()[0] = 1.0;
  record.output()[1] = 2.0;
  record.output()[2] = 3.0;
  model.step(2);
  EXPECT_EQ(record.outputValues(0), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST(VnBlocks, APassThroughBetweenPortsOfTwoWidthsCopiesNoMoreThanTheNarrowerHolds) {
  struct Case {
    int inputWidth;
    int outputWidth;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {4, 2, {1.0, 2.0}},            // never past the output port
      {2, 4, {1.0, 2.0, 0.0, 0.0}},  // never past the input port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputWidth) + " into " + std::to_string(c.outputWidth));
    TestModel model;
    BlockRecord& record = model.add(vnInput("uneven", {c.inputWidth, SS_DOUBLE}, {c.outputWidth, SS_DOUBLE}));
    ASSERT_TRUE(model.initialize());
    EXPECT_EQ(blockOf<VnInput_sfun>(record)->portWidth, c.inputWidth);
    for (int i = 0; i < c.inputWidth; ++i) record.input()[i] = 1.0 + i;
    model.step();
    EXPECT_EQ(record.outputValues(0), c.expected);
    EXPECT_TRUE(record.guardsIntact());
  }
}

TEST(VnBlocks, APortTypeOfTheModelsOwnStopsTheStartAndIsNeverCopied) {
  for (int type : {9, 10, 127, -2}) {
    SCOPED_TRACE("type " + std::to_string(type));
    {
      TestModel model;
      BlockRecord& record = model.add(vnInput("custom", {2, SS_UINT8}, {2, SS_UINT8}));
      startByHand(record, type, true);
      EXPECT_EQ(model.errorStatus(), SimulinkBlocks::kUnsupportedPortDataType);
      EXPECT_STREQ(model.errorStatus(), "Unsupported port data type");
      EXPECT_EQ(inputEntry("VnInput:custom"), nullptr);
      // Even stepped against the model's rule, the block copies nothing past the narrow port.
      static_cast<unsigned char*>(record.inputBytes(0))[0] = 0x42;
      record.outputs();
      EXPECT_EQ(static_cast<unsigned char*>(record.outputBytes(0))[0], 0);
      EXPECT_TRUE(record.guardsIntact());
    }
    {
      TestModel model;
      BlockRecord& record = model.add(vnOutput("custom", {2, SS_UINT8}));
      startByHand(record, type, true);
      EXPECT_EQ(model.errorStatus(), SimulinkBlocks::kUnsupportedPortDataType);
      EXPECT_EQ(outputEntry("VnOutput:custom"), nullptr);
    }
  }
}

// ---- connections ----

TEST(VnBlocks, AVnInputPullsItsConnectionsInTheOrderAddedAndLeavesTheOtherElementsAlone) {
  TestModel model;
  BlockRecord& record = model.add(vnInput("in", {3, SS_DOUBLE}, {3, SS_DOUBLE}));
  ASSERT_TRUE(model.initialize());
  Journal journal;
  RecordingExchanger x(journal, "x");
  RecordingExchanger y(journal, "y");
  RecordingConnection first(x.mDefaultInputGroup, journal, "1");
  RecordingConnection second(y.mDefaultInputGroup, journal, "2");
  RecordingConnection third(x.mDefaultInputGroup, journal, "3");
  first.writes(&record.output()[0], bytesOf(10.0));
  second.writes(&record.output()[2], bytesOf(30.0));
  third.writes(&record.output()[0], bytesOf(11.0));  // the later write of element 0 wins
  Vorn::ModelBlockPort* port = inputEntry("VnInput:in");
  ASSERT_NE(port, nullptr);
  for (RecordingConnection* c : {&first, &second, &third}) port->addConnection(c);
  EXPECT_EQ(blockOf<VnInput_sfun>(record)->connectionList.getCount(), 3);
  record.output()[1] = 7.5;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    journal.clear();
    record.input()[0] = 100.0 + step;
    record.input()[1] = 200.0 + step;
    record.input()[2] = 300.0 + step;
    model.step();
    EXPECT_EQ(journal, (Journal{"x.waitUntilReceiveDone in", "transfer 1", "y.waitUntilReceiveDone in", "transfer 2",
                                "y.readyToReceive in", "transfer 3", "x.readyToReceive in"}));
    EXPECT_EQ(record.outputValues(0), (std::vector<double>{11.0, 7.5, 30.0}));
  }
}

TEST(VnBlocks, AVnOutputPushesItsConnectionsInTheOrderAddedEachReadingItsElements) {
  TestModel model;
  BlockRecord& record = model.add(vnOutput("out", {3, SS_INT32}));
  ASSERT_TRUE(model.initialize());
  Journal journal;
  RecordingExchanger x(journal, "x");
  RecordingConnection head(x.mDefaultOutputGroup, journal, "head");
  RecordingConnection tail(x.mDefaultOutputGroup, journal, "tail");
  int* input = record.input<int>(0);
  head.reads(&input[0], sizeof(int));
  tail.reads(&input[1], 2 * sizeof(int));
  outputEntry("VnOutput:out")->addConnection(&head);
  outputEntry("VnOutput:out")->addConnection(&tail);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    journal.clear();
    input[0] = step;
    input[1] = -step;
    input[2] = 1000 + step;
    model.step();
    EXPECT_EQ(journal, (Journal{"x.waitUntilSendDone out", "transfer head", "transfer tail", "x.readyToSend out"}));
    EXPECT_EQ(head.lastRead(), bytesOf(step));
    std::vector<unsigned char> both = bytesOf(-step);
    const std::vector<unsigned char> last = bytesOf(1000 + step);
    both.insert(both.end(), last.begin(), last.end());
    EXPECT_EQ(tail.lastRead(), both);
  }
}

TEST(VnBlocks, TheStepAsksTheModelNothingAndAVnOutputWithoutConnectionsDoesNothing) {
  VornTest::ModelRecord model;
  BlockRecord outRecord(model, vnOutput("quiet", {2, SS_DOUBLE}));
  BlockRecord inRecord(model, vnInput("quiet", {2, SS_DOUBLE}, {2, SS_DOUBLE}));
  SimulinkCode outCode(outRecord.S());
  SimulinkCode inCode(inRecord.S());
  RecordingSimulink outCalls(&outCode);
  RecordingSimulink inCalls(&inCode);
  BoundBlock<VnOutput_sfun> output;
  BoundBlock<VnInput_sfun> input;
  output.bind(&outCalls);
  input.bind(&inCalls);
  output.initializeSizes();
  input.initializeSizes();
  outRecord.bindStorage();
  inRecord.bindStorage();
  output.start();
  input.start();
  outCalls.clear();
  inCalls.clear();
  outRecord.input()[0] = 4.0;
  const std::vector<unsigned char> before = bytes(outRecord.inputBytes(0), 2 * sizeof(double));
  inRecord.input()[1] = 5.0;
  for (int i = 0; i < 3; ++i) {
    output.output(0);
    input.output(0);
  }
  EXPECT_TRUE(outCalls.calls().empty());
  EXPECT_TRUE(inCalls.calls().empty());
  EXPECT_EQ(bytes(outRecord.inputBytes(0), 2 * sizeof(double)), before);
  EXPECT_EQ(inRecord.output()[1], 5.0);
}

TEST(VnBlocks, TheSizeCallEmptiesTheConnectionList) {
  TestModel model;
  BlockRecord& record = model.add(vnInput("again"));
  ASSERT_TRUE(model.initialize());
  Journal journal;
  RecordingExchanger x(journal, "x");
  RecordingConnection connection(x.mDefaultInputGroup, journal, "c");
  connection.writes(record.output(), bytesOf(3.0));
  inputEntry("VnInput:again")->addConnection(&connection);
  model.step();
  ASSERT_EQ(record.output()[0], 3.0);
  // A host that declares the block's sizes again (the model's own size call would make a new
  // block).
  VnInput_sfun* block = blockOf<VnInput_sfun>(record);
  block->initializeSizes();
  EXPECT_TRUE(block->connectionList.isEmpty());
  record.input()[0] = 8.0;
  model.step();
  EXPECT_EQ(record.output()[0], 8.0) << "back to the pass-through";
  EXPECT_EQ(connection.transfers(), 1);
}

// ---- registry entries ----

TEST(VnBlocks, ADestroyedBlockLeavesNoEntryAndANewBlockTakesItsKey) {
  {
    TestModel model;
    model.add(vnInput("plant"));
    model.add(vnOutput("plant"));
    ASSERT_TRUE(model.initialize());
    ASSERT_NE(inputEntry("VnInput:plant"), nullptr);
    ASSERT_NE(outputEntry("VnOutput:plant"), nullptr);
  }
  EXPECT_EQ(inputEntry("VnInput:plant"), nullptr);
  EXPECT_EQ(outputEntry("VnOutput:plant"), nullptr);
  EXPECT_EQ(getVnInputList()->getCount(), 0);
  EXPECT_EQ(getVnOutputList()->getCount(), 0);
  // The same model built and started again in the process finds its new blocks.
  TestModel again;
  BlockRecord& in = again.add(vnInput("plant"));
  BlockRecord& out = again.add(vnOutput("plant"));
  ASSERT_TRUE(again.initialize());
  EXPECT_EQ(inputEntry("VnInput:plant"), blockOf<VnInput_sfun>(in));
  EXPECT_EQ(outputEntry("VnOutput:plant"), blockOf<VnOutput_sfun>(out));
}

TEST(VnBlocks, ABlockThatNeverHeldTheKeyLeavesTheHoldersEntryWhenItGoes) {
  TestModel model;
  BlockRecord& holder = model.add(vnInput("dup"));
  BlockRecord& other = model.add(vnInput("dup"));
  ASSERT_TRUE(model.initialize());
  other.terminate();
  EXPECT_EQ(inputEntry("VnInput:dup"), blockOf<VnInput_sfun>(holder));
  holder.terminate();
  EXPECT_EQ(inputEntry("VnInput:dup"), nullptr);
}

}  // namespace
}  // namespace BlocksTest
