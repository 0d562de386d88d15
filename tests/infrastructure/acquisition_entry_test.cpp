// How the run time finds the acquisition service through the process root and steps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/GlobalRoot.h"
#include "infrastructure/acquisition/AcquisitionEntry.h"
#include "infrastructure/entry_points.h"
#include "tests/infrastructure/acquisition_plugin_fixture.h"

namespace {

using VornTest::RecordingCommand;
using VornTest::RecordingSource;
using VornTest::stepLog;

// A root whose "DataAcquisition/DataAcquisition" is a plain service, of no acquisition class.
class ForeignServiceRoot : public VornTest::ServicesRoot {
 public:
  // The service is a member handed out by address, so it lives and dies with the root. Other names
  // still go to ServicesRoot.
  Service* getServiceInstance(const String& name) override {
    return name == "DataAcquisition/DataAcquisition" ? &mForeign : VornTest::ServicesRoot::getServiceInstance(name);
  }

 private:
  Service mForeign;
};

// recordHookCall is a free function with no access to the fixture, so the calls are gathered in
// this static list. It lasts from test to test, which is why SetUp clears it.
std::vector<Vorn::Acquisition*>& hookCalls() {
  static std::vector<Vorn::Acquisition*> calls;
  return calls;
}

void recordHookCall(Vorn::Acquisition* service) { hookCalls().push_back(service); }

class AcquisitionEntry : public VornTest::AcquisitionPluginFixture {
 protected:
  void SetUp() override {
    AcquisitionPluginFixture::SetUp();
    hookCalls().clear();
    Vorn::setAcquisitionServiceFoundHook(&recordHookCall);
  }
  void TearDown() override {
    Vorn::setAcquisitionServiceFoundHook(nullptr);
    // Drops the fixture's reference to the root. The global handle must then be null, or the next
    // test would start with a root already published; a reference still held elsewhere shows up in
    // the expectation below.
    mPublished = Vorn::SharedPtr<BaseGlobalRoot>();
    EXPECT_EQ(BaseGlobalRoot::getGlobalData()->mHandle.load(), nullptr);
    AcquisitionPluginFixture::TearDown();
  }
  template <class R>
  void publish() {
    mPublished = BaseGlobalRoot::initializeAs<TypedGlobalRoot<R>>();
    ASSERT_TRUE(mPublished);
  }

  Vorn::SharedPtr<BaseGlobalRoot> mPublished;
};

TEST_F(AcquisitionEntry, WithoutARootTheLookupLogsAndFindsNothing) {
  mLog.clear();
  EXPECT_EQ(Vorn::findAcquisitionService(), nullptr);
  EXPECT_EQ(mLog.count("FATAL ERROR : global root not initialized"), 1u);
  EXPECT_TRUE(hookCalls().empty());
}

TEST_F(AcquisitionEntry, AServiceOfAnotherClassIsNoAcquisitionService) {
  publish<ForeignServiceRoot>();
  EXPECT_EQ(Vorn::findAcquisitionService(), nullptr);
  // The hook is told of a failed lookup too, with null, as long as there is a root to ask. Without
  // a root it is not called at all, as the test above shows.
  EXPECT_EQ(hookCalls(), std::vector<Vorn::Acquisition*>{nullptr});
}

TEST_F(AcquisitionEntry, ThePluginsServiceIsFoundOnEveryCallAndTheHookToldEachTime) {
  publish<VornTest::ServicesRoot>();
  Vorn::Acquisition* first = Vorn::findAcquisitionService();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->getDescriptor()->getClassName().get()), "DataAcquisitionService");
  EXPECT_EQ(Vorn::findAcquisitionService(), first);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(hookCalls(), (std::vector<Vorn::Acquisition*>{first, first}));
}

