// The process's exchange adapter over a published master root of the tests' own (nothing bound):
// its manager under the root, the master root's running flag following the manager's events,
// both connections files of the working folder in order, and what an adapter that only shared
// the root leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "exchange/SyncExchangerManager.h"
#include "exchange/adapter/QnxSystem.h"
#include "exchange/adapter/VornRtModel.h"
#include "exchange/adapter/VornSyncExchangerManager.h"
#include "framework/reflection/DescriptorHelper.h"
#include "infrastructure/GlobalRoot.h"
#include "infrastructure/MasterRoot.h"
#include "platform/base/Log.h"
#include "tests/exchange/adapter_fixture.h"
#include "tests/support/test_support.h"

namespace {

using AdapterTest::Adapter;
using AdapterTest::writeFile;

TEST_F(Adapter, TheMasterRootsRunningFlagFollowsTheManagersResumeAndPause) {
  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
  SyncExchangerManager* const manager = adapter.getManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(published(), manager);
  EXPECT_EQ(master().saved, 1);
  EXPECT_EQ(adapter.beginSimulation(), 0);
  EXPECT_TRUE(manager->mStarted);

  EXPECT_FALSE(master().isSimulationRunning());
  adapter.setRunning(true);
  (void)adapter.onBeforeStep();  // the resume is delivered at the head of the step
  EXPECT_TRUE(master().isSimulationRunning());
  adapter.setRunning(false);  // a pause at once
  EXPECT_FALSE(master().isSimulationRunning());
  adapter.setModelResumed();
  (void)adapter.onBeforeStep();
  EXPECT_TRUE(master().isSimulationRunning());
  EXPECT_EQ(adapter.onAfterStep(), 0);
}

TEST_F(Adapter, AnAdapterThatSharedTheRootTakesItsManagerOutAndALaterStartUpMakesANewOne) {
  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
  SyncExchangerManager* const first = adapter.getManager();
  ASSERT_EQ(published(), first);
  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);  // held: kept as it is
  EXPECT_EQ(adapter.getManager(), first);
  adapter.uninitialize();
  EXPECT_EQ(adapter.getManager(), nullptr);
  EXPECT_FALSE(adapter.holdsRoot());
  EXPECT_EQ(published(), nullptr);
  // No manager: the calls reach nothing.
  EXPECT_EQ(adapter.beginSimulation(), 0);
  EXPECT_EQ(adapter.onBeforeStep(), 0);
  EXPECT_EQ(adapter.onAfterStep(), 0);
  adapter.setRunning(true);

  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
  ASSERT_NE(adapter.getManager(), nullptr);
  EXPECT_EQ(published(), adapter.getManager());
  adapter.setRunning(true);
  (void)adapter.onBeforeStep();
  EXPECT_TRUE(master().isSimulationRunning());
}

TEST_F(Adapter, TheTextFileSetsUpItsExchangersFirstAndTheJsonFileReusesThem) {
  addLoopPoints();
  writeFile(folder.file("connections.vorn"),
            "VORN-1.0 Object\nList<SyncExchangerConnections> {\n  item {\n    id {\n      self\n    }\n"
            "    outputs {\n      item {\n        dataInProcess=signal\n        dataInExchanger=p0\n      }\n    }\n"
            "  }\n}\n");
  writeFile(folder.file("connections.json"),
            R"([{"version":1},{"List<SyncExchangerConnections>":[{"SyncExchangerConnections":{"id":["self"],)"
            R"("outputs":[{"ConnectionDefinition":{"dataInProcess":"signal","dataInExchanger":"p1"}}]}}]}])");
  VornTest::LogCapture log;
  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
  EXPECT_EQ(adapter.beginSimulation(), 0);
  EXPECT_TRUE(log.contains("The SyncExchanger with Id [") && log.contains("is already created"))
      << ::testing::PrintToString(log.texts());
  SyncExchangerManager* const manager = adapter.getManager();
  // Two loops through the one "self": each a push after the step and a pull before the next.
  EXPECT_EQ(manager->syncExchangers.getCount(), 1);
  signal = 4.5;
  (void)adapter.onAfterStep();
  (void)adapter.onBeforeStep();
  EXPECT_EQ(parameters[0], 4.5);
  EXPECT_EQ(parameters[1], 4.5);
}

TEST_F(Adapter, WithoutConnectionsFilesTheSimulationBeginsWithNothingToExchange) {
  ASSERT_EQ(adapter.initialize(), STATUS_SUCCESS);
  VornTest::LogCapture log;
  EXPECT_EQ(adapter.beginSimulation(), 0);
  EXPECT_TRUE(adapter.getManager()->mStarted);
  EXPECT_EQ(adapter.getManager()->syncExchangers.getCount(), 0);
  EXPECT_EQ(adapter.getManager()->mInputConnections.getCount(), 0);
  EXPECT_EQ(adapter.getManager()->mOutputConnections.getCount(), 0);
  EXPECT_TRUE(log.texts().empty()) << ::testing::PrintToString(log.texts());
}

TEST_F(Adapter, TheMarkerFileHoldsOneZeroWhileTheSystemIsUpAndGoesWithIt) {
  ASSERT_EQ(QnxSystem::initialize(), STATUS_SUCCESS);
  EXPECT_EQ(QnxSystem::initialize(), STATUS_SUCCESS);  // open already: kept
  std::ifstream file(folder.file("qnx.tmp"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string(4, '\0'));
  QnxSystem::uninitialize();
  EXPECT_FALSE(std::filesystem::exists(folder.file("qnx.tmp")));
  QnxSystem::uninitialize();  // nothing left to do

  // A folder it cannot write in: refused, nothing held.
  std::filesystem::create_directory(folder.file("qnx.tmp"));
  VornTest::LogCapture log;
  EXPECT_EQ(QnxSystem::initialize(), STATUS_FAILURE);
  EXPECT_EQ(QnxSystem::qnxTmpFile, nullptr);
  EXPECT_TRUE(log.contains("qnx.tmp cannot be written")) << ::testing::PrintToString(log.texts());
}

}  // namespace
