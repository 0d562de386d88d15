// The generated-style exchange model: its blocks as the exchange core finds them, its loop from
// VnOutput "a" to VnInput "b" joined by hand with the core's own pieces (its view of the blocks,
// the connection factory, an exchanged data page, an exchanger whose handshakes do nothing) in
// place of the manager and the loopback exchanger, and its connections file as the text reader
// delivers it; then the same loop made by the core's own adapter from that file, through its
// manager and the loopback exchanger.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "blocks/vn_io/VnInput.h"
#include "blocks/vn_io/VnOutput.h"
#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/VornRtModel.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "exchange/ExchangedData.h"
#include "exchange/connections/ConnectionFactory.h"
#include "exchange/datapoints/ConnectionPoint.h"
#include "exchange/modelblocks/ModelBlockPort.h"
#include "exchange/modelblocks/SimulinkTypes.h"
#include "exchange/modifiers/Modifiers.h"
#include "framework/serialization/TextDecoder.h"
#include "tests/blocks/blocks_fixture.h"
#include "tests/blocks/exchange_model/exchange_model.h"
#include "tests/framework/recording_translator.h"
#include "tests/support/test_support.h"

namespace BlocksTest {
namespace {

// A block's data point as the core resolves a "VnInput:"/"VnOutput:" id: the port memory, the
// native descriptor of its type id, its width; no group, no extra data.
Vorn::ConnectionPoint blockPoint(const Vorn::ModelBlockPort& port) {
  const Vorn::SimulinkTypes::ElementType* element = Vorn::SimulinkTypes::find(port.incomingType);
  const Vorn::DataPoint::QueryResult result(Instance(port.getPortMemory(), element->descriptor()), nullptr,
                                            Vorn::SharedPtr<Vorn::DataPoint::ExtraData>(), port.portWidth);
  return Vorn::ConnectionPoint(result, false, 0, 0);
}

// One loop from an output block into an input block, one step long: the source half writes a
// buffer after the output block's step, the destination half reads it in the input block's
// step. Both halves are counted into their groups and handed to their blocks through the port
// view, as the core's registration hands over connections that a block drives.
class HandJoinedLoop {
 public:
  HandJoinedLoop(const char* outputKey, const char* inputKey) : mExchanger(Vorn::ExchangerId()) {
    Vorn::ModelBlockPort* from = Vorn::ModelBlocks::find(*getVnOutputList(), String(outputKey));
    Vorn::ModelBlockPort* to = Vorn::ModelBlocks::find(*getVnInputList(), String(inputKey));
    if (from == nullptr || to == nullptr) return;
    const Vorn::ConnectionPoint fromPoint = blockPoint(*from);
    const Vorn::ConnectionPoint toPoint = blockPoint(*to);
    void* buffer = mPages.addData(toPoint.instance.descriptor, fromPoint.numDataPoint);
    const Vorn::ConnectionPoint bufferPoint(toPoint, buffer);
    const Vorn::Modifiers::None none;
    mSource = mExchanger.mDefaultOutputGroup.addConnection(fromPoint, bufferPoint, none, Vorn::InOrOut::OUTPUT);
    mDestination = mExchanger.mDefaultInputGroup.addConnection(toPoint, bufferPoint, none, Vorn::InOrOut::INPUT);
    if (mSource == nullptr || mDestination == nullptr) return;
    mSource->increment();
    mDestination->increment();
    from->addConnection(mSource);
    to->addConnection(mDestination);
  }
  ~HandJoinedLoop() {
    delete mSource;
    delete mDestination;
  }
  bool joined() const { return mSource != nullptr && mDestination != nullptr; }

 private:
  Vorn::SyncExchanger mExchanger;
  ExchangedData mPages;
  Vorn::Connection* mSource = nullptr;
  Vorn::Connection* mDestination = nullptr;
};

class ExchangeModel : public BlockFixture {
 protected:
  void SetUp() override {
    BlockFixture::SetUp();
    Vorn::ConnectionFactory::registerAllDataTypes();
  }
  // Also after a test that stopped early; a model already ended is not ended again.
  void TearDown() override {
    MdlTerminate_exchange_model();
    BlockFixture::TearDown();
  }

