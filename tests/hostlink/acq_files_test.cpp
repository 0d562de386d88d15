// Acquisition files over the fixture model with the real target-request layer in this process:
// files are written by the sender from the main loop, the host's side of the send connection
// receives the file notifications, and every file is read back with matio.
#include <gtest/gtest.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "rtcore/rt_shmem.h"
#include "tests/hostlink/acq_fixture.h"
#include "tests/hostlink/target_link_fixture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/scoped_mount.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// A file-writer block of the test's own: it registers its group with chosen parameters and
// changes its file name when asked.
class FileWriterBlock {
 public:
  // Takes the group number as the messages print it, counted from one, and keeps the index the
  // acquisition calls expect: group 26 becomes 25. A buffer or limit of 0 is handed on as it is.
  FileWriterBlock(int group, std::vector<const double*> signals, std::string name, std::string variable, int samples,
                  int buffer = 0, int limit = 0)
      : mGroup(group - 1), mSignals(std::move(signals)), mName(std::move(name)), mVariable(std::move(variable)),
        mSamples(samples), mBuffer(buffer), mLimit(limit) {}
  // Returns null when the registration is refused. Otherwise the pointer is kept, so fileState()
  // later reads the group's current state through it.
  int32_t* registerGroup() {
    mState = VornAcq_WriteFileRegister(static_cast<int>(mSignals.size()), mSignals.data(), 5e-05, mName.c_str(),
                                       mVariable.c_str(), mGroup, 1, mSamples, mBuffer, mLimit);
    return mState;
  }
  // A null name asks for the file to be closed. The request takes effect in later steps, so
  // callers run some before they look at the file.
  int changeName(const char* name, const char* variable = "values") {
    return VornAcq_WriteFileChangeName(mGroup, name, variable);
  }
  // Gives -1 while no registration has succeeded. The tests below meet 2 for an open file, 0 for a
  // closed one and 5 after a failed opening.
  int fileState() const { return mState != nullptr ? *mState : -1; }

 private:
  int mGroup;
  std::vector<const double*> mSignals;
  std::string mName, mVariable;
  int mSamples, mBuffer, mLimit;
  int32_t* mState = nullptr;
};

// A MAT file read back: its one variable.
struct MatMatrix {
  // Stays false unless a two-dimensional matrix of doubles was found; tests assert it before they
  // use at(), which checks no bounds.
  bool read = false;
  std::string name;
  size_t rows = 0, columns = 0;
  std::vector<double> values;  // column after column
  // With 3 rows, at(1, 2) is values[7]: two whole columns, then the second value of the third.
  double at(size_t row, size_t column) const { return values[column * rows + row]; }
};

// Reads the first variable only. The values are copied out because Mat_VarFree releases the
// variable's data.
MatMatrix readMat(const std::string& path) {
  MatMatrix out;
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (mat == nullptr) return out;
  matvar_t* variable = Mat_VarReadNext(mat);
  if (variable != nullptr && variable->rank == 2 && variable->data_type == MAT_T_DOUBLE) {
    out.read = true;
    out.name = variable->name != nullptr ? variable->name : "";
    out.rows = variable->dims[0];
    out.columns = variable->dims[1];
    const auto* data = static_cast<const double*>(variable->data);
    out.values.assign(data, data + out.rows * out.columns);
  }
  if (variable != nullptr) Mat_VarFree(variable);
  Mat_Close(mat);
  return out;
}

// Gives -1 when the file cannot be examined, so a missing file differs from an empty one.
long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

class AcqFiles : public VornTest::AcqTest {
 protected:
  // The target comes up after the base fixture and before init(), and the output addresses are
  // collected in order, so that signals() can pick a run of them.
  void SetUp() override {
    AcqTest::SetUp();
    mTarget = std::make_unique<VornTest::InProcessTarget>();
    mRt = mTarget->rt();
    for (double& value : mModel.outputs()) mPointers.push_back(&value);
    ASSERT_EQ(init(), 0);
  }
  // The target goes first, while the group table still exists; the base fixture then closes the
  // groups and clears the table.
  void TearDown() override {
    mTarget.reset();
    AcqTest::TearDown();
  }

  // Kept apart from SetUp because the tests of names and registration need no connection.
  void startLink() { mTarget->start(); }

