// The pin-out model over the test plug-in's solver: the ports a pin-out declares and the order of
// the solver's set-up, a failing prepare, and the pins of a step (inputs before the solve,
// outputs after it; paths through fields, links, list indexes and map keys; a computed field;
// an I32 field through the factory's F64-to-I32 connection; paths that resolve nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/pinout/Pinout.h"
#include "blocks/simulink/BlockEntry.h"
#include "exchange/connections/Connection.h"
#include "framework/objects/Context.h"
#include "framework/serialization/Loaders.h"
#include "tests/blocks/kvqs_fixture.h"
#include "tests/blocks/recording_simulink.h"

namespace DevicesTest {
namespace {

using BlocksTest::RecordingSimulink;
using BlocksTest::TestModel;
using Strings = std::vector<std::string>;

class Pinouts : public KvqsFixture {
 protected:
  // The network read as the block reads it, under the service.
  Block* load(const std::string& text) {
    write("net.vorn", text);
    Context context(solverService());
    const Object* read = ObjectLoader::loadWithDecoder<Path, TextDecoder>(Path(mWork.file("net.vorn").c_str()), &context);
    Object* const block = read != nullptr ? read->getAsObject(Block::getClassDescriptor()) : nullptr;
    EXPECT_NE(block, nullptr) << text;
    return static_cast<Block*>(block);
  }
};

TEST_F(Pinouts, GroupsBecomePortsAfterTheSolverIsSetUpInOrder) {
  const struct {
    const char* name;
    std::vector<Paths> incoming;
    std::vector<Paths> outgoing;
    Strings ports;
  } rows[] = {
      {"3 and 0 pins in, 4 out",
       {{"va", "vb", "steps"}, {}},
       {{"sum", "product", "va", "nowhere"}},
       {"setInputPortCount(2)", "setInputPortWidth(0, 3)", "setInputPortWidth(1, 0)", "setOutputPortCount(1)",
        "setOutputPortWidth(0, 4)"}},
      {"no output group", {{"va"}}, {}, {"setInputPortCount(1)", "setInputPortWidth(0, 1)", "setOutputPortCount(0)"}},
      {"no group at all", {}, {}, {"setInputPortCount(0)", "setOutputPortCount(0)"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Block* const block = load(networkText(row.incoming, row.outgoing));
    ASSERT_NE(block, nullptr);
    (void)newCalls();
    RecordingSimulink simulink;
    EXPECT_TRUE(block->initialize(&simulink, 0.002, 3, ISolver::EXPORTOFF, String("grid")));
    EXPECT_EQ(newCalls(), (Strings{"setNbPartitions(3)", "setNetworkName(grid)", "setExportAdmittanceStatus(EXPORTOFF)",
                                   "prepare(0.002)"}));
    EXPECT_EQ(simulink.calls(), row.ports);
    delete block;
    EXPECT_EQ(newCalls(), Strings{"~TestSolver"});
  }
}

TEST_F(Pinouts, AFailingPrepareDeclaresNothingAndBindsNoPin) {
  Block* const block = load(networkText({{"va"}}, {{"sum"}}, solverText("failPrepare=true\n")));
  ASSERT_NE(block, nullptr);
  (void)newCalls();
  RecordingSimulink simulink;
  EXPECT_FALSE(block->initialize(&simulink, 0.001, 1, ISolver::EXPORTON, String("net")));
  EXPECT_EQ(newCalls(), (Strings{"setNbPartitions(1)", "setNetworkName(net)", "setExportAdmittanceStatus(EXPORTON)",
                                 "prepare(0.001)"}));
  EXPECT_TRUE(simulink.calls().empty());
  const Pinout* const pins = block->pinout.get();
  ASSERT_NE(pins, nullptr);
  EXPECT_FALSE(pins->incoming[0].pins[0].valid);
  EXPECT_EQ(pins->incoming[0].pins[0].connFromPin, nullptr);
  delete block;
}

TEST_F(Pinouts, WithoutSolverEveryPinIsInertAndWithoutPinoutNoPortIsDeclared) {
  Block* const inert = load("VORN-1.0 Object\nBlock {\nname=net\npinout=Pinout {\nname=pins\nincoming {\n" +
                            groupsText({{"va"}}) + "}\n}\n}\n");
  ASSERT_NE(inert, nullptr);
  RecordingSimulink simulink;
  EXPECT_TRUE(inert->initialize(&simulink, 0.001, 1, ISolver::EXPORTON, String("net")));
  EXPECT_EQ(simulink.calls(), (Strings{"setInputPortCount(1)", "setInputPortWidth(0, 1)", "setOutputPortCount(0)"}));
  Pin& pin = inert->pinout->incoming[0].pins[0];
  EXPECT_FALSE(pin.valid);
  pin.setValue(4.0);
  EXPECT_EQ(pin.getValue(), 0.0);
  delete inert;

  Block* const bare = load("VORN-1.0 Object\nBlock {\nname=net2\n" + solverText() + "}\n");
  ASSERT_NE(bare, nullptr);
  RecordingSimulink quiet;
  EXPECT_TRUE(bare->initialize(&quiet, 0.001, 1, ISolver::EXPORTON, String("net")));
  EXPECT_TRUE(quiet.calls().empty());
  delete bare;
}

// One step of a VnKVQS block whose pins cross every kind of path: what the solver saw and what
// came out.
TEST_F(Pinouts, AStepWritesEveryInputBeforeTheSolveAndReadsEveryOutputAfterIt) {
  // in:  va vb steps gain bus/v buses/1/v nodes/n2/v peer/value nowhere ""
  // out: sum product steps gain va buses/1/v nodes/n2/v peer/value nowhere flag
  const Paths in = {"va", "vb", "steps", "gain", "bus/v", "buses/1/v", "nodes/n2/v", "peer/value", "nowhere", "buses/7/v"};
  const Paths out = {"sum",       "product", "steps", "gain",    "va",  "buses/1/v",
                     "nodes/n2/v", "peer/value", "nowhere", "nodes/n9/v"};
  write("net.vorn", networkText({in}, {out}));
  TestModel model;
  VornTest::BlockRecord& record = model.add(kvqsBlock(KvqsParameters{}, {{10, SS_DOUBLE}}, {{10, SS_DOUBLE}}));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  ASSERT_EQ(record.inputWidth(0), 10);
  ASSERT_EQ(record.outputWidth(0), 10);
  const Block* const network = kvqsIn(record)->block.get();
  ASSERT_NE(network, nullptr);
  const Object* const solver = network->solver.get();
  ASSERT_NE(solver, nullptr);
  (void)newCalls();

  const struct {
    const char* name;
    std::vector<double> inputs;
    std::vector<double> outputs;
  } steps[] = {
      // steps: 2.9 becomes 2 through F64 to I32; sum = va + vb + steps + gain + bus + bus1 + n2 + peer
      {"first", {1.5, 2.0, 2.9, 0.5, 10, 20, 30, 40, 99, 98}, {106.0, 3.0, 2.0, 0.5, 1.5, 20, 30, 40, 0, 0}},
      {"second", {-1, 4, -3.7, 1, 0, 0, 0, 0, 7, 7}, {1.0, -4.0, -3.0, 1.0, -1.0, 0, 0, 0, 0, 0}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (int k = 0; k < 10; ++k) record.input(0)[k] = step.inputs[static_cast<size_t>(k)];
    model.step();
    EXPECT_EQ(record.outputValues(0), step.outputs);
    char seen[64];
    std::snprintf(seen, sizeof seen, "solve(%.17g,%.17g)", step.inputs[0], step.inputs[1]);
    EXPECT_EQ(newCalls(), Strings{seen});
  }
  // The computed field went through its setter and getter once per step, with no connection.
  EXPECT_EQ(*field<I32>(solver, "gainSets"), 2);
  EXPECT_EQ(*field<I32>(solver, "gainGets"), 2);
  const Pins& inputs = network->pinout->incoming[0];
  const Pins& outputs = network->pinout->outgoing[0];
  EXPECT_TRUE(inputs.pins[3].valid);
  EXPECT_EQ(inputs.pins[3].connFromPin, nullptr);
  EXPECT_EQ(outputs.pins[3].connToPin, nullptr);
  // Plain fields of both types, and the items reached through a link, a list and a map, have both.
  for (int k : {0, 2, 4, 5, 6, 7}) {
    EXPECT_TRUE(inputs.pins[k].valid) << in[static_cast<size_t>(k)];
    EXPECT_NE(inputs.pins[k].connFromPin, nullptr) << in[static_cast<size_t>(k)];
    EXPECT_NE(inputs.pins[k].connToPin, nullptr) << in[static_cast<size_t>(k)];
  }
  for (int k : {8, 9}) EXPECT_FALSE(inputs.pins[k].valid) << in[static_cast<size_t>(k)];
  // The pins run their connections themselves: their group counts nothing and has no exchanger.
  EXPECT_EQ(&inputs.pins[0].connFromPin->mGroup, &Pin::dummyGroup);
  EXPECT_EQ(Pin::dummyGroup.mConnectionsCount, 0);
  EXPECT_EQ(Pin::dummyGroup.mProcessedCount, 0);
  EXPECT_EQ(Pin::dummyGroup.mSyncExchanger, nullptr);
  for (int k : {8, 9}) EXPECT_FALSE(outputs.pins[k].valid) << out[static_cast<size_t>(k)];
  model.terminate();
}

TEST_F(Pinouts, AFieldThatNoConnectionJoinsGoesThroughItsFieldAccess) {
  // No connection joins F64 and Boolean: the input pin stores through the Boolean descriptor
  // (true for a value above 0); the output pin's read converts only into a Boolean or a text,
  // so it reads 0, as a failed conversion does.
  write("net.vorn", networkText({{"flag"}}, {{"flag"}}));
  VornTest::LogCapture log;
  TestModel model;
  VornTest::BlockRecord& record = model.add(kvqsBlock(KvqsParameters{}, {{1, SS_DOUBLE}}, {{1, SS_DOUBLE}}));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_EQ(log.count("Cannot create connection for F64 to Boolean using Vorn::Modifiers::None"), 2u);
  const Pin& pin = kvqsIn(record)->block->pinout->incoming[0].pins[0];
  EXPECT_TRUE(pin.valid);
  EXPECT_EQ(pin.connFromPin, nullptr);
  const bool* const flag = field<bool>(kvqsIn(record)->block->solver.get(), "flag");
  ASSERT_NE(flag, nullptr);
  for (const double value : {1.0, 0.0, 0.25, -3.0}) {
    record.input(0)[0] = value;
    model.step();
    EXPECT_EQ(*flag, value > 0.0) << value;
    EXPECT_EQ(record.output(0)[0], 0.0) << value;
  }
  model.terminate();
}

}  // namespace
}  // namespace DevicesTest
