// The process root's record and handles, over a small root of this test whose start-up can be
// made to fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "infrastructure/GlobalRoot.h"
#include "platform/base/Globals.h"
#include "platform/base/Log.h"
#include "platform/base/Memory.h"
#include "tests/infrastructure/probe_root.h"
#include "tests/support/death_support.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::ProbeRoot;
using ProbeHandle = TypedGlobalRoot<ProbeRoot>;

// These tests drive the process-wide record through handles to a ProbeRoot, whose static counters
// and preset result show when a root is built, published, shut down and destroyed. SetUp resets
// the probe but not the record, so each test has to give up its owner itself; handles held as
// locals of a test body are gone before TearDown checks that the record is empty. The two cases
// that end the process run in a child process.
class GlobalRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::setDeveloperLogEnabled(true);
    ProbeRoot::reset();
  }
  void TearDown() override {
    Log::setDeveloperLogEnabled(false);
    EXPECT_EQ(published(), nullptr) << "a test left a root published";
  }
  static BaseMasterRoot* published() { return BaseGlobalRoot::getGlobalData()->mHandle.load(); }
};

TEST_F(GlobalRootTest, GetWithoutARootLogsAndMakesNone) {
  // The tag's count depends on what ran earlier in this process, so the test compares it with a
  // starting value instead of zero.
  const U64 handlesBefore = Memory::getTagStatistics("GlobalRoot").allocations;
  VornTest::LogCapture log;
  EXPECT_EQ(GlobalRoot::get(), nullptr);
  EXPECT_EQ(log.count("FATAL ERROR : global root not initialized"), 1u);
  EXPECT_EQ(published(), nullptr);
  EXPECT_EQ(ProbeRoot::constructed, 0);
  EXPECT_EQ(Memory::getTagStatistics("GlobalRoot").allocations, handlesBefore);
}

TEST_F(GlobalRootTest, TheRecordIsOneProcessWideObjectUnderItsKey) {
  BaseGlobalRoot::Data* const data = BaseGlobalRoot::getGlobalData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(BaseGlobalRoot::getGlobalData(), data);
  EXPECT_EQ(Globals::getInstance()->get("GlobalRoot"), data);
}

TEST_F(GlobalRootTest, SecondInitializeSharesTheRootAndOnlyTheOwnerShutsItDown) {
  const U64 handlesBefore = Memory::getTagStatistics("GlobalRoot").allocations;
  Vorn::SharedPtr<BaseGlobalRoot> owner = BaseGlobalRoot::initializeAs<ProbeHandle>();
  ASSERT_TRUE(owner);
  ProbeRoot* const root = ProbeRoot::last;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->initializedWithPort, 0);
  EXPECT_EQ(root->foundDuringInitialize, root) << "published before its initialisation";
  EXPECT_EQ(owner->getAsRoot(), root);
  EXPECT_TRUE(static_cast<ProbeHandle*>(owner.get())->isInitialized());
  EXPECT_EQ(GlobalRoot::get(), root);

  Vorn::SharedPtr<BaseGlobalRoot> dummy = BaseGlobalRoot::initializeAs<ProbeHandle>();
  ASSERT_TRUE(dummy);
  EXPECT_NE(dummy.get(), owner.get());
  EXPECT_EQ(dummy->getAsRoot(), root);
  EXPECT_EQ(ProbeRoot::constructed, 1);
  // Two calls add two allocations while only one ProbeRoot is constructed: the second call made a
  // handle of its own that refers to the first one's root.
  EXPECT_EQ(Memory::getTagStatistics("GlobalRoot").allocations, handlesBefore + 2);

  dummy = nullptr;
  EXPECT_EQ(ProbeRoot::shutdowns, 0);
  EXPECT_EQ(GlobalRoot::get(), root);

  // This copies the reference, not the handle, so the shutdown waits for the last reference to the
  // owner. Dropping the second handle above ended nothing, because that handle does not own the
  // root.
  Vorn::SharedPtr<BaseGlobalRoot> copy = owner;
  owner = nullptr;
  EXPECT_EQ(ProbeRoot::shutdowns, 0) << "a reference to the owner is left";
  copy = nullptr;
  EXPECT_EQ(ProbeRoot::shutdowns, 1);
  EXPECT_EQ(ProbeRoot::destroyed, 1);
  EXPECT_TRUE(ProbeRoot::publishedAtShutdown) << "shut down while still published";

  VornTest::LogCapture log;
  EXPECT_EQ(GlobalRoot::get(), nullptr);
  EXPECT_TRUE(log.contains("FATAL ERROR : global root not initialized"));
}

