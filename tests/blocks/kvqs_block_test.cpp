// The VnKVQS block over the test plug-in "KVQS/Solver": the worker threads' environment, the
// derived file names and what the service and the solver are handed, the failures and their
// reports, a mask failure, the step line and the block's log file, and the end of the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/kvqs/VnKVQS.h"
#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Log.h"
#include "tests/blocks/kvqs_fixture.h"
#include "tests/support/fresh_process.h"

namespace DevicesTest {
namespace {

using BlocksTest::TestModel;
using Strings = std::vector<std::string>;

// Tells an unset variable from an empty one. The text is copied at once, because the pointer from
// getenv may not survive a later change of the environment.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Prints a pointer as text, so that it can be matched against the argument in a recorded call.
std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A file that cannot be opened reads as an empty text, so the checks that look for a line in it
// then fail.
std::string contentOf(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Also counted on its own, without the rest of the line, to show that no second line of this kind
// was logged.
const char kParallel[] = "[KVQS]Parallel Talvex - ";

class Kvqs : public KvqsFixture {};

// ---- the worker threads ----

TEST_F(Kvqs, TheWorkerThreadsEnvironmentFollowsThePartitionsAndTheCoreList) {
  // The thread count expected whenever no usable core list is given. The default list starts at
  // processor 2 and ends at the count plus 2.
  const int n = KVQS::defaultThreadCount();
  const std::string defaultList = "explicit,proclist=[2-" + std::to_string(n + 2) + "],verbose";
  // A range adds its last number minus its first and a single number adds one: "4-7" gives 3,
  // "4,6" gives 2 and "4-7,9" gives 3 + 1 = 4. The reversed range in "7-4,1" leaves 1. Only
  // digits, commas and dashes are accepted, so the rows with a semicolon or with spaces are
  // ignored, with a log line, and use the defaults.
  const struct {
    const char* talvex;  // null: unset
    double partitions;
    const char* threads;   // "OMP_NUM_THREADS" afterwards
    const char* affinity;  // "KMP_AFFINITY" afterwards (null: untouched)
    const char* parallel;  // the "Parallel" line's end (null: none)
    bool ignored;
  } rows[] = {
      {"4-7", 4, "3", "explicit,proclist=[4-7],verbose", "3 threads - number of partitions : 4", false},
      {"4,6", 4, "2", "explicit,proclist=[4,6],verbose", "2 threads - number of partitions : 4", false},
      {"4-7,9", 4, "4", "explicit,proclist=[4-7,9],verbose", "4 threads - number of partitions : 4", false},
      {"7-4,1", 2, "1", "explicit,proclist=[7-4,1],verbose", "1 threads - number of partitions : 2", false},
      {"4-7", 1, "1", nullptr, nullptr, false},
      {"4-7", 0, "1", nullptr, "3 threads - number of partitions : 0", false},
      {"4-7", 1.9, "1", nullptr, nullptr, false},
      {"4-7", -2, "1", nullptr, "3 threads - number of partitions : -2", false},
      {nullptr, 4, nullptr, nullptr, nullptr, false},
      {"", 3, nullptr, nullptr, nullptr, false},
      {"4-7;rm", 4, nullptr, nullptr, nullptr, true},
      {"2 - 5", 4, nullptr, nullptr, nullptr, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.talvex != nullptr ? row.talvex : "(unset)") + " P=" + std::to_string(row.partitions));
    BlocksTest::ScopedEnv talvex("TALVEX_THREADS", row.talvex);
    // A known starting text makes it visible whether the block wrote the variable or left it
    // alone.
    BlocksTest::ScopedEnv threads("OMP_NUM_THREADS", "untouched");
    BlocksTest::ScopedEnv affinity("KMP_AFFINITY", "untouched");
    write("net.vorn", networkText({{"va"}}, {{"sum"}}));
    VornTest::LogCapture log;
    KvqsParameters parameters;
    parameters.partitions = row.partitions;
    TestModel model;
    model.add(kvqsBlock(parameters, {{1, SS_DOUBLE}}, {{1, SS_DOUBLE}}));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    // With fewer than two partitions the thread count is set to 1 and the affinity keeps its old
    // value, whatever the core list says.
    const bool parallel = row.partitions >= 2;
    const std::string count = row.threads != nullptr ? row.threads : std::to_string(n);
    EXPECT_EQ(env("OMP_NUM_THREADS"), parallel ? count : std::string("1"));
    // A null affinity stands for the default list here; below two partitions it is not looked at.
    const std::string list = row.affinity != nullptr ? row.affinity : defaultList;
    EXPECT_EQ(env("KMP_AFFINITY"), parallel ? list : std::string("untouched"));
    // The line is left out only for exactly one partition after truncation, so 1.9 logs nothing. 0
    // and -2 do log it, with the 3 threads counted from the list although OMP_NUM_THREADS is 1.
    const bool lineExpected = static_cast<int>(row.partitions) != 1;
    const std::string line =
        std::string(kParallel) +
        (row.parallel != nullptr ? row.parallel
                                 : count + " threads - number of partitions : " +
                                       std::to_string(static_cast<int>(row.partitions)));
    EXPECT_EQ(log.count(line), lineExpected ? 1u : 0u);
    EXPECT_EQ(log.count(kParallel), lineExpected ? 1u : 0u);
    EXPECT_EQ(log.count("[KVQS]TALVEX_THREADS ignored"), row.ignored ? 1u : 0u);
    const Strings calls = newCalls();
    ASSERT_GE(calls.size(), 2u);
    // Call 0 is the loading of the external components, which precedes every call on the solver.
    // The partitions arrive truncated and otherwise unchanged, so -2 is handed on as -2.
    EXPECT_EQ(calls[1], "setNbPartitions(" + std::to_string(static_cast<int>(row.partitions)) + ")");
    // The calls made at the model's end are fetched and dropped after this, so that the next row's
    // list begins with its own first call.
    model.terminate();
    (void)newCalls();
  }
}

TEST(KvqsThreads, TheDefaultCountLeavesTwoProcessorsAndIsAtLeastOne) {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // Four processors give 2 threads; three or fewer give 1, as does a system that reports a failure
  // with -1.
  EXPECT_EQ(KVQS::defaultThreadCount(), online > 3 ? online - 2 : 1);
  // Without a core list the count passed in is used as it is, and the range ends at 5 + 2 = 7.
  const KVQS::Threads threads = KVQS::threadsFor(String(), 5);
  EXPECT_STREQ(threads.coreList.get(), "explicit,proclist=[2-7],verbose");
  EXPECT_EQ(threads.count, 5);
}

// ---- the files ----

TEST(KvqsFiles, TheNetworkAndPinoutFilesReplaceOnlyTheEndOfThePath) {
  // Folder names that contain an extension, and a file name with two of them, would come out wrong
  // if the first match in the path were replaced instead of the ending.
  const struct {
    const char* spreadsheet;
    const char* network;
    const char* pinout;
  } rows[] = {
      {"grid/net.xlsx", "grid/net.vorn", "grid/net_ExtPinout.vorn"},
      {"net.xls", "net.vorn", "net_ExtPinout.vorn"},
      {"/abs/a.b/net.xlsx", "/abs/a.b/net.vorn", "/abs/a.b/net_ExtPinout.vorn"},
      {"lib.vorn/net.xlsx", "lib.vorn/net.vorn", "lib.vorn/net_ExtPinout.vorn"},
      {"old.xlsx/net.xlsx", "old.xlsx/net.vorn", "old.xlsx/net_ExtPinout.vorn"},
      {"net.vorn.xlsx", "net.vorn.vorn", "net.vorn_ExtPinout.vorn"},
  };
  for (const auto& row : rows) {
    const Path network = KVQS::networkPathOf(Path(row.spreadsheet));
    EXPECT_STREQ(network.get(), row.network) << row.spreadsheet;
    // The pinout name is made from the network path and not from the spreadsheet, so "net.vorn"
    // becomes "net_ExtPinout.vorn".
    EXPECT_STREQ(KVQS::extPinoutPathOf(network).get(), row.pinout) << row.spreadsheet;
  }
}

TEST_F(Kvqs, TheServiceAndTheSolverGetTheDerivedNamesAndTheBlocksList) {
  // The folder carries the network extension on purpose: the pinout path handed to the service
  // must keep it.
  std::filesystem::create_directories(mWork.file("grid.vorn"));
  write("grid.vorn/net.vorn", networkText({{"va"}}, {{"sum"}}));
  KvqsParameters parameters;
  parameters.spreadsheet = "grid.vorn/net.xlsx";
  parameters.first = "first arg";
  parameters.second = "second";
  parameters.exportAdmittance = 1;
  TestModel model;
  VornTest::BlockRecord& record = model.add(kvqsBlock(parameters, {{1, SS_DOUBLE}}, {{1, SS_DOUBLE}}));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  const VnKVQS_sfun* const block = kvqsIn(record);
  // The whole order is fixed: the components are loaded first, then the solver is configured,
  // prepared and started. The network name is the bare file name, without folder or extension. The
  // address shows that the service is given the block's own list to fill, not a copy.
  EXPECT_EQ(newCalls(),
            (Strings{"loadRootExternalComponents(first arg|second|grid.vorn/net_ExtPinout.vorn|" +
                         address(&block->loadedExtComps) + ")",
                     "setNbPartitions(1)", "setNetworkName(net)", "setExportAdmittanceStatus(EXPORTON)", "prepare(0.001)",
                     "start"}));
  ASSERT_EQ(block->loadedExtComps.getCount(), 1);
  EXPECT_STREQ(block->loadedExtComps[0].get(), "component:first arg");
  // The block's sample period is the same step that the solver was prepared with.
  EXPECT_EQ(record.period(), 0.001);
  EXPECT_EQ(record.offset(), 0.0);
  model.terminate();
}

// The value is compared with zero: -0.0 equals it and means off, while NaN is unequal to
// everything and means on.
TEST_F(Kvqs, TheExportStatusIsOffOnlyForZero) {
  const struct {
    double value;
    const char* status;
  } rows[] = {{0.0, "EXPORTOFF"}, {-0.0, "EXPORTOFF"}, {1.0, "EXPORTON"}, {-1.0, "EXPORTON"}, {std::nan(""), "EXPORTON"}};
  write("net.vorn", networkText({}, {}));
  for (const auto& row : rows) {
    KvqsParameters parameters;
    parameters.exportAdmittance = row.value;
    TestModel model;
    model.add(kvqsBlock(parameters));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    const Strings calls = newCalls();
    ASSERT_GE(calls.size(), 4u);
    // Call 3 follows the loading, the partitions and the network name.
    EXPECT_EQ(calls[3], std::string("setExportAdmittanceStatus(") + row.status + ")") << row.value;
    model.terminate();
    (void)newCalls();
  }
}

// ---- failures ----

TEST_F(Kvqs, AnUnusableNetworkWarnsAndStopsTheModel) {
  // Three ways to fail after the name is accepted: a text that does not parse, a valid text whose
  // object is not a network, and a network whose solver fails in prepare.
  write("bad.vorn", "VORN-1.0 Object\nBlock {\nname=bad\n= oops\n");
  write("node.vorn", "VORN-1.0 Object\nTestNode {\nname=lonely\nvalue=1\n}\n");
  write("fail.vorn", networkText({{"va"}}, {{"sum"}}, solverText("failPrepare=true\n")));
  const char* const kNotLoaded =
      "[KVQS]Cannot load power system.  This is likely caused by an incorrect parameter in the network file.";
  const struct {
    const char* spreadsheet;
    std::string warning;
    // True only where the network was loaded and its solver created before the failure, so that
    // the solver has to be deleted again.
    bool deletesSolver;
  } rows[] = {
      {"net.csv", "[KVQS]net.csv: file not a valid XLS", false},
      {"net.xlsx.bak", "[KVQS]net.xlsx.bak: file not a valid XLS", false},
      {"missing.xlsx", "[KVQS]missing.vorn: Cannot load network - does the file exist?", false},
      {"bad.xls", kNotLoaded, false},
      {"node.xlsx", kNotLoaded, false},
      {"fail.xlsx", "[KVQS]Cannot initialize power system", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.spreadsheet);
    VornTest::LogCapture log;
    KvqsParameters parameters;
    parameters.spreadsheet = row.spreadsheet;
    TestModel model;
    VornTest::BlockRecord& record = model.add(kvqsBlock(parameters));
    EXPECT_FALSE(model.initialize());
    ASSERT_NE(model.errorStatus(), nullptr);
    // The model gets the same status in every row; only the logged warning tells the causes apart.
    EXPECT_STREQ(model.errorStatus(), "[KVQS]Cannot initialize power system");
    EXPECT_EQ(log.count(row.warning), 1u);
    bool warned = false;
    for (const auto& entry : log.entries()) {
      // The text was found exactly once above, so the kind taken here belongs to that one entry.
      if (entry.text.find(row.warning) != std::string::npos) warned = entry.kind == VornPlatform::LogKind::Warning;
    }
    EXPECT_TRUE(warned) << "at warning level";
    // The block holds no network any more when initialisation returns, before terminate is called.
    EXPECT_EQ(kvqsIn(record)->block.get(), nullptr);
    // Taking the calls here leaves only those of terminate for the last check of the row.
    const Strings calls = newCalls();
    bool deleted = false;
    for (const std::string& call : calls) deleted = deleted || call == "~TestSolver";
    EXPECT_EQ(deleted, row.deletesSolver);
    model.terminate();
    // A network refused after the service loaded its components still unloads them, once.
    const bool loaded = std::string(row.spreadsheet).find(".xls") != std::string::npos &&
                        !std::string(row.spreadsheet).ends_with(".bak");
    EXPECT_EQ(newCalls(), loaded ? Strings{"unloadExternalComponents([component:ext-a])"} : Strings{});
  }
}

TEST_F(Kvqs, AnEmptySpreadsheetMeansNoNetworkAndNoError) {
  VornTest::LogCapture log;
  KvqsParameters parameters;
  parameters.spreadsheet = "";
  TestModel model;
  VornTest::BlockRecord& record = model.add(kvqsBlock(parameters));
  EXPECT_TRUE(model.initialize()) << model.errorStatus();
  // Steps must also run without a network: the block neither reports an error nor calls the
  // service, and its end has nothing to unload.
  model.step(3);
  EXPECT_EQ(log.count("[KVQS]"), 0u);
  EXPECT_EQ(kvqsIn(record)->block.get(), nullptr);
  EXPECT_TRUE(newCalls().empty());
  model.terminate();
  EXPECT_TRUE(newCalls().empty());
}

// A root whose one service is the test's own (or none), in a working directory of its own.
class KvqsOwnService : public OwnServiceFixture {
 protected:
  // The base sets up first, and the old folder is noted before the change so that TearDown can
  // return to it.
  void SetUp() override {
    OwnServiceFixture::SetUp();
    mOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(mWork.path());
  }
  void TearDown() override {
    // The working folder is left before the base is torn down and before mWork, which goes with
    // the fixture object.
    std::filesystem::current_path(mOldFolder);
    OwnServiceFixture::TearDown();
  }
  VornTest::TempDir mWork;
  std::filesystem::path mOldFolder;
};

TEST_F(KvqsOwnService, WithoutTheServiceTheBlockStopsTheModel) {
  TestModel model;
  model.add(kvqsBlock(KvqsParameters{}));
  EXPECT_FALSE(model.initialize());
  EXPECT_STREQ(model.errorStatus(), "Cannot initialize KVQS solver services");
  // Terminate must also cope with a block whose initialisation ended before it had a service or a
  // network.
  model.terminate();
}

// A service of the test's own without "logging" and without methods.
class PlainSolverService : public Service {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  // The descriptor adds nothing to that of Service, which is why a search for "logging" finds no
  // field.
  static const Descriptor* getClassDescriptor() {
    return ClassDescriptor<PlainSolverService>::get("PlainSolverService", &Service::getClassDescriptor,
                                                    [](Descriptor&) {});
  }
};

TEST_F(KvqsOwnService, AServiceWithoutLoggingFieldIsNotWrittenAndWarnedOf) {
  // Declared before the model, so it is still there when the model and its block are destroyed.
  PlainSolverService service;
  OwnServiceRoot::gService = &service;
  VornTest::LogCapture log;
  KvqsParameters parameters;
  // No network is asked for, so the block has no cause to call methods that this service lacks.
  // Logging is still requested, which makes the block look for the field and warn without failing.
  parameters.spreadsheet = "";
  parameters.logging = 1;
  TestModel model;
  model.add(kvqsBlock(parameters));
  EXPECT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_EQ(log.count("[KVQS]The solver service has no one-byte \"logging\" field"), 1u);
  model.terminate();
}

TEST_F(Kvqs, AMaskFailureStopsTheModelAtInitialConditionsAndKeepsBothFiles) {
  write("net.vorn", networkText({{"va"}}, {{"sum"}}));
  write("net_ExtPinout.vorn", "VORN-1.0 Object\n");
  // Each of these texts counts as a failed mask. The rows share the two files, so a row that
  // removed them would also break the next one.
  for (const char* mask : {"1", "", "failed"}) {
    SCOPED_TRACE(mask);
    KvqsParameters parameters;
    parameters.mask = mask;
    TestModel model;
    VornTest::BlockRecord& record = model.add(kvqsBlock(parameters, {{1, SS_DOUBLE}}, {{1, SS_DOUBLE}}));
    EXPECT_EQ(model.initialize(), false);
    // Only the initial conditions report it: the size set-up kept the network.
    EXPECT_NE(kvqsIn(record)->block.get(), nullptr);
    // The flag is down once initialisation returns, although the failure has been reported.
    EXPECT_FALSE(kvqsIn(record)->maskFailure);
    EXPECT_STREQ(model.errorStatus(), "Error during mask initialization - check simulink messages");
    EXPECT_TRUE(std::filesystem::exists(mWork.file("net.vorn")));
    EXPECT_TRUE(std::filesystem::exists(mWork.file("net_ExtPinout.vorn")));
    model.terminate();
  }
}

// ---- logging ----

TEST_F(Kvqs, WithLoggingEachStepLogsItsNumberedLineIntoTheBlocksLogFile) {
  // The log file is registered once per process, in the working folder of its first block: in a fresh process.
  VORN_EXPECT_IN_FRESH_PROCESS([&] {
    write("net.vorn", networkText({{"va"}}, {{"sum"}}));
    VornTest::LogCapture log;
    KvqsParameters parameters;
    // NaN is not zero, so it switches logging on.
    parameters.logging = std::nan("");
    TestModel model;
    model.add(kvqsBlock(parameters, {{1, SS_DOUBLE}}, {{1, SS_DOUBLE}}));
    ASSERT_TRUE(model.initialize()) << model.errorStatus();
    const bool* const logging = field<bool>(solverService(), "logging");
    ASSERT_NE(logging, nullptr);
    EXPECT_TRUE(*logging);
    EXPECT_TRUE(Log::isRegistered(String("KVQS.log")));
    model.step(2);
    // Lines of another source and of none are logged while the file is registered, to show that
    // the file takes only the block's own.
    Log::info(Log::Source("Other"), "a line of another source");
    Log::info("a line of no source");
    const std::string dashes(95, '-');
    // The number is that of the step, counted from 0, and stands at both ends of the line around
    // 95 dashes.
    const std::string first = "[KVQS] END OF STEP 0 " + dashes + " END OF STEP 0";
    const std::string second = "[KVQS] END OF STEP 1 " + dashes + " END OF STEP 1";
    EXPECT_EQ(log.count(first), 1u);
    EXPECT_EQ(log.count(second), 1u);
    model.terminate();

    // Read only after terminate, when the block has no more lines to add.
    const std::string file = contentOf(mWork.file("KVQS.log"));
    EXPECT_NE(file.find(first + "\n"), std::string::npos) << file;
    EXPECT_NE(file.find(second + "\n"), std::string::npos) << file;
    EXPECT_LT(file.find(first), file.find(second));
    EXPECT_EQ(file.find("another source"), std::string::npos) << file;
    EXPECT_EQ(file.find("no source"), std::string::npos) << file;
  });
}

TEST_F(Kvqs, WithoutLoggingNoStepLineAndTheFieldReadsZero) {
  write("net.vorn", networkText({{"va"}}, {{"sum"}}));
  // The field is set to true before the block exists, so reading false afterwards shows that the
  // block wrote it and did not merely leave a default.
  bool* const logging = field<bool>(solverService(), "logging");
  ASSERT_NE(logging, nullptr);
  *logging = true;
  VornTest::LogCapture log;
  TestModel model;
  model.add(kvqsBlock(KvqsParameters{}, {{1, SS_DOUBLE}}, {{1, SS_DOUBLE}}));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  EXPECT_FALSE(*logging);
  model.step(3);
  EXPECT_EQ(log.count("END OF STEP"), 0u);
  model.terminate();
}

// ---- the end ----

TEST_F(Kvqs, TerminateDeletesTheNetworkAndUnloadsOnceAndTheDestructorNotAgain) {
  write("net.vorn", networkText({{"va", "vb"}}, {{"sum", "product"}}));
  TestModel model;
  VornTest::BlockRecord& record = model.add(kvqsBlock(KvqsParameters{}, {{2, SS_DOUBLE}}, {{2, SS_DOUBLE}}));
  ASSERT_TRUE(model.initialize()) << model.errorStatus();
  record.input(0)[0] = 2;
  record.input(0)[1] = 3;
  model.step();
  // 2 + 3 = 5 and 2 * 3 = 6 show that the network really ran before it is taken down.
  EXPECT_EQ(record.outputValues(0), (std::vector<double>{5, 6}));
  (void)newCalls();
  VnKVQS_sfun* const block = kvqsIn(record);
  // Called directly on the block, so the calls of this first end can be seen apart from those of
  // the model's own terminate.
  block->terminate();
  // The solver goes before the components are unloaded, and both happen once.
  EXPECT_EQ(newCalls(), (Strings{"~TestSolver", "unloadExternalComponents([component:ext-a])"}));
  EXPECT_EQ(block->block.get(), nullptr);
  // The emptied list and the null network leave a second call with nothing to unload or delete.
  EXPECT_TRUE(block->loadedExtComps.isEmpty());
  // The model's terminate runs it again and deletes the block: nothing more reaches the service.
  model.terminate();
  EXPECT_TRUE(newCalls().empty());
}

}  // namespace
}  // namespace DevicesTest
