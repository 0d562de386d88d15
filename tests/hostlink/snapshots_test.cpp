// Snapshots of the fixture model in this process: requests of client 2, the snapshot phases of
// a lone master's merge, the file written by the real target-request layer, its layout, and
// restores of good and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "hostlink/snapshots.h"
#include "rtcore/model_glue.h"
#include "rtcore/print.h"
#include "runtime/startup.h"
#include "tests/hostlink/host_service_fixture.h"
#include "tests/hostlink/target_link_fixture.h"
#include "tests/runtime/fixture_model.h"
#include "tests/runtime/scoped_env.h"
#include "tests/support/scoped_mount.h"

namespace {

using VornHostTool::Message;

// The fixture model's dynamics: a decaying state in DWork (at 0), a step count (at 16), two
// outputs from them and the parameters.
FixtureModel* gModel = nullptr;
// Outputs are computed from the state and count as they stand before the update, so a step shows
// what the previous one left in DWork. From state 0 and count 0, with parameters 0.1 and 0.2, the
// first step outputs 0 and 0 and stores 0.2 and 1; the second outputs 0.2 and 0.1 * 0.2 + 1 =
// 1.02. Bytes 8 to 15 of DWork are not touched here, which the restore test relies on.
void dynamics(long) {
  FixtureModel& m = *gModel;
  double state, count;
  std::memcpy(&state, m.dwork(), 8);
  std::memcpy(&count, m.dwork() + 16, 8);
  m.outputs()[0] = state;
  m.outputs()[1] = m.params()[0] * state + count;
  state = state * 0.9 + m.params()[1];
  count += 1.0;
  std::memcpy(m.dwork(), &state, 8);
  std::memcpy(m.dwork() + 16, &count, 8);
}

// Lays out a request by hand: numbered flag at 0, command at 2, number at 6, name at 8, comment at
// 311. The zero fill supplies the bytes not written and both terminators; a name of 303 characters
// or more would fill its field up to the comment and have none. With the comment "first" the
// request is 311 + 5 + 1 = 317 bytes long.
std::vector<uint8_t> request(uint16_t command, const std::string& name, const std::string& comment = "",
                             uint16_t numbered = 0, uint16_t number = 0) {
  std::vector<uint8_t> bytes(311 + comment.size() + 1, 0);
  std::memcpy(bytes.data(), &numbered, 2);
  std::memcpy(bytes.data() + 2, &command, 2);
  std::memcpy(bytes.data() + 6, &number, 2);
  std::memcpy(bytes.data() + 8, name.data(), std::min<size_t>(name.size(), 303));
  std::memcpy(bytes.data() + 311, comment.data(), comment.size());
  return bytes;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers that
// need a file must check for content.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Truncation matters: the tests write one path again and again with images of different lengths,
// and the tail of a longer one must not stay behind a shorter one.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class Snapshots : public VornTest::LoneSubsystemTest {
 protected:
  // Snapshot state lives in globals, so each test starts by closing what an earlier one may have
  // left and clearing the record. VornSnapshot_Init is left to the tests, because some must
  // register user blocks or set the environment before it.
  void SetUp() override {
    LoneSubsystemTest::SetUp();
    // Must be set before the first step, since dynamics is a plain function and reaches the model
    // through this pointer alone.
    gModel = &mModel;
    mModel.onOutputs = dynamics;
    for (size_t i = 0; i < mModel.params().size(); ++i) mModel.params()[i] = 0.1 * static_cast<double>(i + 1);
    mSavedRTP = vornSizeRTP;
    // The parameter size is a global in bytes: 6 parameters of 8 bytes make 48, the size the
    // layout test finds in the file.
    vornSizeRTP = static_cast<int>(mModel.params().size() * sizeof(double));
    mTarget.start();
    std::memcpy(mSavedPath, originalModelPath, sizeof mSavedPath);
    // A request name without a folder is placed under this path, so "run" ends up in the target's
    // own folder. The old value is saved just before and put back in the tear-down.
    std::snprintf(originalModelPath, sizeof originalModelPath, "%s", mTarget.rt()->workingDir);
    snapshotEnabled = 1;
    VornSnapshot_Close();
    snapshot = VornSnapshotRecord{};
  }
  void TearDown() override {
    VornSnapshot_Close();
    snapshotEnabled = 0;
    vornSizeRTP = mSavedRTP;
    std::memcpy(originalModelPath, mSavedPath, sizeof mSavedPath);
    gModel = nullptr;
    LoneSubsystemTest::TearDown();
  }
  void init() { ASSERT_EQ(VornSnapshot_Init(mModel.record()), 1); }
  // The return value only says that the request was received: a busy or disabled service also
  // returns 0 and gives its refusal as feedback, so tests need feedback() to learn the outcome.
  int send(const std::vector<uint8_t>& bytes) {
    return VornSnapshot_Recv(VornRecvSnapshotData, const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  }
  // The shared step counter is advanced by hand next to each model step. It is the value a
  // snapshot stores after the comment and a restore puts back, so steps made in another way would
  // leave it behind.
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      Vorn_OneStep(mModel.record());
      *RtShMem_StepCounter(mTarget.rt()) += 1.0;
    }
  }
  // One pass of the loop in pause for the snapshot phases.
  void pass() {
    // The tests are not chained with else, so a status set by one phase can be served by a later
    // line of the same pass. Preparing a restore ends in READY_TO_RESTORE or FAILED, which no line
    // below it picks up; a restore therefore needs a further pass before it reaches RESTORE_NOW.
    merge();
    if (statusSnapshot == VORN_SNAP_TAKE_NOW) VornSnapshot_Take(mModel.record(), 1, 0);
    if (statusSnapshot == VORN_SNAP_RESTORE_REQUESTED) VornSnapshot_RestorePrep(mModel.record());
    if (statusSnapshot == VORN_SNAP_RESTORE_NOW) VornSnapshot_Restore(mModel.record());
    if (statusSnapshot == VORN_SNAP_TAKING) VornSnapshot_IsDone();
    VornTargetRequest_Handle(-1, nullptr);
  }
  // Passes until the host has the skip + 1-th feedback of the command.
  VornHostTool::Message feedback(int command, int skip = 0) {
    // The host keeps the messages it has received, so a second feedback of the same command is
    // found only by raising skip; with skip 0 the first would be returned again. The wait comes
    // before the pass, so a message already there costs no pass. After 200 passes without one the
    // kind is not 3 and the expectation fails, but the test goes on.
    Message message;
    for (int i = 0; i < 200 && !mTarget.host->waitMessage(3, command, &message, skip, std::chrono::milliseconds(1)); ++i) {
      pass();
    }
    EXPECT_EQ(message.kind, 3) << "feedback " << command;
    return message;
  }
  // The text starts at the second byte of the body and is read up to its terminator; a body of one
  // byte or none holds no text.
  static std::string text(const Message& message) {
    return message.body.size() > 1 ? std::string(reinterpret_cast<const char*>(message.body.data() + 1)) : "";
  }