  // Steps as the loop runs them: the lone merge, the acquisition, the target requests.
  void run(long n) {
    SimStruct* model = mModel.record();
    for (long k = 0; k < n; ++k) {
      // The count goes on from one run() to the next, so values and times keep growing through a
      // whole test, even across two files. Step 7 sets output 2 to 72.
      const long step = mStep++;
      for (size_t i = 0; i < mModel.outputs().size(); ++i) {
        mModel.outputs()[i] = static_cast<double>(step) * 10.0 + static_cast<double>(i);
      }
      merge();
      VornAcq_Data(model, 1);
      // Advanced after the acquisition, so step 7 is recorded with the time 7 x 5e-05 and not that
      // of step 8.
      model->timing.clockTick0++;
      model->timing.tBase = static_cast<double>(model->timing.clockTick0) * 5e-05;
      VornTargetRequest_Handle(-1, nullptr);
    }
  }
  // A registered group opens its file here and not at its registration, so this follows
  // VornAcq_MemInit in the tests.
  void leavePause() { VornAcq_OpenCloseFile(-1, 1); }
  bool notified(int command, int count = 1) { return mTarget->notified(command, count); }
  // The range must lie within the model's outputs: first + count may not pass the end of
  // mPointers.
  std::vector<const double*> signals(int first, int count) {
    return std::vector<const double*>(mPointers.begin() + first, mPointers.begin() + first + count);
  }
  std::string file(const std::string& name) const { return mTarget->file(name); }

  std::unique_ptr<VornTest::InProcessTarget> mTarget;
  RtShMem* mRt = nullptr;
  std::vector<const double*> mPointers;
  long mStep = 0;
};

TEST_F(AcqFiles, FileNamesAreCompletedWithTheModelDirectory) {
  char out[VORN_ACQ_PATH_SIZE];
  struct Case {
    const char* directory;
    const char* name;
    const char* path;
  };
  // A bare name goes into the model directory. A name that holds a slash ignores that directory,
  // and in both cases a missing leading slash is added.
  const Case cases[] = {
      {"/models/m1", "data.mat", "/models/m1/data.mat"},
      {"models/m1", "data.mat", "/models/m1/data.mat"},
      {"", "data.mat", "/data.mat"},
      {"/models/m1", "runs/data.mat", "/runs/data.mat"},
      {"/models/m1", "/abs/data.mat", "/abs/data.mat"},
  };
  for (const Case& c : cases) {
    std::snprintf(mRt->workingDir, sizeof mRt->workingDir, "%s", c.directory);
    ASSERT_EQ(VornAcq_CompleteFileName(c.name, std::strlen(c.name), out), 0) << c.name;
    EXPECT_STREQ(out, c.path);
  }
  // 303 characters are accepted, 304 refused.
  std::snprintf(mRt->workingDir, sizeof mRt->workingDir, "/%s", std::string(290, 'd').c_str());
  // The directory is 291 characters with its leading slash and the separator makes 292, so a name
  // of 11 characters gives exactly 303 and one of 12 gives 304.
  const std::string fits(303 - 292, 'n'), tooLong(303 - 291, 'n');
  EXPECT_EQ(VornAcq_CompleteFileName(fits.c_str(), fits.size(), out), 0);
  EXPECT_EQ(std::strlen(out), 303u);
  VornTest::LogCapture log;
  EXPECT_EQ(FileWriterBlock(26, signals(0, 1), tooLong, "v", 10).registerGroup(), nullptr);
  EXPECT_TRUE(log.contains("VnWriteFile: the following file pathname is too long. Maxlength = 303."));
  EXPECT_TRUE(log.contains("/" + std::string(290, 'd') + "/" + tooLong));
  EXPECT_EQ(FileWriterBlock(26, signals(0, 1), "", "v", 10).registerGroup(), nullptr);
  EXPECT_TRUE(log.contains("VnWriteFile: invalid filename in VnWriteFile icon for group 26 ,Filename = "));
}