  void step(double in1) {
    exchange_model_U.In1 = in1;
    MdlOutputs_exchange_model(0);
    MdlUpdate_exchange_model(0);
  }
  // 20 steps of stepWith over changing inputs: each output is twice the input a step before
  // (the loop's buffer starts zero-filled).
  void expectDoubledOneStepLater(const std::function<void(double)>& stepWith) {
    double previous = 0.0;
    for (int n = 0; n < 20; ++n) {
      SCOPED_TRACE("step " + std::to_string(n));
      const double in1 = 0.25 * n - 1.5;
      stepWith(in1);
      EXPECT_EQ(exchange_model_Y.Out1, 2.0 * previous);
      previous = in1;
    }
  }
};

TEST_F(ExchangeModel, ItsBlocksStandInTheRegistriesWithTheirPorts) {
  ASSERT_EQ(ssGetErrorStatus(exchange_model()), nullptr);
  MdlStart_exchange_model();
  ASSERT_EQ(ssGetErrorStatus(exchange_model_M), nullptr);
  const Vorn::ModelBlockPort* a = Vorn::ModelBlocks::find(*getVnOutputList(), String("VnOutput:a"));
  const Vorn::ModelBlockPort* b = Vorn::ModelBlocks::find(*getVnInputList(), String("VnInput:b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->getPortMemory(), &exchange_model_U.In1);
  EXPECT_EQ(b->getPortMemory(), &exchange_model_B.VnInput_b);
  for (const Vorn::ModelBlockPort* port : {a, b}) {
    EXPECT_EQ(port->portWidth, 1);
    EXPECT_EQ(port->incomingType, SS_DOUBLE);
  }
  // No loop yet: "b" passes its ground through.
  for (int n = 0; n < 3; ++n) {
    step(1.0 + n);
    EXPECT_EQ(exchange_model_Y.Out1, 0.0);
  }
}

TEST_F(ExchangeModel, AValueOnVnOutputArrivesDoubledOneStepLaterOnceTheLoopIsJoined) {
  ASSERT_EQ(ssGetErrorStatus(exchange_model()), nullptr);
  MdlStart_exchange_model();
  ASSERT_EQ(ssGetErrorStatus(exchange_model_M), nullptr);
  HandJoinedLoop loop("VnOutput:a", "VnInput:b");
  ASSERT_TRUE(loop.joined());
  expectDoubledOneStepLater([this](double in1) { step(in1); });
  MdlTerminate_exchange_model();  // the model ends before the connections it drove
}

TEST_F(ExchangeModel, AModelBuiltAgainInTheProcessIsJoinedThroughItsNewBlocks) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(ssGetErrorStatus(exchange_model()), nullptr);
    MdlStart_exchange_model();
    ASSERT_EQ(ssGetErrorStatus(exchange_model_M), nullptr);
    HandJoinedLoop loop("VnOutput:a", "VnInput:b");
    ASSERT_TRUE(loop.joined());
    step(3.0);
    step(0.0);
    EXPECT_EQ(exchange_model_Y.Out1, 6.0);
    MdlTerminate_exchange_model();
    EXPECT_EQ(Vorn::ModelBlocks::find(*getVnInputList(), String("VnInput:b")), nullptr);
  }
}

// The model's folder as the working folder of an exchange adapter that shares the tests' root:
// the adapter's start reads the connections file there.
class AdaptedExchangeModel : public ExchangeModel {
 protected:
  void SetUp() override {
    ExchangeModel::SetUp();
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    mPrevious = cwd;
    ASSERT_EQ(chdir(mFolder.path().c_str()), 0);
  }
  void TearDown() override {
    MdlTerminate_exchange_model();  // the blocks end before the manager that made their connections
    adapter.uninitialize();
    if (chdir(mPrevious.c_str()) != 0) ADD_FAILURE() << "back to " << mPrevious;
    ExchangeModel::TearDown();
  }
  void useConnections(const std::string& content) {
    std::ofstream file(mFolder.file("connections.vorn"), std::ios::binary);
    file << content;
  }
  // The run time's order: the adapter, the model's start, the exchange's start.
  void start() {
    ASSERT_EQ(ssGetErrorStatus(exchange_model()), nullptr);
    ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
    MdlStart_exchange_model();
    ASSERT_EQ(ssGetErrorStatus(exchange_model_M), nullptr);
    EXPECT_EQ(adapter.beginSimulation(), 0);
  }
  void adaptedStep(double in1) {
    (void)adapter.onBeforeStep();
    step(in1);
    (void)adapter.onAfterStep();
  }

  VornRtModel model;
  VornSyncExchangerManager adapter{&model};

 private:
  VornTest::TempDir mFolder;
  std::string mPrevious;
};

TEST_F(AdaptedExchangeModel, TheModelsConnectionsFileJoinsItsBlocksThroughSelfAndTheValueComesBackDoubled) {
  std::filesystem::copy_file(VORN_EXCHANGE_MODEL_DIR "/connections.vorn", "connections.vorn");
  start();
  SyncExchangerManager* const manager = adapter.getManager();
  ASSERT_NE(manager, nullptr);
  // Both halves went to their blocks: the manager drives neither.
  EXPECT_EQ(manager->syncExchangers.getCount(), 1);
  EXPECT_EQ(manager->mInputConnections.getCount(), 0);
  EXPECT_EQ(manager->mOutputConnections.getCount(), 0);
  expectDoubledOneStepLater([this](double in1) { adaptedStep(in1); });
}

TEST_F(AdaptedExchangeModel, AnUnknownVnInputInTheConnectionsFileIsNamedAtLevelFourAndNothingIsJoined) {
  useConnections(
      "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      self\n    }\n    outputs {\n"
      "      item {\n        dataInProcess=VnOutput:a\n        dataInExchanger=VnInput:nowhere\n      }\n    }\n  }\n}\n");
  VornTest::LogCapture log;
  start();
  bool named = false;
  for (const VornTest::LogCapture::Entry& entry : log.entries()) {
    if (entry.text.find("failed to find expected vnInput s-function: \"VnInput:nowhere\"") != std::string::npos) {
      named = entry.kind == VornPlatform::LogKind::Warning;
    }
  }
  EXPECT_TRUE(named) << ::testing::PrintToString(log.texts());
  for (int n = 0; n < 3; ++n) adaptedStep(5.0);
  EXPECT_EQ(exchange_model_Y.Out1, 0.0);  // "b" passes its ground through
}

TEST(ExchangeModelFiles, TheConnectionsFileJoinsVnOutputAToVnInputBThroughSelf) {
  VornTest::RecordingTranslator translator;
  TextDecoder decoder(&translator);
  ASSERT_EQ(decoder.parse(Path(VORN_EXCHANGE_MODEL_DIR "/connections.vorn")), STATUS_SUCCESS);
  EXPECT_FALSE(translator.contractBroken);
  EXPECT_EQ(translator.events,
            (std::vector<std::string>{"begin List<SyncExchangerConnections>", "begin item", "begin id", "item self", "end",
                                      "begin outputs", "begin item", "value dataInProcess=VnOutput:a",
                                      "value dataInExchanger=VnInput:b", "end", "end", "end", "end", "completed"}));
}

}  // namespace
}  // namespace BlocksTest