  // Six parameters and four outputs: 48 and 32 bytes, the section sizes that the layout test
  // counts with.
  FixtureModel mModel{5e-05, 6, 4};
  VornTest::InProcessTarget mTarget;
  int mSavedRTP = 0;
  char mSavedPath[VORN_PATH_SIZE] = {};
};

// A numbered request uses the smaller of its own number and the counter, here 3 of 3 and 5. The
// counter still moves on from 5 to 6, and the unnumbered request that follows takes its suffix
// from there and ignores the 3 it carries. The second name has a folder already and keeps it.
TEST_F(Snapshots, ATakeIsNumberedAndAnswered) {
  init();
  snapshot.counter = 5;
  ASSERT_EQ(send(request(51, "run", "first", 1, 3)), 0);
  EXPECT_EQ(snapshot.fileName, mTarget.file("run") + "_3.snap") << "numbered: the smaller of 3 and 5";
  EXPECT_EQ(snapshotCommand, 1);
  Message answer = feedback(51);
  EXPECT_EQ(answer.header.value, 0);
  EXPECT_EQ(answer.header.origin, 0) << "the first feedback of the command";
  EXPECT_EQ(answer.header.marker, 1);
  EXPECT_EQ(text(answer), "Snapshot successfully taken.");
  EXPECT_EQ(readFile(mTarget.file("run_3.snap")).empty(), false);
  EXPECT_EQ(snapshot.counter, 6u);

  ASSERT_EQ(send(request(51, mTarget.file("plain"), "", 0, 3)), 0);
  EXPECT_EQ(snapshot.fileName, mTarget.file("plain") + "_6.snap") << "unnumbered: the count taken";
}