TEST_F(AcqFiles, RegistrationChecksTheGroupTheSlotAndTheBuffer) {
  VornTest::LogCapture log;
  EXPECT_EQ(FileWriterBlock(25, signals(0, 2), "a.mat", "v", 10).registerGroup(), nullptr);
  EXPECT_TRUE(log.contains("VnWriteFile (filename=a.mat): bad acquisition group number 25 (must be between 26 et 30 incl.)"));
  // Ten samples of the time and two signals take 10 x 3 x 8 = 240 bytes, so 64 cannot hold one
  // chunk. The registration still succeeds, with the size raised.
  FileWriterBlock first(27, signals(0, 2), "a.mat", "v", 10, 64);
  ASSERT_NE(first.registerGroup(), nullptr);
  EXPECT_TRUE(log.contains("VnWriteFile group 27: the specified buffer size (64 bytes) is not large enough"));
  EXPECT_TRUE(log.contains("for 10 sample(s) of 2 signal(s). The buffer size has been set to 266."));
  // The raised size of 266 enters the group's memory, not the 64 asked for. Group 27 has index 26.
  EXPECT_EQ(mMemory.memory()->headers[26 + 6].dataSize, 4142 + 266 + 11);
  // A group takes one writer: the second is refused although its file name differs.
  EXPECT_EQ(FileWriterBlock(27, signals(0, 2), "b.mat", "v", 10).registerGroup(), nullptr);
  EXPECT_TRUE(log.contains("more than one VnWriteFile icon found for group 27."));
  // These calls take the index, while the message counts from one: index 3 is reported as group 4.
  EXPECT_EQ(VornAcq_WriteFileStatus(3), nullptr);
  EXPECT_EQ(VornAcq_WriteFileChangeName(3, "x.mat", "v"), -1);
  EXPECT_TRUE(log.contains("VnWriteFile: bad acquisition group number 4 (must be between 26 et 30 incl.)."));
}

// The file-writer group's whole road: the file opens when the model leaves the pause, rows of
// [time, signals] go out chunk by chunk, the block's null name closes it, and matio reads the
// matrix back.
TEST_F(AcqFiles, AFileWriterGroupWritesAMatrixThatReadsBack) {
  // The link must be up before the file opens, since the host is expected to hear of the opening.
  startLink();
  FileWriterBlock block(26, signals(2, 3), "writer.mat", "signals", 20, 4 * 8 * 4 * 20 + 64);  // four chunks
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  // The opening line is a debug print, so the level is raised just around the call that opens the
  // file.
  global_print_level = VORN_LEVEL_DEBUG_RUN;
  VornTest::LogCapture log;
  leavePause();
  global_print_level = VORN_LEVEL_ALWAYS;
  EXPECT_TRUE(log.contains("WriteFile Group 26: OPENING FILE"));
  EXPECT_EQ(block.fileState(), 2);
  ASSERT_TRUE(notified(30, 2)) << "the host hears of the file (after the system log)";
  VornHostTool::SystemMessage opened;
  // The first notice of this kind is for the system log, so the file's own is the one at index 1.
  ASSERT_TRUE(mTarget->host->wait(30, -1, &opened, 1, 1s));
  EXPECT_EQ(opened.mode, 'b');
  EXPECT_EQ(opened.text, file("writer.mat"));

  // 100 steps fill five chunks of 20. The 30 steps after the close request may add another, which
  // is why the column count below is a minimum and a multiple of 20.
  run(100);
  ASSERT_EQ(block.changeName(nullptr), 0);  // the block asks for the close
  run(30);
  ASSERT_TRUE(notified(33)) << "closed";
  EXPECT_EQ(block.fileState(), 0);

  const MatMatrix matrix = readMat(file("writer.mat"));
  ASSERT_TRUE(matrix.read);
  EXPECT_EQ(matrix.name, "signals");
  ASSERT_EQ(matrix.rows, 4u) << "the time and three signals";
  ASSERT_GE(matrix.columns, 100u);
  EXPECT_EQ(matrix.columns % 20, 0u) << "whole chunks";
  for (size_t c = 0; c < matrix.columns; ++c) {
    // The step is worked back from the recorded signal and then checked against the time row: 72
    // gives step 7, whose time is 0.00035. Time and signals of one column must therefore come from
    // the same step.
    const double step = (matrix.at(1, c) - 2.0) / 10.0;  // block output 2 is step x 10 + 2
    EXPECT_DOUBLE_EQ(matrix.at(0, c), step * 5e-05) << "the time of the step, column " << c;
    EXPECT_DOUBLE_EQ(matrix.at(2, c), step * 10.0 + 3) << c;
    EXPECT_DOUBLE_EQ(matrix.at(3, c), step * 10.0 + 4) << c;
    if (c > 0) {
      EXPECT_NEAR(matrix.at(0, c) - matrix.at(0, c - 1), 5e-05, 1e-12) << "no step lost at " << c;
    }
  }
}

