/*
 * Checks the process-wide error state: which error is kept, how it is printed, and how a code
 * becomes text. An error goes in through ERROR_STATUS, stays in global variables, and comes out
 * through VornReportError or FindErrorString. Because those globals outlive a test, each test
 * starts from VornErrorState_Reset, in the fixture or in its own body. The last test checks the
 * byte layout of the version record.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "tests/support/test_support.h"

namespace {

// Resets on both sides of a test: before, so that an earlier error cannot win over the first one
// raised here, and after, so that a set message or step pointer does not reach the next test.
class ErrorStateTest : public ::testing::Test {
 protected:
  void SetUp() override { VornErrorState_Reset(); }
  void TearDown() override { VornErrorState_Reset(); }
  VornTest::LogCapture log;
};

TEST_F(ErrorStateTest, FirstErrorWinsAndPrintsOnce) {
  // The fraction is there on purpose: the log line must show the whole step, [1234].
  double step = 1234.4;
  VornActualStep = &step;
  ERROR_STATUS(23, "first");
  ERROR_STATUS(31, "second");
  EXPECT_EQ(VornErrorStatus, 23);
  EXPECT_STREQ(VornSourceError, "first");
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "ERROR:    [1234] ERROR_STATUS\n");
  // Emptied so that the count below covers VornReportError alone. Two calls must leave one entry.
  log.clear();
  VornReportError();
  VornReportError();
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "first: Error code 23 (Memory allocation error )");
}

TEST_F(ErrorStateTest, StepCountIsZeroBeforeTheRealTimeMemoryExists) {
  ERROR_STATUS(5, "early");
  ASSERT_EQ(log.texts().size(), 1u);
  EXPECT_EQ(log.texts()[0], "ERROR:    [0] ERROR_STATUS\n");
}

TEST_F(ErrorStateTest, ErrorMsgReplacesTheTableText) {
  char buffer[VORN_ERROR_MSG_SIZE];
  // The table texts end in a space, which is part of the expected value.
  FindErrorString(20, buffer);
  EXPECT_STREQ(buffer, "Overruns detected ");
  VornSetErrorMsg("Overrun at step 12");
  FindErrorString(20, buffer);
  EXPECT_STREQ(buffer, "Overrun at step 12");
  // The replacement message is still set at this point, so this shows that an invalid code gets
  // the invalid-code text even then.
  FindErrorString(0, buffer);
  EXPECT_STREQ(buffer, "Invalid error code was provided to ERROR_STATUS");
}

TEST_F(ErrorStateTest, LongErrorMsgIsCutAndTerminated) {
  std::string text(2000, 'y');
  VornSetErrorMsg(text.c_str());
  // 2000 characters are cut to 1023, which with the terminator makes 1024 bytes.
  EXPECT_EQ(std::strlen(VornErrorMsg), 1023u);
}

TEST(ErrorTable, EveryCodeHasItsText) {
  // This test has no fixture, so it resets by itself. A message left by VornSetErrorMsg would
  // replace the table texts.
  VornErrorState_Reset();
  const char* invalid = "Invalid error code was provided to ERROR_STATUS";
  // Valid codes run from 1 to 49 with a gap at 37. The first row tests that gap and values on both
  // sides of the range.
  const struct {
    int code;
    const char* text;
  } table[] = {
      {-4, invalid}, {0, invalid}, {37, invalid}, {50, invalid}, {51, invalid},
      {1, "Shared-memory error "},
      {2, "Invalid parameters or configuration "},
      {3, "Cannot initialize I/O card "},
      {4, "Port width does not match definition "},
      {5, "Problem with real-time simulation mode settings "},
      {6, "Cannot associate logical node with a physical node "},
      {7, "Cannot establish contact with Master node "},
      {8, "Cannot establish contact with Slave nodes "},
      {9, "Cannot create name for attachment "},
      {10, "FireWire initialization error "},
      {11, "VME card communication error "},
      {12, "Error receiving a packet "},
      {13, "Error sending a packet "},
      {14, "Invalid physical node "},
      {15, "Output vector has changed "},
      {16, "Acquisition group number error "},
      {17, "Error receiving a packet "},
      {18, "Cannot register ExecuteIO event "},
      {19, "Cannot register WaitForTimer event "},
      {20, "Overruns detected "},
      {21, "Invalid filename "},
      {22, "Error sending a message "},
      {23, "Memory allocation error "},
      {24, "Cannot register function"},
      {25, "Invalid name "},
      {26, "BEGIN_THREAD error "},
      {27, "Cannot establish contact with controller "},
      {28, "Error sending data over IP "},
      {29, "Error receiving data over IP "},
      {30, "Invalid group or acq mem size "},
      {31, "Real-time communications timeout "},
      {32, "OHCI initialization error "},
      {33, "Timeout expired "},
      {34, "Cannot find/invalid structure of *.io and *.states files  "},
      {35, "This mode is not supported "},
      {36, "Resource unavailable; please try again "},
      {38, "Invalid time while running maneuver in Kaldor "},
      {39, "Error initializing Non-Realtime Mode "},
      {40, "The NRT Server is no longer active. "},
      {41, "Error waiting for semaphore. "},
      {42, "Error in model configuration. "},
      {43, "Error during execution of an IO block. "},
      {44, "Tessel commrt initialization error. "},
      {45, "Infiniband commrt initialization error. "},
      {46, "Block set error status. "},
      {47, "MPI commrt initialization error. "},
      {48, "Dolphin commrt initialization error. "},
      {49, "SNAPSHOT initialization error. "},
  };
  char buffer[VORN_ERROR_MSG_SIZE];
  for (const auto& row : table) {
    // The result is 1 for invalid codes too, so a caller cannot detect them by the return value.
    EXPECT_EQ(FindErrorString(row.code, buffer), 1);
    EXPECT_STREQ(buffer, row.text) << "code " << row.code;
  }
}

TEST(VersionInfo, RecordLayout) {
  char buffer[sizeof(DravikVersionInfo)];
  // A non-zero fill makes any byte that the call leaves unwritten visible in the loop below.
  std::memset(buffer, 0x55, sizeof buffer);
  EXPECT_EQ(GetDravikVersionInfo(buffer), buffer);
  EXPECT_STREQ(buffer, "Dravik information tag");
  EXPECT_STREQ(buffer + 32, "v1.0");
  EXPECT_STREQ(buffer + 64, "v11.0.2.410");
  EXPECT_STREQ(buffer + 128, "undefined");
  // "undefined" has nine characters, so from byte 128 + 9 = 137 to the end of the record all must
  // be zero, terminator included.
  for (size_t i = 128 + 9; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

}  // namespace