TEST_F(Snapshots, TheFileHoldsTheSectionsInOrder) {
  int32_t element[3] = {7, 8, 9};
  // Registered before init(), and written after the model's own sections as name, terminator,
  // 4-byte length and data.
  ASSERT_EQ(VornSnapshotRegister(element, sizeof element, "user block"), 1);
  init();
  step(3);
  ASSERT_EQ(send(request(51, "layout", "a comment")), 0);
  feedback(51);
  const std::vector<uint8_t> file = readFile(mTarget.file("layout_1.snap"));
  const SimStruct* record = mModel.record();
  const std::string solver = Vorn_rtsiGetSolverName(const_cast<SimStruct*>(record));
  // Solver name with its terminator, the 80 bytes of sizes and three 4-byte section sizes: the 13
  // is 1 + 12.
  const size_t checksum = 80 + solver.size() + 13;
  EXPECT_EQ(static_cast<int>(checksum), VornSnapshot_SizeOf_CheckSum(mModel.record()));
  const size_t modelData = 6 * 8 + 4 * 8 + 48;  // parameters, outputs, model data (no states)
  // With a solver name of L characters this is 10 + 16 + (93 + L) + 128 + 124 + 24 + 27 = 422 + L
  // bytes. The offsets below walk the same sum, so a section that grows or moves must be changed
  // in both places.
  const size_t expected = std::strlen("a comment") + 1 + 16 + checksum + modelData + 124 + 24 + (10 + 1 + 4 + 12);
  ASSERT_EQ(file.size(), expected) << "the file is the image, not the frame";
  size_t at = 0;
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data()), "a comment");
  at += 10;
  double counter;
  std::memcpy(&counter, file.data() + at, 8);
  EXPECT_EQ(counter, 3.0);
  at += 16;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + at)), solver);
  at += solver.size() + 1;
  EXPECT_EQ(std::memcmp(file.data() + at, Vorn_GetSizesPtr(mModel.record()), 80), 0);
  at += 80;
  // The three sizes are in the order outputs, DWork, parameters, which is not the order of the
  // sections: there the parameters come first.
  int32_t sizes[3];
  std::memcpy(sizes, file.data() + at, 12);
  EXPECT_EQ(sizes[0], 4 * 8);
  EXPECT_EQ(sizes[1], 24);
  EXPECT_EQ(sizes[2], 6 * 8);
  at += 12;
  EXPECT_EQ(std::memcmp(file.data() + at, mModel.params().data(), 48), 0);
  at += 48;
  EXPECT_EQ(std::memcmp(file.data() + at, mModel.outputs().data(), 32), 0);
  // Skips the outputs, the model data and a 124-byte block, whose contents are not compared here.
  at += 32 + 48 + 124;
  EXPECT_EQ(std::memcmp(file.data() + at, mModel.dwork(), 24), 0);
  at += 24;
  EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + at), "user block");
}