// No close is requested here. 55 steps hold five whole chunks of 10 and half of another, and the
// test asks for at least 40 columns once the shutdown has completed the header.
TEST_F(AcqFiles, AFileStillOpenAtShutdownIsCompleted) {
  startLink();
  FileWriterBlock block(28, signals(0, 2), "open.mat", "v", 10);
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  leavePause();
  run(55);
  VornTargetRequest_Close();  // the shutdown rewrites the header of the files still open
  const MatMatrix matrix = readMat(file("open.mat"));
  ASSERT_TRUE(matrix.read);
  EXPECT_EQ(matrix.rows, 3u);
  EXPECT_GE(matrix.columns, 40u);
  // Dividing the time by the step length gives the step number, so the check holds whichever step
  // was recorded first.
  EXPECT_DOUBLE_EQ(matrix.at(1, 0), matrix.at(0, 0) / 5e-05 * 10.0) << "block output 0 is step x 10";
}

TEST_F(AcqFiles, TheSizeLimitClosesTheFileBeforeItIsPassed) {
  // The limit is 602 bytes. Three chunks bring the file to 22 + 480 = 502, and a fourth would make
  // 662, so the file closes with 30 columns, though the 80 steps could fill more.
  startLink();
  // Chunks of 10 samples of [time, 1 signal]: 160 bytes; the header of "v" is 22 bytes.
  const int limit = 22 + 160 * 3 + 100;
  FileWriterBlock block(29, signals(0, 1), "limited.mat", "v", 10, 0, limit);
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  leavePause();
  VornTest::LogCapture log;
  run(80);
  EXPECT_TRUE(log.contains("Write to file, group 29: specified limit (" + std::to_string(limit) + ") reached. Closing file."));
  ASSERT_TRUE(notified(33));
  EXPECT_LE(fileSize(file("limited.mat")), limit);
  const MatMatrix matrix = readMat(file("limited.mat"));
  ASSERT_TRUE(matrix.read);
  EXPECT_EQ(matrix.rows, 2u);
  EXPECT_EQ(matrix.columns, 30u);
}

// The folders in the path do not exist, so the opening fails. The registration itself succeeds,
// because the file is not touched until the pause is left.
TEST_F(AcqFiles, AFileThatCannotBeCreatedStopsTheGroupUntilTheNextSwitch) {
  startLink();
  FileWriterBlock block(30, signals(0, 1), file("missing/dir/x.mat"), "v", 10, 1024);
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  VornTest::LogCapture log;
  leavePause();
  EXPECT_EQ(block.fileState(), 5);
  EXPECT_TRUE(log.contains("FILE_ERROR detected fp=0, fileState=3"));
  run(40);
  // Index 29 is group 30. The count stays at zero over 40 steps, so the error state stops the
  // acquisition itself and not just the writing.
  EXPECT_EQ(LD.groups[29].valuesWritten, 0) << "nothing acquired";
  // A new name clears the state: the group closes its (never opened) file and opens the new one.
  ASSERT_EQ(block.changeName("second.mat"), 0);
  // These steps let the group reach the pass where it switches files; the next 40 fill the new
  // one.
  run(40);
  EXPECT_EQ(block.fileState(), 2);
  run(40);
  ASSERT_EQ(block.changeName(nullptr), 0);
  run(30);
  const MatMatrix matrix = readMat(file("second.mat"));
  ASSERT_TRUE(matrix.read);
  EXPECT_GE(matrix.columns, 30u);
}

