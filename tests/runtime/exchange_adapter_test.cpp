// The run time's entry points into the exchange core, in-process over a real start-up of the
// fixture model: the adapter holds the root and its main manager, the data files of the working
// folder fill the model's tables (and the parameter service), a connections file in the working
// folder routes a block output through "self" into a parameter one step later, the master
// root's running flag follows SetRunning, and start-ups after a shutdown make a new manager.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/VornRtModel.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "exchange/sync_exchanger_manager.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/Root.h"
#include "platform/base/Log.h"
#include "rtcore/model_glue.h"
#include "runtime/main_loop.h"
#include "runtime/model_step.h"
#include "runtime/shutdown.h"
#include "runtime/startup.h"
#include "tests/runtime/run_sequence_fixture.h"
#include "tests/support/test_support.h"

namespace {

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary);
  file << content;
}

// The model tables outlive every start-up of the process (first record wins): each test names
// its own points and leaves the tables empty, so that no entry points into a fixture gone.
class ExchangeAdapter : public ::testing::Test {
 protected:
  void TearDown() override {
    VornRtModel* const model = getRtModelInstance();
    model->dataPointParameters.data.clear();
    model->dataPointAcquisitionSources.data.clear();
  }
};

// The steps as the run time makes them, with the exchange core's own halves in place of the
// fixture's recorders.
class RealExchangeSteps {
 public:
  RealExchangeSteps() : mPrevious(VornStep_CurrentHooks()), mHooks(*mPrevious) {
    mHooks.exchangeBeforeStep = VornSyncExchangerManager_BeforeStep;
    mHooks.exchangeAfterStep = VornSyncExchangerManager_AfterStep;
    VornStep_SetHooks(&mHooks);
  }
  ~RealExchangeSteps() { VornStep_SetHooks(mPrevious); }
  RealExchangeSteps(const RealExchangeSteps&) = delete;
  RealExchangeSteps& operator=(const RealExchangeSteps&) = delete;

 private:
  const VornStepHooks* mPrevious;
  VornStepHooks mHooks;
};

TEST_F(ExchangeAdapter, AStartUpHoldsTheRootWithItsManagerAndTheStepCallsWorkOnIt) {
  VornTest::RunSequenceEnvironment bench;
  ASSERT_NE(gSyncExchangerManager, nullptr);
  ASSERT_EQ(bench.init(), 0);
  ASSERT_TRUE(gSyncExchangerManager->holdsRoot());
  SyncExchangerManager* const manager = gSyncExchangerManager->getManager();
  ASSERT_NE(manager, nullptr);
  Root* const root = GlobalRoot::get();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getObject(Name("root/sync_exchanger_manager")), manager);
  EXPECT_EQ(gSyncExchangerManager->mModel, getRtModelInstance());

  VornSyncExchangerManager_Start();
  EXPECT_TRUE(manager->mStarted);
  VornSyncExchangerManager_BeforeStep();
  EXPECT_EQ(VornSyncExchangerManager_AfterStep(), 1);

  // Any non-zero flag runs (this process's root is no master root: the flag itself is the
  // exchange tests' business).
  VornSyncExchangerManager_SetRunning(7);
  EXPECT_EQ(manager->mRunning.get(), 1);
  VornSyncExchangerManager_BeforeStep();
  VornSyncExchangerManager_SetRunning(0);
  EXPECT_EQ(manager->mRunning.get(), 0);
  VornClose(bench.recordRef());
}

TEST_F(ExchangeAdapter, ASecondStartUpKeepsItsManagerAndAfterTheShutdownTheStepsReachNothing) {
  SyncExchangerManager* first = nullptr;
  {
    VornTest::RunSequenceEnvironment bench;
    ASSERT_EQ(bench.init(), 0);
    first = gSyncExchangerManager->getManager();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VornSyncExchangerManager_Initialize(), 0);
    EXPECT_EQ(gSyncExchangerManager->getManager(), first);
    VornClose(bench.recordRef());
  }
  // The environment's end released the root handle. The test program's root stays (the adapter
  // only shared it), so the adapter took its manager out of the tree itself.
  EXPECT_FALSE(gSyncExchangerManager->holdsRoot());
  EXPECT_EQ(gSyncExchangerManager->getManager(), nullptr);
  EXPECT_EQ(GlobalRoot::get()->getObject(Name("root/sync_exchanger_manager")), nullptr);
  VornSyncExchangerManager_Start();
  VornSyncExchangerManager_BeforeStep();
  EXPECT_EQ(VornSyncExchangerManager_AfterStep(), 1);
  VornSyncExchangerManager_SetRunning(1);

  VornTest::RunSequenceEnvironment again;
  ASSERT_EQ(again.init(), 0);
  SyncExchangerManager* const second = gSyncExchangerManager->getManager();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GlobalRoot::get()->getObject(Name("root/sync_exchanger_manager")), second);
  VornClose(again.recordRef());
}