TEST_F(Snapshots, ASectionTheModelDoesNotHoldIsWrittenAsZerosAndNotRestored) {
  init();
  mModel.record()->modelData.blockIO = nullptr;  // sized but not held
  ASSERT_EQ(send(request(51, "without", "")), 0);
  feedback(51);
  const std::vector<uint8_t> file = readFile(mTarget.file("without_1.snap"));
  // An empty comment still takes one byte for its terminator. Then come the 16 bytes with the step
  // counter, the checksum and the 48 bytes of parameters. The missing section keeps its place as
  // 32 zero bytes, so the offsets of what follows do not depend on which sections the model holds.
  const size_t outputs = 1 + 16 + static_cast<size_t>(VornSnapshot_SizeOf_CheckSum(mModel.record())) + 6 * 8;
  ASSERT_GE(file.size(), outputs + 32);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + outputs, file.begin() + outputs + 32), std::vector<uint8_t>(32, 0));

  ASSERT_EQ(send(request(52, mTarget.file("without_1.snap"))), 0);
  EXPECT_EQ(feedback(52).header.value, 0) << "the image still fits its model";
}

// Three feedbacks of command 51 arrive in a fixed order: busy, the success of "one", then
// disabled. They are read with skip 0, 1 and 2, so a request added in between shifts the later
// numbers.
TEST_F(Snapshots, ATakeDuringAnotherIsBusyAndADisabledServiceSaysSo) {
  init();
  ASSERT_EQ(send(request(51, "one")), 0);
  merge();  // the phase is under way
  VornTest::LogCapture log;
  ASSERT_EQ(send(request(51, "two")), 0);
  Message busy = feedback(51);
  EXPECT_EQ(busy.header.value, 16);
  EXPECT_EQ(text(busy), "A snapshot command is currently in progress. Try again later");
  EXPECT_TRUE(log.contains(" [0]: A snapshot command is currently in progress. Try again later"));
  EXPECT_EQ(snapshot.fileName, mTarget.file("one") + "_1.snap") << "the snapshot in progress keeps its name";
  // Lets "one" finish before the service is disabled, so that the next answer can only come from
  // the disabled service.
  feedback(51, 1);

  snapshotEnabled = 0;
  ASSERT_EQ(send(request(51, "x")), 0);
  EXPECT_EQ(text(feedback(51, 2)), "Snapshot not taken because snapshot is disabled.");
  ASSERT_EQ(send(request(52, "x")), 0);
  Message restore = feedback(52);
  EXPECT_EQ(restore.header.value, 19);
  EXPECT_EQ(text(restore), "Snapshot not restored because snapshot is disabled.");
  int value = 0;
  // Registration is refused too while the service is disabled; the other tests get 1 from the same
  // call.
  EXPECT_EQ(VornSnapshotRegister(&value, 4, "v"), -1);
}

// The run is recorded for 1000 steps after the snapshot at step 50, carried on to step 1127,
// changed by hand and then restored. A step overwrites the outputs it computes from state, count
// and parameters, so the replay can agree only if all three came back.
TEST_F(Snapshots, ARestoreBringsBackTheStateAndTheRunRepeatsItself) {
  double element = 42.0;
  ASSERT_EQ(VornSnapshotRegister(&element, sizeof element, "element"), 1);
  init();
  step(50);
  const std::vector<double> outputs = mModel.outputs(), params = mModel.params();
  std::vector<uint8_t> dwork(mModel.dwork(), mModel.dwork() + 24);
  // A copy of the whole record; its pointers are compared later with the live ones, which a
  // restore must not replace by values read from a file.
  const SimStruct before = *mModel.record();
  ASSERT_EQ(send(request(51, "state")), 0);
  feedback(51);
  std::vector<std::vector<double>> recorded;
  for (int i = 0; i < 1000; ++i) {
    step();
    recorded.push_back(mModel.outputs());
  }
  // Everything changes: more steps, other parameters, other element.
  step(77);
  mModel.params()[1] = 9.0;
  element = -1.0;
  mModel.dwork()[8] = 0x5A;  // a pointer slot: a restore leaves it
  ASSERT_EQ(send(request(52, mTarget.file("state_1.snap"))), 0);
  Message restored = feedback(52);
  EXPECT_EQ(restored.header.value, 0);
  EXPECT_EQ(text(restored), "Snapshot successfully restored.");
  EXPECT_EQ(mModel.outputs(), outputs);
  EXPECT_EQ(mModel.params(), params);
  EXPECT_EQ(std::memcmp(mModel.dwork(), dwork.data(), 8), 0);
  EXPECT_EQ(std::memcmp(mModel.dwork() + 16, dwork.data() + 16, 8), 0);
  EXPECT_EQ(mModel.dwork()[8], 0x5A);
  EXPECT_EQ(*RtShMem_StepCounter(mTarget.rt()), 50.0);
  EXPECT_EQ(element, 42.0);
  const SimStruct& after = *mModel.record();
  EXPECT_EQ(after.timing.clockTick0, before.timing.clockTick0);
  EXPECT_EQ(after.timing.tBase, before.timing.tBase);
  EXPECT_EQ(after.timingPtrs.t, before.timingPtrs.t) << "pointers stay live";
  EXPECT_EQ(after.modelData.blockIO, before.modelData.blockIO);
  for (int i = 0; i < 1000; ++i) {
    step();
    // Exact comparison of doubles is right here: the same operations start from the same bits, so
    // even a difference in the last place means that something was not restored.
    ASSERT_EQ(mModel.outputs(), recorded[static_cast<size_t>(i)]) << "step " << i;
  }
}