// A file that cannot be opened (a read-only folder) is never announced as open: the host hears
// why instead, and the group stops until its next switch.
TEST_F(AcqFiles, AFileThatCannotBeOpenedIsReportedToTheHostAndNeverAnnounced) {
  if (!VornTest::ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  startLink();
  ASSERT_EQ(::mkdir(file("locked").c_str(), 0755), 0);
  // A read-only mount also refuses root, which plain permission bits would not. The folder is made
  // first because a mount needs an existing place.
  const VornTest::ScopedMount locked = VornTest::ScopedMount::readOnly(file("locked"));
  ASSERT_TRUE(locked.ok()) << locked.error();
  const std::string path = file("locked/x.mat");
  FileWriterBlock block(30, signals(0, 1), path, "v", 10, 1024);
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  VornTest::LogCapture log;
  leavePause();
  EXPECT_EQ(block.fileState(), 5);
  const std::string why = "Cannot open file " + path + " (Read-only file system)";
  EXPECT_TRUE(log.contains(why));
  EXPECT_TRUE(mTarget->heard(VORN_SYSMSG_PRINT, why));
  run(20);
  // The wait is zero, so this looks only at what has already arrived. The path is part of the
  // match because the system log has a notice of the same kind.
  EXPECT_FALSE(mTarget->host->heard(30, path, 0ms)) << "never announced as open";
}

// A disk that fills up stops the file at the failed write: one line, the host hears why and that
// the file is closed, and the file keeps a true header over the whole columns it holds.
TEST_F(AcqFiles, AWriteErrorStopsTheFileWithOneLineAndLeavesATrueMatrix) {
  if (!VornTest::ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  startLink();
  ASSERT_EQ(::mkdir(file("disk").c_str(), 0755), 0);
  // The small file system makes the disk full for real: 1000 columns of 16 bytes need 16000 bytes
  // and there are 8192.
  const VornTest::ScopedMount disk = VornTest::ScopedMount::tmpfs(file("disk"), "8k");
  ASSERT_TRUE(disk.ok()) << disk.error();
  const std::string path = file("disk/full.mat");
  // Chunks of 10 samples of [time, 1 signal]: 160 bytes; 1000 samples do not fit 8 KiB.
  FileWriterBlock block(26, signals(0, 1), path, "v", 10, 1024);
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  leavePause();
  VornTest::LogCapture log;
  run(1000);
  ASSERT_EQ(block.changeName(nullptr), 0);
  run(30);
  // The steps go on long after the failed write, so a group that kept trying would log the error
  // again and again.
  EXPECT_EQ(log.count("Error writing file"), 1u) << "one line, not one per chunk";
  const std::string why = "Error writing file " + path + " (No space left on device)";
  EXPECT_TRUE(log.contains(why));
  EXPECT_TRUE(mTarget->heard(VORN_SYSMSG_PRINT, why));
  EXPECT_TRUE(mTarget->heard(33, path));
  EXPECT_LE(fileSize(path), 8192);
  const MatMatrix matrix = readMat(path);
  ASSERT_TRUE(matrix.read) << "the header matches what the file holds";
  EXPECT_EQ(matrix.rows, 2u);
  // At most 510 whole columns fit beside the header, (8192 - 22) / 16, so the count must lie well
  // inside these bounds.
  ASSERT_GT(matrix.columns, 100u);
  EXPECT_LT(matrix.columns, 1000u);
  // A column is two doubles, 16 bytes. Equality shows that no part of a column is left behind the
  // last one the header counts.
  EXPECT_EQ(static_cast<long>(22 + matrix.columns * 16), fileSize(path)) << "whole columns only";
  for (size_t c = 1; c < matrix.columns; ++c) {
    EXPECT_NEAR(matrix.at(0, c) - matrix.at(0, c - 1), 5e-05, 1e-12) << "no step lost at " << c;
  }
}

// The step count runs on over both files, so their time rows can be compared directly. Each file
// keeps the variable name given with its own file name.
TEST_F(AcqFiles, ANullNameClosesAtTheNextFreeSlotAndANewNameOpensASecondFile) {
  startLink();
  FileWriterBlock block(26, signals(0, 2), "first.mat", "v", 10, 1024);
  ASSERT_NE(block.registerGroup(), nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  leavePause();
  run(35);
  ASSERT_EQ(block.changeName(nullptr), 0);
  // No step has run since the request, so the state cannot have changed yet.
  EXPECT_EQ(block.fileState(), 2) << "closed only at the group's next state-0 pass";
  run(30);
  EXPECT_EQ(block.fileState(), 0);
  ASSERT_EQ(block.changeName("second.mat", "w"), 0);
  run(5);
  leavePause();  // or the group's next state-0 pass, whichever comes first
  run(45);
  EXPECT_EQ(block.fileState(), 2);
  ASSERT_EQ(block.changeName(nullptr), 0);
  run(30);
  const MatMatrix first = readMat(file("first.mat"));
  const MatMatrix second = readMat(file("second.mat"));
  ASSERT_TRUE(first.read);
  ASSERT_TRUE(second.read);
  EXPECT_EQ(first.name, "v");
  EXPECT_EQ(second.name, "w");
  EXPECT_GE(first.columns, 30u);
  EXPECT_GE(second.columns, 30u);
  // Row 0 is the time: the first sample of the second file must be later than the last one of the
  // first.
  EXPECT_GT(second.at(0, 0), first.at(0, first.columns - 1)) << "the second file follows the first";
}

}  // namespace