TEST_F(GlobalRootTest, AnExplicitShutdownHappensOnce) {
  Vorn::SharedPtr<BaseGlobalRoot> owner = BaseGlobalRoot::initializeAs<ProbeHandle>();
  ASSERT_TRUE(owner);
  auto* handle = static_cast<ProbeHandle*>(owner.get());
  handle->shutdown();
  EXPECT_FALSE(handle->isInitialized());
  EXPECT_EQ(published(), nullptr);
  // Releasing the handle after its explicit shutdown must not shut the root down again, so the
  // count is read only after both steps.
  owner = nullptr;
  EXPECT_EQ(ProbeRoot::shutdowns, 1);
}

TEST_F(GlobalRootTest, AFailedInitializationLeavesTheRecordEmpty) {
  ProbeRoot::initializeResult = STATUS_FAILURE;
  // The handle is constructed directly because initializeAs ends the process when start-up fails,
  // which would leave nothing to inspect.
  Vorn::SharedPtr<ProbeHandle> handle(new ProbeHandle(0));
  EXPECT_FALSE(handle->isInitialized());
  EXPECT_EQ(published(), nullptr);
  // The failing root was visible during its own initialisation, so the empty record above means it
  // was withdrawn again. This is read before the handle is released, as the root is destroyed by
  // then.
  EXPECT_EQ(ProbeRoot::last->foundDuringInitialize, ProbeRoot::last);
  handle = nullptr;
  EXPECT_EQ(ProbeRoot::shutdowns, 0) << "a root that never came up is not shut down";
  EXPECT_EQ(ProbeRoot::destroyed, 1);

  // The next process-wide start-up may try again.
  ProbeRoot::initializeResult = STATUS_SUCCESS;
  Vorn::SharedPtr<BaseGlobalRoot> owner = BaseGlobalRoot::initializeAs<ProbeHandle>();
  ASSERT_TRUE(owner);
  EXPECT_EQ(GlobalRoot::get(), ProbeRoot::last);
}

// Runs as an exit handler in the child process and writes to stderr, the stream the death test
// matches its pattern against.
void reportRecordAtExit() {
  std::fprintf(stderr, "record at exit: %s\n",
               BaseGlobalRoot::getGlobalData()->mHandle.load() == nullptr ? "empty" : "set");
}

TEST_F(GlobalRootTest, AFailedStartUpEndsTheProcessWithMinusOne) {
  EXPECT_EXIT(VornTest::runReportingToStderr([] {
                // Registered before the start-up because initializeAs does not return on failure.
                // The handler runs on a normal exit but not on an abort, so its line in the output
                // also shows how the process ended. An exit status keeps only the low eight bits,
                // so -1 is seen as 255.
                std::atexit(reportRecordAtExit);
                Log::setDeveloperLogEnabled(true);
                ProbeRoot::initializeResult = STATUS_FAILURE;
                BaseGlobalRoot::initializeAs<ProbeHandle>();
                std::fprintf(stderr, "returned\n");
              }),
              ::testing::ExitedWithCode(255),
              "FATAL ERROR : Unable to initialize global root(.|\n)*record at exit: empty");
}

TEST_F(GlobalRootTest, ASecondOwnerWhileARootIsPublishedStopsTheProcess) {
  EXPECT_DEATH(VornTest::runReportingToStderr([] {
                 Log::setDeveloperLogEnabled(true);
                 // Published in the child process only, so the parent's record stays empty for
                 // TearDown. The local keeps the root published while the next line runs.
                 Vorn::SharedPtr<BaseGlobalRoot> owner = BaseGlobalRoot::initializeAs<ProbeHandle>();
                 // Constructing a handle directly claims ownership, unlike a second initializeAs,
                 // which would share the published root.
                 ProbeHandle second(0);
               }),
               "FATAL ERROR : Another global root is already initialized(.|\n)*" +
                   VornTest::assertionPattern("!data->mHandle"));
}

}  // namespace
