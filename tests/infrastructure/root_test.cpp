// The root interface over a small test root, the "set" command on the registry's reflected
// fields, and the service launcher running main-execution services of the test plug-in.
#include <string>

#include <gtest/gtest.h>

#include "infrastructure/SignalBlocks.h"
#include "infrastructure/services/ServiceLauncher.h"
#include "tests/infrastructure/test_root.h"

namespace {

using VornTest::counter;
using VornTest::RootTest;

TEST_F(RootTest, GetServiceGivesTheServiceOnlyAsItsOwnClass) {
  EXPECT_EQ(mRoot.getService<Service>("Parameters/Unknown"), nullptr);
  EXPECT_EQ(mRoot.getService<Service>("Nowhere/ParametersService"), nullptr);
  Service* service = mRoot.getService<Service>("Parameters/ParametersService");
  ASSERT_NE(service, nullptr);
  // A class the service is not.
  EXPECT_EQ(mRoot.getService<SignalBlock>("Parameters/ParametersService"), nullptr);
  EXPECT_EQ(mRoot.getService<Vorn::MainExecution>("Parameters/ParametersService"), nullptr);
  // A base class it has.
  Vorn::MainExecution* main = mRoot.getService<Vorn::MainExecution>("Parameters/MainIdle");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(mRoot.getService<Service>("Parameters/MainIdle"), main);
}

TEST_F(RootTest, SetActivatedFalseThenTrueRetriesAFailedCreation) {
  EXPECT_EQ(mRoot.getServiceInstance("Parameters/Flaky"), nullptr);
  // Flaky is the first declaration in name order.
  auto [status, answer] = command("set root/services/Parameters services/0/activated false");
  EXPECT_EQ(status, STATUS_SUCCESS) << answer;
  auto [again, again_answer] = command("set root/services/Parameters services/0/activated true");
  EXPECT_EQ(again, STATUS_SUCCESS) << again_answer;
  Service* flaky = mRoot.getServiceInstance("Parameters/Flaky");
  ASSERT_NE(flaky, nullptr);
  EXPECT_EQ(counter(flaky, "initialized"), 1);
}

TEST_F(RootTest, SetActivatedFalseOnAHandedOutServiceAnswersFailureAndKeepsIt) {
  Service* service = mRoot.getServiceInstance("Parameters/ParametersService");
  ASSERT_NE(service, nullptr);
  const Plugin* plugin = service->getParent()->getAs<Plugin>();
  const Integer index = plugin->services.findIndexOf(ServiceInfo(String("ParametersService")));
  ASSERT_GE(index, 0);
  const std::string line = "set root/services/Parameters services/" + std::to_string(index) + "/activated false";
  auto [status, answer] = command(line.c_str());
  EXPECT_EQ(status, STATUS_FAILURE) << answer;
  EXPECT_EQ(mRoot.getServiceInstance("Parameters/ParametersService"), service);
  EXPECT_EQ(mRoot.getObject(Name("root/services/Parameters/ParametersService")), service);
  EXPECT_EQ(counter(service, "initialized"), 1);
}

TEST_F(RootTest, TheLauncherUpdatesARunningServiceUntilItStops) {
  const Path data(mModule.file("data").c_str());
  EXPECT_EQ(ServiceLauncher::launch(&mRoot, data, "Parameters/Main"), STATUS_SUCCESS);
  Service* main = mRoot.getServiceInstance("Parameters/Main");
  EXPECT_EQ(counter(main, "updates"), 3);
  EXPECT_EQ(counter(main, "uninitialized"), 1);
  EXPECT_EQ(Path::getDataPath(), data);
  EXPECT_EQ(mRoot.getServices()->mainService.get(), nullptr);
}

TEST_F(RootTest, TheLauncherEndsAtOnceWithAServiceThatIsNotRunning) {
  EXPECT_EQ(ServiceLauncher::launch(&mRoot, Path("/data"), "Parameters/MainIdle"), STATUS_SUCCESS);
  Service* idle = mRoot.getServiceInstance("Parameters/MainIdle");
  EXPECT_EQ(counter(idle, "updates"), 0);
  EXPECT_EQ(counter(idle, "uninitialized"), 1);
}

TEST_F(RootTest, AFailingUpdateIsReportedAndTheServiceStaysLinked) {
  EXPECT_EQ(ServiceLauncher::launch(&mRoot, Path("/data"), "Parameters/MainFails"), STATUS_FAILURE);
  EXPECT_TRUE(mLog.contains("mainExec->update()"));
  Service* failing = mRoot.getServiceInstance("Parameters/MainFails");
  EXPECT_EQ(counter(failing, "updates"), 2);
  EXPECT_EQ(counter(failing, "uninitialized"), 0);
  EXPECT_EQ(mRoot.getServices()->mainService.get(), failing);
}

TEST_F(RootTest, EachLauncherFailureHasItsMessage) {
  struct Case {
    const char* settings;  // nullptr: no settings file
    const char* text;
  };
  const Case cases[] = {
      {nullptr, "Unable to read '"},
      {"dataPath=/data\n", "nothing to start"},
      {"serviceToRun=Parameters/Main\n", "no data path"},
      {"serviceToRun=Parameters/Unknown\ndataPath=/data\n", "unable to start"},
      {"serviceToRun=Parameters/Plain\ndataPath=/data\n", "unable to start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mLog.clear();
    const std::string path = c.settings != nullptr ? writeSettings(c.settings) : mModule.file("missing.txt");
    EXPECT_EQ(ServiceLauncher::launch(&mRoot, Path(path.c_str())), STATUS_FAILURE);
    EXPECT_TRUE(mLog.contains(c.text)) << ::testing::PrintToString(mLog.texts());
  }
  mLog.clear();
  EXPECT_EQ(ServiceLauncher::launch(nullptr, Path("/data"), "Parameters/Main"), STATUS_FAILURE);
  EXPECT_TRUE(mLog.contains("no root"));
  EXPECT_EQ(ServiceLauncher::launch(&mRoot, Path(writeSettings("serviceToRun=Parameters/Main\ndataPath=/data\n").c_str())),
            STATUS_SUCCESS);
}

}  // namespace