// What the block output held at each outputs pass, and the parameter it is routed into.
double* gOutput = nullptr;
double* gParameter = nullptr;
std::vector<double> gSeen;

void feedOutput(long step) {
  gSeen.push_back(*gParameter);
  *gOutput = static_cast<double>(step) * 10.0;
}

TEST_F(ExchangeAdapter, AConnectionsFileRoutesABlockOutputThroughSelfIntoAParameterOneStepLater) {
  VornTest::RunSequenceEnvironment bench;
  const std::string folder = bench.dir().path();
  // outputs[3] is a signal, params[5] a parameter of the fixture.
  writeFile(folder + "/VornAcquisitionSourcesCreator.data", "adapterTest/out3\n24\nF64\n1\n");
  writeFile(folder + "/VornRealTimeParametersCreator.data", "adapterTest/gain5\n40\nF64\n1\n");
  writeFile(folder + "/connections.vorn",
            "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      self\n    }\n"
            "    outputs {\n      item {\n        dataInProcess=adapterTest/out3\n"
            "        dataInExchanger=adapterTest/gain5\n      }\n    }\n  }\n}\n");
  VornTest::LogCapture log;
  ASSERT_EQ(bench.init(), 0);
  VornRtModel* const model = getRtModelInstance();
  ASSERT_EQ(model->getAcquisitionSourceDataPoint("adapterTest/out3").instance.getData(), &bench.model().outputs()[3]);
  ASSERT_EQ(model->getParameterDataPoint("adapterTest/gain5").instance.getData(), &bench.model().params()[5]);
  // The parameter service has it, and the signal stands among the root's acquisition sources.
  EXPECT_TRUE(model->dataPointParameters.getBegin()->loaded);

  Log::setDeveloperLogEnabled(true);  // the registrations are developer lines
  VornSyncExchangerManager_Start();
  Log::setDeveloperLogEnabled(false);
  EXPECT_TRUE(log.contains("SimCoreAdapter:registerConnection : self : adapterTest/out3 : adapterTest/gain5 done"))
      << ::testing::PrintToString(log.texts());
  ASSERT_EQ(gSyncExchangerManager->getManager()->mOutputConnections.getCount(), 1);

  RealExchangeSteps steps;
  gOutput = &bench.model().outputs()[3];
  gParameter = &bench.model().params()[5];
  gSeen.clear();
  bench.model().onOutputs = feedOutput;
  for (int i = 0; i < 4; ++i) Vorn_OneStep(*bench.recordRef());
  bench.model().onOutputs = nullptr;
  // Each outputs pass sees what the block output held a step before.
  EXPECT_EQ(gSeen, (std::vector<double>{0.0, 10.0, 20.0, 30.0}));
  VornClose(bench.recordRef());
}

TEST_F(ExchangeAdapter, TheControlSignalsJoinTheParametersFromTheBasePathAndAMissingFileIsNoError) {
  VornTest::RunSequenceEnvironment bench;
  ASSERT_EQ(bench.init(), 0);
  VornTest::TempDir data;
  writeFile(data.file("VornControlSignalsCreator.data"), "adapterTest/control\n16\nI32\n2\n");
  int32_t controls[6] = {};
  VornRtModel_setBasePath(data.path().c_str());
  EXPECT_EQ(VornRtModel_InitializeAssociatedParameters(controls), 0);
  VornRtModel_setBasePath(nullptr);
  EXPECT_EQ(VornRtModel_InitializeAssociatedParameters(controls), 0) << "none in the working folder";
  VornRtModel* const model = getRtModelInstance();
  EXPECT_TRUE(model->getBasePath().isEmpty());
  const Vorn::DataPoint::QueryResult control = model->getParameterDataPoint("adapterTest/control");
  EXPECT_EQ(control.instance.getData(), &controls[4]);
  EXPECT_EQ(control.numDataPoint, 2);
  ASSERT_EQ(model->dataPointParameters.getCount(), 1);
  EXPECT_TRUE(model->dataPointParameters.getBegin()->loaded) << "made in the parameter service";
  // A record the loader refuses fails the entry point.
  writeFile(data.file("VornControlSignalsCreator.data"), "adapterTest/bad\n-8\nI32\n1\n");
  VornRtModel_setBasePath(data.path().c_str());
  EXPECT_EQ(VornRtModel_InitializeAssociatedParameters(controls), 1);
  VornRtModel_setBasePath(nullptr);
  VornClose(bench.recordRef());
}

}  // namespace