TEST_F(Snapshots, ParametersOnlyRestoresTheParametersAndTheCounters) {
  ScopedEnv env;
  env.set("SNAPSHOT_PARAMETER_ONLY", "on");
  // The level is raised only around init(), because the message about the mode is printed there
  // and at a debug level. The variable has to be set before init() as well.
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  init();
  global_print_level = VORN_LEVEL_ALWAYS;
  EXPECT_TRUE(log.contains("Snapshot will restore parameters only."));
  step(10);
  const std::vector<double> params = mModel.params();
  ASSERT_EQ(send(request(51, "params")), 0);
  feedback(51);
  step(10);
  // Taken at step 20, ten steps after the snapshot. A full restore would bring back the outputs of
  // step 10; in this mode they must stay, while the parameters and the step counter go back, the
  // counter from 20 to 10.
  const std::vector<double> outputs = mModel.outputs();
  mModel.params()[0] = 5.0;
  ASSERT_EQ(send(request(52, mTarget.file("params_1.snap"))), 0);
  feedback(52);
  EXPECT_EQ(mModel.params(), params);
  EXPECT_EQ(mModel.outputs(), outputs) << "the rest stays";
  EXPECT_EQ(*RtShMem_StepCounter(mTarget.rt()), 10.0);
}

TEST_F(Snapshots, FilesThatDoNotFitAreRefusedBeforeAnythingIsCopied) {
  init();
  step(5);
  ASSERT_EQ(send(request(51, "good")), 0);
  feedback(51);
  const std::vector<uint8_t> good = readFile(mTarget.file("good_1.snap"));
  // The positions are found by scanning the good file, as the length of the solver name is not
  // fixed: the comment is empty, so the name starts at 0 + 1 + 16 = 17. No user block is
  // registered, so the file ends with the model's sections.
  const size_t solverAt = std::strlen(reinterpret_cast<const char*>(good.data())) + 1 + 16;
  const size_t sizesAt = solverAt + std::strlen(reinterpret_cast<const char*>(good.data() + solverAt)) + 1;
  const size_t usersAt = good.size();
  auto variant = [&](auto change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    return bytes;
  };
  // Adds a user element after a complete image: name "u" with its terminator and a length of 1000,
  // followed by no data at all. Only the check of that length against the bytes left can refuse
  // it.
  std::vector<uint8_t> user = good;  // a user element that runs past the end
  const char name[] = "u";
  user.insert(user.end(), name, name + 2);
  const int32_t tooLong = 1000;
  user.insert(user.end(), reinterpret_cast<const uint8_t*>(&tooLong), reinterpret_cast<const uint8_t*>(&tooLong) + 4);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Each case breaks a different check. Cutting 30 bytes removes the 24 of DWork and 6 of the
  // section before it; cutting at 40 leaves half of the 80-byte sizes block; a file full of 'x'
  // has no terminator, so the scan of the comment must stop at the end of the data.
  const Case cases[] = {
      {"sizes block", variant([&](auto& b) { b[sizesAt + 28] ^= 1; }),
       "SNAPSHOT: Snapshot file is not compatible with this model (different sizes)."},
      {"solver", variant([&](auto& b) { b[solverAt] ^= 0x20; }),
       "SNAPSHOT: Snapshot file is not compatible with this model (different solvers)."},
      {"truncated sections", variant([&](auto& b) { b.resize(usersAt - 30); }), "a section runs past its end"},
      {"truncated in the sizes", variant([&](auto& b) { b.resize(sizesAt + 40); }), "a section runs past its end"},
      {"unterminated comment", variant([](auto& b) { std::fill(b.begin(), b.end(), 'x'); }), "a section runs past its end"},
      {"user element past the end", user, "a section runs past its end"},
      {"longer than the buffer", variant([](auto& b) { b.resize(b.size() + 200000, 0); }),
       "SNAPSHOT: Cannot read snapshot file."},
  };
  // Moves the model on to step 10, so that its outputs differ from those of step 5 in the file and
  // a section copied before the refusal would show.
  step(5);
  const std::vector<double> outputs = mModel.outputs(), params = mModel.params();
  int failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(mTarget.file("bad.snap"), c.bytes);
    VornTest::LogCapture log;
    ASSERT_EQ(send(request(52, mTarget.file("bad.snap"))), 0);
    // All refusals answer the same command, so the running count picks the one that belongs to
    // this case.
    Message answer = feedback(52, failures++);
    EXPECT_EQ(answer.header.value, 1);
    EXPECT_EQ(text(answer), "An error occurs while taking or restoring a snapshot.");
    EXPECT_TRUE(log.contains(c.message));
    EXPECT_EQ(mModel.outputs(), outputs) << "no model byte changes";
    EXPECT_EQ(mModel.params(), params);
    EXPECT_EQ(statusSnapshot, 0);
  }
  VornTest::LogCapture log;
  ASSERT_EQ(send(request(52, mTarget.file("missing.snap"))), 0);
  feedback(52, failures);
  EXPECT_TRUE(log.contains("SNAPSHOT: Cannot open snapshot file.  FILENAME = " + mTarget.file("missing.snap")));
}

