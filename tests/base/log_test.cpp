// Log: levels onto the platform log, the failure check and the developer log switch.
#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "tests/support/test_support.h"

namespace {

using VornPlatform::LogKind;

class LogTest : public ::testing::Test {
 protected:
  void TearDown() override { Log::setDeveloperLogEnabled(false); }
};

Status failingOperation(int value) {
  VORN_CHECK(value > 0, "Common/Framework/Test");
  return STATUS_SUCCESS;
}

Status forwardingOperation(Status inner) {
  VORN_CHECK_STATUS(inner, "Common/Framework/Test");
  return STATUS_SUCCESS;
}

TEST_F(LogTest, LevelsGoToTheMatchingPlatformKind) {
  VornTest::LogCapture log;
  Log::info("%0 started with %1 items", String("queue"), 3);
  Log::error("cannot open %0", "file.txt");
  const Stringizer* none[] = {nullptr};
  Log::logFormat(Log::WARNING, "low memory", 0, none);
  Log::logFormat(Log::INFORMATION, "plain %0", 0, none);
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].kind, LogKind::Info);
  EXPECT_EQ(entries[0].text, "queue started with 3 items");
  EXPECT_EQ(entries[1].kind, LogKind::Error);
  EXPECT_EQ(entries[1].text, "cannot open file.txt");
  EXPECT_EQ(entries[2].kind, LogKind::Warning);
  EXPECT_EQ(entries[3].text, "plain %0");
}

TEST_F(LogTest, DeveloperLinesOnlyWhenEnabled) {
  VornTest::LogCapture log;
  Log::setDeveloperLogEnabled(false);
  Log::dev("TypedMethodCaller - call: Execute method");
  Log::debug("debug line");
  Log::info("%0=%1", "skipped", 1);
  const Stringizer* none[] = {nullptr};
  Log::logFormat(Log::PLAIN, "level one", 0, none);
  Log::dev("%0 is left out", 5);
  EXPECT_EQ(log.entries().size(), 1u);  // only the information line
  Log::setDeveloperLogEnabled(true);
  Log::dev("TypedMethodCaller - call: Execute method");
  Log::logFormat(Log::PLAIN, "level one", 0, none);
  Log::dev("push connection %0 of %1", 5, "root/a");
  EXPECT_EQ(log.entries().size(), 4u);
  EXPECT_TRUE(log.contains("TypedMethodCaller - call: Execute method"));
  EXPECT_TRUE(log.contains("level one"));
  EXPECT_TRUE(log.contains("push connection 5 of root/a"));
}

TEST_F(LogTest, FailedCheckReportsExpressionFunctionSourceAndLine) {
  VornTest::LogCapture log;
  EXPECT_EQ(failingOperation(1), STATUS_SUCCESS);
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(failingOperation(0), STATUS_FAILURE);
  EXPECT_EQ(forwardingOperation(Status(5)), 5);
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, LogKind::Error);
  EXPECT_NE(entries[0].text.find("value > 0"), std::string::npos) << entries[0].text;
  EXPECT_NE(entries[0].text.find("failingOperation(int)"), std::string::npos) << entries[0].text;
  EXPECT_NE(entries[0].text.find("file Common/Framework/Test, line "), std::string::npos) << entries[0].text;
  EXPECT_NE(entries[1].text.find("status 5"), std::string::npos) << entries[1].text;
  EXPECT_EQ(Log::report(STATUS_FAILURE, "x", "f()", "p", 1), STATUS_FAILURE);
}

}  // namespace
