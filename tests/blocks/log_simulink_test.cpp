// Log forwarding to a block: what registerHandle accepts, what each log level prints through the
// block's Simulink object, and what the framework's log hands a registered name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/simulink/BlockRoot.h"
#include "blocks/simulink/LogSimulink.h"
#include "blocks/simulink/SimulinkBlock.h"
#include "blocks/vn_connect/VnConnect.h"
#include "platform/base/Log.h"
#include "platform/base/LogFile.h"
#include "tests/blocks/recording_simulink.h"
#include "tests/support/test_support.h"

namespace BlocksTest {
namespace {

// Sum of the level bits that the rows below use: 1 debug, 2 information, 4 warning and 8 error.
// Level 16 lies outside it.
constexpr int kEveryLevel = 15;

// Builds the entry expected in the recorder's call list. The text goes in unescaped, so a CR or LF
// left in a message is compared as the raw character.
std::string printed(const std::string& text) { return "printMessage(\"" + text + "\")"; }

// Forwarders registered by a test are switched off at its end: the log keeps every name for
// the process, and its blocks go with the test.
class LogForwarding : public ::testing::Test {
 protected:
  // Notes the name before the test tries to register it, so TearDown covers refused names as well
  // as accepted ones.
  String name(const char* base) {
    const String unique(VornTest::uniqueName(base).c_str());
    mNames.push_back(unique);
    return unique;
  }
  // GoogleTest runs this even when a failed ASSERT has left the test body early, so a name is
  // switched off on that path too.
  void TearDown() override {
    for (const String& each : mNames) Log::disable(each, "*", kEveryLevel);
  }
  // The list is shared by the whole process and earlier tests leave entries in it, so tests
  // compare against a count taken beforehand, not against a fixed number.
  Integer delegateCount() { return LogSimulinkDelegates.get()->getCount(); }