// A snapshot that cannot be written whole (a read-only folder, a full disk) answers failure, and
// no file of it is left, not even a partial one; the host hears why. The next take is served.
TEST_F(Snapshots, ASnapshotThatCannotBeWrittenWholeAnswersFailureAndLeavesNoFile) {
  // Mounting needs privileges that an ordinary run may lack; the test is then skipped, not failed.
  if (!VornTest::ScopedMount::possible()) GTEST_SKIP() << "needs a mount namespace of this test's own (root)";
  init();
  step(5);
  struct Case {
    const char* folder;
    bool readOnly;
    std::string why;  // of the file's path
  };
  // The two cases fail at different points: a read-only folder refuses to open the file, while the
  // full one lets it be created and then has no room for its data. The texts are printf formats
  // that receive the path of the file further down.
  const Case cases[] = {{"locked", true, "Cannot open file %s (Read-only file system)"},
                        {"full", false, "Error writing file %s (No space left on device)"}};
  int failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = mTarget.file(c.folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const VornTest::ScopedMount mount =
        c.readOnly ? VornTest::ScopedMount::readOnly(folder) : VornTest::ScopedMount::tmpfs(folder, "4k");
    ASSERT_TRUE(mount.ok()) << mount.error();
    if (!c.readOnly) writeFile(folder + "/filler", std::vector<uint8_t>(4096, 1));  // no byte left
    VornTest::LogCapture log;
    ASSERT_EQ(send(request(51, folder + "/snap")), 0);
    // Copied at once, since the record holds only the name of the latest request.
    const std::string path = snapshot.fileName;
    // A take that fails is answered under command 52, not 51, and the check below makes sure that
    // no 51 arrives. The success after the loop is therefore the first feedback of 51 and needs no
    // skip.
    Message answer = feedback(52, failures++);
    EXPECT_EQ(answer.header.value, 1);
    EXPECT_EQ(text(answer), "An error occurs while taking or restoring a snapshot.");
    char why[600];
    std::snprintf(why, sizeof why, c.why.c_str(), path.c_str());
    EXPECT_TRUE(log.contains(why)) << why;
    EXPECT_TRUE(mTarget.heard(VORN_SYSMSG_PRINT, why));
    EXPECT_FALSE(mTarget.host->waitMessage(3, 51, nullptr, 0, std::chrono::milliseconds(0))) << "no success answered";
    // Message 30 names a file that was opened. The full folder does get that far, so its absence
    // is required only for the read-only one.
    if (c.readOnly) {
      EXPECT_FALSE(mTarget.host->heard(30, path, std::chrono::milliseconds(0))) << "never opened";
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, c.readOnly ? std::vector<std::string>{} : std::vector<std::string>{"filler"});
    EXPECT_EQ(statusSnapshot, 0);
  }
  ASSERT_EQ(send(request(51, "again")), 0);
  EXPECT_EQ(text(feedback(51)), "Snapshot successfully taken.");
  EXPECT_FALSE(readFile(snapshot.fileName).empty());
}