TEST_F(AcquisitionEntry, TheRunTimesEntryPointsReachTheRootsServiceOnceARootIsPublished) {
  // No root: no service (the start-up then fails with error 24), and a step over none is 0.
  mLog.clear();
  EXPECT_EQ(getAcquisitionService(), nullptr);
  EXPECT_EQ(mLog.count("FATAL ERROR : global root not initialized"), 1u);
  const uint64_t time = 77;
  EXPECT_EQ(updateAcquisitionSources(nullptr, &time), 0);

  publish<VornTest::ServicesRoot>();
  void* handle = getAcquisitionService();
  // Asks the published root. The fixture's own mRoot is a different root with a service of its
  // own, so service() would not give the handle's object.
  Vorn::Acquisition* service = pluginService(*mPublished->getAsRoot());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(handle, service);
  RecordingSource source("/root/acquisitionSources/s");
  EXPECT_EQ(service->activateSource(source), STATUS_SUCCESS);
  auto* command = new RecordingCommand(1);
  ASSERT_TRUE(commandsOf(service)->queueCommand(command));
  // Model time 0.001 s and a step of 5e-05 s.
  const uint64_t stepTime = static_cast<uint64_t>(0.001 * 1e6) + static_cast<uint64_t>(5e-05 * 1e6);
  EXPECT_EQ(updateAcquisitionSources(handle, &stepTime), 0);
  EXPECT_EQ(updateAcquisitionSources(nullptr, &stepTime), 0);
  // The casts give 1000 and 50, so the step runs at 1050, the command before the source. The
  // second call, with a null handle, returned 0 as well but added no entries.
  EXPECT_EQ(stepLog(), (std::vector<std::string>{"command 1 @1050", "source /root/acquisitionSources/s @1050"}));
  // The source is a local, while the service lives until TearDown releases the root, so it must
  // leave the service's active sources before the test returns.
  EXPECT_EQ(service->deactivateSource(source), STATUS_SUCCESS);
}

TEST_F(AcquisitionEntry, ASourceIsLookedUpActiveFirstThenInTheRootsRegistryByItsFullName) {
  RecordingSource registered("/root/acquisitionSources/r");
  RecordingSource active("10.0.0.1:80/root/acquisitionSources/r");  // the same object path
  // A service of the test's own, not the root's. Its active sources are its own, but a name it
  // does not find there is looked up in the registry of whichever root is published.
  Vorn::Acquisition service;
  mLog.clear();
  EXPECT_EQ(service.getSource(String("/root/acquisitionSources/r")).get(), nullptr);
  EXPECT_EQ(mLog.count("FATAL ERROR : global root not initialized"), 1u);

  publish<VornTest::ServicesRoot>();
  mPublished->getAsRoot()->getAcquisitionSources().editItems().insertItem(String("/root/acquisitionSources/r"),
                                                                    Link<Vorn::AcquisitionSource>(&registered));
  struct Case {
    const char* what;
    bool activate;
    const char* name;
    const Vorn::AcquisitionSource* found;
  };
  // The rows build on each other: once the third activates the source it stays active for the
  // fourth. Moved behind the third, the first row would find active instead of registered.
  const Case cases[] = {
      {"a registered source by its full name", false, "/root/acquisitionSources/r", &registered},
      {"the registry's key is the full name, owner included", false, "10.0.0.1:80/root/acquisitionSources/r", nullptr},
      {"an active source of that object path comes first", true, "/root/acquisitionSources/r", &active},
      {"neither", true, "/root/acquisitionSources/none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.activate) {
      EXPECT_EQ(service.activateSource(active), STATUS_SUCCESS);
    }
    EXPECT_EQ(service.getSource(String(c.name)).get(), c.found);
    // The first row finds its source in the registry, yet getActiveSources must give null, since
    // nothing is active then.
    EXPECT_EQ(service.getActiveSources(String(c.name)).get(), c.activate && c.found != nullptr ? &active : nullptr);
  }
  mPublished->getAsRoot()->getAcquisitionSources().editItems().removeValue(String("/root/acquisitionSources/r"));
}

}  // namespace
