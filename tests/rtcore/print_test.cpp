/*
 * Checks the print layer from the level setting to the log. VornRegisterPrints turns an
 * environment variable into a global level, the VORN_ macros compare their own level with it, and
 * VornPrintDebug or VornPrint formats the text and passes it on by kind. Most tests read the
 * result from a LogCapture, and one uses an empty sink to count allocations.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "rtcore/print.h"
#include "tests/support/test_support.h"

namespace {

using VornPlatform::LogKind;

class PrintTest : public ::testing::Test {
 protected:
  // The level, the variable and the interrupt flag are global to the process, so each goes back to
  // its default for the next test.
  void TearDown() override {
    unsetenv("PRINT_LOG_LEVEL");
    global_print_level = VORN_LEVEL_ALWAYS;
    VornIntDisabled = 0;
  }
  VornTest::LogCapture log;
};

struct LevelCase {
  const char* value;  // null: unset
  int expected;
};

TEST_F(PrintTest, LevelNamesMapExactly) {
  // Names must match exactly. Lower case, a number or a trailing space is not recognised, and the
  // level stays at the 4 set before each case.
  const LevelCase cases[] = {
      {nullptr, 4}, {"ALWAYS", 4}, {"DEBUG_INIT", 3}, {"DEBUG_RUN", 2}, {"DEBUG_ALL", 1},
      {"debug_run", 4}, {"2", 4}, {"DEBUG_RUN ", 4}, {"", 4},
  };
  for (const auto& c : cases) {
    global_print_level = VORN_LEVEL_ALWAYS;
    if (c.value == nullptr) {
      unsetenv("PRINT_LOG_LEVEL");
    } else {
      setenv("PRINT_LOG_LEVEL", c.value, 1);
    }
    VornRegisterPrints();
    EXPECT_EQ(global_print_level, c.expected) << (c.value ? c.value : "(unset)");
  }
}

TEST_F(PrintTest, UnknownValueLeavesTheLevelAsItWas) {
  // Starts away from the default, which tells "left unchanged" apart from "set back to ALWAYS".
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  setenv("PRINT_LOG_LEVEL", "LOUD", 1);
  VornRegisterPrints();
  EXPECT_EQ(global_print_level, VORN_LEVEL_DEBUG_RUN);
}

TEST_F(PrintTest, KindsSelectTheLogFunction) {
  VornPrintDebug(VORN_KIND_ERROR, "", "e %d", 1);
  VornPrintDebug(VORN_KIND_WARNING, "", "w %d", 2);
  VornPrintDebug(VORN_KIND_INFO, "", "i %d", 3);
  // A kind that is not known is logged as information.
  VornPrintDebug("OTHER", "", "o");
  // VornPrint has a log kind of its own, and the newline in its text comes from the caller.
  VornPrint("raw %s\n", "text");
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].kind, LogKind::Error);
  EXPECT_EQ(entries[0].text, "e 1");
  EXPECT_EQ(entries[1].kind, LogKind::Warning);
  EXPECT_EQ(entries[1].text, "w 2");
  EXPECT_EQ(entries[2].kind, LogKind::Info);
  EXPECT_EQ(entries[3].kind, LogKind::Info);
  EXPECT_EQ(entries[4].kind, LogKind::InfoNoEnter);
  EXPECT_EQ(entries[4].text, "raw text\n");
}

TEST_F(PrintTest, FilePrefixOnlyBelowLevelFour) {
  VORN_WARNING(VORN_LEVEL_ALWAYS, "bare %s", "text");
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VORN_WARNING(VORN_LEVEL_ALWAYS, "prefixed");
  auto texts = log.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "bare text");
  // The file name has 14 characters and is padded with 6 spaces to 20. Colon and space bring the
  // prefix to 22.
  std::string expectedPrefix = std::string("print_test.cpp") + std::string(6, ' ') + ": ";
  EXPECT_EQ(texts[1], expectedPrefix + "prefixed");
}

TEST_F(PrintTest, LongFileNamesAreCutToTwenty) {
  VornPrintDebug(VORN_KIND_INFO, "abcdefghijklmnopqrstuvwxy", "x");
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "abcdefghijklmnopqrst: x");
}

TEST_F(PrintTest, MessagesAboveTheLevelAreNotProduced) {
  // A message appears when its level is at least the global one. Here 2 is below the default 4,
  // later 2 meets 2, and 1 is again too low.
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "hidden");
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "shown");
  VORN_INFO(VORN_LEVEL_DEBUG_ALL, "hidden too");
  EXPECT_EQ(log.count("hidden"), 0u);
  EXPECT_EQ(log.count("shown"), 1u);
}

TEST_F(PrintTest, LongMessagesAreCutAt511Characters) {
  std::string text(600, 'x');
  VornPrintDebug(VORN_KIND_ERROR, "", "%s", text.c_str());
  // The limit covers the whole line: 22 characters of prefix leave room for 489 of the message.
  VornPrintDebug(VORN_KIND_ERROR, "module.cpp", "%s", text.c_str());
  VornPrint("%s", text.c_str());
  auto texts = log.texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].size(), 511u);
  EXPECT_EQ(texts[1].size(), 511u);
  EXPECT_EQ(texts[1].substr(0, 22), "module.cpp          : ");
  EXPECT_EQ(texts[2].size(), 511u);
}

TEST_F(PrintTest, DisabledInterruptsDropInformationButNotErrors) {
  // The flag silences VornPrint and information, while warnings pass as errors do.
  VornIntDisabled = 1;
  VornPrint("dropped\n");
  VornPrintDebug(VORN_KIND_INFO, "", "dropped");
  VornPrintDebug(VORN_KIND_WARNING, "", "warning kept");
  VornPrintDebug(VORN_KIND_ERROR, "", "error kept");
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].kind, LogKind::Warning);
  EXPECT_EQ(entries[1].kind, LogKind::Error);
}

// Does nothing with the text, so the allocation count reflects the printing code and not the
// storing of messages.
void discardSink(void*, VornPlatform::LogKind, const char*) {}

TEST(PrintAllocation, FormattingAllocatesNothing) {
  // Comes before any global is changed, so a skipped run has nothing to restore. The full run puts
  // level and sink back itself, as there is no fixture.
  if (!VornTest::countsMalloc()) GTEST_SKIP() << "malloc is not counted under sanitizers";
  VornPlatform::setLogSink(discardSink, nullptr);
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  // Printed before counting starts, so that one-time allocations on first use are not counted.
  VORN_WARNING(VORN_LEVEL_ALWAYS, "warm-up %d", 0);
  // Proves that the counter works, since equal counts would otherwise mean nothing. The operators
  // are called directly because a compiler may remove an unused new expression.
  uint64_t probe = VornTest::allocationCount();
  ::operator delete(::operator new(16));
  ASSERT_GT(VornTest::allocationCount(), probe) << "the allocation counter must see allocations";
  uint64_t before = VornTest::allocationCount();
  for (int i = 0; i < 100; ++i) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "overrun at step %d: %f us late (%s)", i, 12.75, "Timer");
    VornPrint("[%.f] step\n", 1.0 * i);
  }
  // Read before the clean-up and the check, whose own allocations would spoil the count.
  uint64_t after = VornTest::allocationCount();
  global_print_level = VORN_LEVEL_ALWAYS;
  VornPlatform::setLogSink(nullptr, nullptr);
  EXPECT_EQ(after, before);
}

TEST_F(PrintTest, NullFormatPrintsNothing) {
  // A null format must be caught before formatting, where it would be undefined behaviour.
  VornPrintDebug(VORN_KIND_ERROR, "", nullptr);
  VornPrint(nullptr);
  EXPECT_TRUE(log.entries().empty());
}

}  // namespace