// Random damage to a good file: every restore either fits or is refused, and nothing outside
// the buffers is touched (the sanitizers watch).
TEST_F(Snapshots, DamagedFilesNeverReachOutsideTheirBuffers) {
  int32_t element[4] = {1, 2, 3, 4};
  ASSERT_EQ(VornSnapshotRegister(element, sizeof element, "element"), 1);
  init();
  step(5);
  ASSERT_EQ(send(request(51, "seed")), 0);
  feedback(51);
  const std::vector<uint8_t> good = readFile(mTarget.file("seed_1.snap"));
  // A fixed seed gives the same sequence of random values in each run, so a failing round can be
  // repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bytes = good;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // Overwrites a byte, cuts the file at a random length or inserts a byte. A cut may leave
      // nothing, and the next edit takes a remainder by the size, so an empty file gets one byte
      // back first.
      switch (random() % 3) {
        case 0: bytes[random() % bytes.size()] = static_cast<uint8_t>(random()); break;
        case 1: bytes.resize(random() % (bytes.size() + 1)); break;
        default: bytes.insert(bytes.begin() + static_cast<long>(random() % (bytes.size() + 1)), static_cast<uint8_t>(random())); break;
      }
      if (bytes.empty()) bytes.push_back(0);
    }
    writeFile(mTarget.file("fuzz.snap"), bytes);
    // Sets the name and the status directly instead of sending a request, so that 400 rounds need
    // no feedback from the host.
    std::snprintf(snapshot.fileName, sizeof snapshot.fileName, "%s", mTarget.file("fuzz.snap").c_str());
    statusSnapshot = VORN_SNAP_RESTORE_REQUESTED;
    VornSnapshot_RestorePrep(mModel.record());
    // Damage inside a value, a parameter for instance, cannot be told from good data, so a restore
    // may well be accepted. What counts is that preparation ends in one of these two states and
    // that an accepted image is restored to the end.
    if (statusSnapshot == VORN_SNAP_READY_TO_RESTORE) {
      statusSnapshot = VORN_SNAP_RESTORE_NOW;
      VornSnapshot_Restore(mModel.record());
      EXPECT_EQ(statusSnapshot, VORN_SNAP_RESTORED);
    } else {
      EXPECT_EQ(statusSnapshot, VORN_SNAP_FAILED);
    }
  }
  // The status is a global, and the last round leaves it at RESTORED or FAILED; it is put back to
  // idle for the code that follows.
  statusSnapshot = 0;
}

}  // namespace