  std::vector<String> mNames;
};

TEST_F(LogForwarding, AnEmptyNameOrANullBlockIsRefusedAndAddsNothing) {
  RecordingSimulink block;
  const Integer before = delegateCount();
  EXPECT_EQ(LogSimulink::registerHandle("", &block), STATUS_FAILURE);
  const String refused = name("nullBlock");
  EXPECT_EQ(LogSimulink::registerHandle(refused, nullptr), STATUS_FAILURE);
  // One check covers both refusals: neither the empty name nor the null block may leave an entry
  // behind.
  EXPECT_EQ(delegateCount(), before);
  // The list and the log are separate records, so a refused name must be missing from the log as
  // well.
  EXPECT_FALSE(Log::isRegistered(refused));

  const String valid = name("valid");
  EXPECT_EQ(LogSimulink::registerHandle(valid, &block), STATUS_SUCCESS);
  ASSERT_EQ(delegateCount(), before + 1);
  EXPECT_TRUE(Log::isRegistered(valid));
  // A new entry goes to the back of the list. It holds the caller's own block pointer, which is
  // why the address is compared.
  const LogSimulink::LogSimulinkDelegate* added = LogSimulinkDelegates.get()->getBackItem();
  EXPECT_EQ(added->name, valid);
  EXPECT_EQ(added->sim, &block);
}

// Calls the forwarder directly, without registering it, so the log's own filtering and formatting
// play no part in the results.
TEST_F(LogForwarding, DateAndWritePrintByLevel) {
  struct Row {
    const char* what;
    bool date;  // date, else write
    int level;
    const char* text;
    std::vector<std::string> calls;
  };
  // The level is tested as bits: 12 is 8 + 4, and error wins, so only one prefix is printed. In
  // written text only a CR directly before an LF is dropped: "a\r\r\nb" keeps its first CR and
  // becomes "a\r\nb", and the CR that ends "x\r\n\r\ny\r" stays.
  const Row rows[] = {
      {"date error", true, 8, "", {printed("Error: ")}},
      {"date error and warning", true, 12, "", {printed("Error: ")}},
      {"date warning", true, 4, "", {printed("Warning: ")}},
      {"date information", true, 2, "", {}},
      {"date debug", true, 1, "", {}},
      {"date level 16", true, 16, "", {}},
      {"write warning, CR LF made LF", false, 4, "a\r\nb", {printed("a\nb")}},
      {"write information, no prefix", false, 2, "plain", {printed("plain")}},
      {"write error", false, 8, "x\r\n\r\ny\r", {printed("x\n\ny\r")}},
      {"write debug", false, 1, "d", {printed("d")}},
      {"write CR CR LF", false, 2, "a\r\r\nb", {printed("a\r\nb")}},
      {"write level 16", false, 16, "silent", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh recorder for each row, so calls from one row can't satisfy or spoil the next.
    RecordingSimulink block;
    LogSimulink::LogSimulinkDelegate forwarder("rows", &block);
    const Status status = row.date ? forwarder.date(row.level, 0) : forwarder.write(row.level, 0, row.text);
    EXPECT_EQ(status, STATUS_SUCCESS);
    // Flushed before the calls are compared, so a flush that printed something would fail the row.
    EXPECT_EQ(forwarder.flush(), STATUS_SUCCESS);
    EXPECT_EQ(block.calls(), row.calls);
  }
}

// Compares the complete call list in order, so an extra recorded call after the error would fail
// the test as surely as a missing line.
TEST_F(LogForwarding, LoggedLinesReachTheBlockAndAnErrorNeverSetsItsErrorStatus) {
  RecordingSimulink block;
  ASSERT_EQ(LogSimulink::registerHandle(name("lines"), &block), STATUS_SUCCESS);
  // The log fills in %0 before forwarding, so the block receives "pump 3 failed", preceded by the
  // prefix as a call of its own.
  Log::error("pump %0 failed", 3);
  Log::warning("low\r\nlevel");
  // Neither the source "tank" nor a prefix for information shows in what the block prints.
  Log::info(Log::Source("tank"), "filled");
  EXPECT_EQ(block.calls(), (std::vector<std::string>{printed("Error: "), printed("pump 3 failed"),
                                                     printed("Warning: "), printed("low\nlevel"),
                                                     printed("filled")}));
}

TEST_F(LogForwarding, ANameRegisteredTwicePrintsEachLineOnceThroughTheNewestBlock) {
  RecordingSimulink first;
  RecordingSimulink second;
  const String twice = name("twice");
  const Integer before = delegateCount();
  ASSERT_EQ(LogSimulink::registerHandle(twice, &first), STATUS_SUCCESS);
  ASSERT_EQ(LogSimulink::registerHandle(twice, &second), STATUS_SUCCESS);
  EXPECT_EQ(delegateCount(), before + 2);  // the list keeps both
  Log::info("once");
  // The second registration takes over the name in the log: the first forwarder is still in the
  // list but no longer receives lines.
  EXPECT_TRUE(first.calls().empty());
  EXPECT_EQ(second.calls(), (std::vector<std::string>{printed("once")}));
}

TEST_F(LogForwarding, ANameThatALogFileHoldsIsRefused) {
  VornTest::TempDir folder;
  const String file(folder.file("forward.log").c_str());
  // The name has to be the file's exact path, so it bypasses name() and is noted by hand for
  // TearDown.
  mNames.push_back(file);
  ASSERT_EQ(LogFile::registerFile(file, File::Mode::OVERWRITE), STATUS_SUCCESS);
  RecordingSimulink block;
  const Integer before = delegateCount();
  EXPECT_EQ(LogSimulink::registerHandle(file, &block), STATUS_FAILURE);
  // The refusal comes from the log already holding the name, and the forwarder must not stay in
  // the list after it.
  EXPECT_EQ(delegateCount(), before);
  Log::info("not for the file");
  EXPECT_TRUE(block.calls().empty());
}

TEST(SimulinkBlockRecord, TheDisplayNameJoinsTheToolsPrefixAndTheQuotedName) {
  const char* const names[] = {"X", "VnConnect", "with space", ""};
  for (const char* each : names) {
    SCOPED_TRACE(each);
    // Uses an empty delegate as the factory, which is what makes createBlock return null below.
    const SimulinkBlock record(each, SimulinkBlock::CreateBlockDlg());
    EXPECT_STREQ(record.getName(), each);
    EXPECT_EQ(std::string(record.getFullName()), std::string("MEX level2 S-function \"") + each + "\"");
    EXPECT_EQ(record.createBlock(), nullptr);  // no factory
  }
}

TEST(SimulinkBlockRecord, TheLibrarysRecordMakesVnConnectBlocksAndTheCurrentRecordSwaps) {
  EXPECT_STREQ(simulinkBlock.getName(), "VnConnect");
  EXPECT_STREQ(simulinkBlock.getFullName(), "MEX level2 S-function \"VnConnect\"");
  Simulink::Function* const made = simulinkBlock.createBlock();
  ASSERT_NE(made, nullptr);
  // The factory returns the base type, so the cast checks which concrete block was made.
  EXPECT_NE(dynamic_cast<VnConnect_sfun*>(made), nullptr);
  delete made;
  // The block made the process's root, which outlives it: it goes with this test.
  (void)BlockRoot::release();

  // The current record is process-wide and other is a local, so the earlier pointer is saved here
  // and put back before other goes out of scope.
  const SimulinkBlock* const before = SimulinkBlock::getCurrent();
  const SimulinkBlock other("Other", SimulinkBlock::CreateBlockDlg());
  SimulinkBlock::setCurrent(&other);
  EXPECT_EQ(SimulinkBlock::getCurrent(), &other);
  SimulinkBlock::setCurrent(&simulinkBlock);
  EXPECT_EQ(SimulinkBlock::getCurrent(), &simulinkBlock);
  SimulinkBlock::setCurrent(before);
}

}  // namespace
}  // namespace BlocksTest
