// Probe control over the fixture model: subcommand lists into a group's pending request, the
// synchronisation through the probe phase, and the kind-1 answers (feedback, monitoring
// description).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/probe_ctrl.h"
#include "rtcore/monitoring.h"
#include "rtcore/rt_shmem.h"
#include "tests/hostlink/acq_fixture.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::QueuedMessage;

// The process may use `seconds` more of processor time; past that it gets SIGXCPU.
void limitProcessorSeconds(rlim_t seconds) {
  // RLIMIT_CPU counts from the start of the process, not from this call, so the time already used
  // is added to the limit. tv_sec drops the fractions, hence the extra second: 3.4 s user and 0.3
  // s system count as 3 + 0 + 1 = 4.
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const rlim_t spent = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
  // The first figure is the soft limit, which raises SIGXCPU, and the second the hard one, which
  // kills. With 4 spent and 2 allowed they are 6 and 8. An ordinary process can't raise its hard
  // limit again, so call this only in a child that is about to end.
  const rlimit limit = {spent + seconds, spent + 2 * seconds};
  setrlimit(RLIMIT_CPU, &limit);
}
using VornTest::SendBlock;

// A probe-control request: the 20-byte header, then the subcommands as raw bytes.
class ProbeRequest {
 public:
  // Header fields by offset: group at 0, subcommand count at 4, subsystems to wait for at 8,
  // synchronised flag at 12, master-only flag at 16. The count starts at 0 and is raised by add().
  ProbeRequest(int32_t group, bool synchronised = false, int32_t subsystems = 1, bool masterOnly = false)
      : mBytes(20, 0) {
    put<int32_t>(0, group);
    put<int32_t>(8, subsystems);
    put<int32_t>(12, synchronised ? 1 : 0);
    put<int32_t>(16, masterOnly ? 1 : 0);
  }
  // Appends a subcommand: its code, then `size` bytes (zero) of which the caller fills fields.
  size_t add(int32_t code, size_t size) {
    // `size` includes the four bytes of the code, so the next subcommand starts at at + size: a
    // first add(34, 24) returns 20 and the next one 44. With size 0, put() still grows the buffer
    // by the four code bytes. The result is an offset, not a pointer, so it stays valid when later
    // calls reallocate the bytes.
    const size_t at = mBytes.size();
    mBytes.resize(at + size, 0);
    put<int32_t>(at, code);
    put<uint32_t>(4, get<uint32_t>(4) + 1);
    return at;
  }
  template <typename T>
  void put(size_t offset, T value) {
    // Writing past the end grows the request instead of failing. The copy goes through memcpy
    // because many fields lie at odd offsets, such as at + 5.
    if (mBytes.size() < offset + sizeof value) mBytes.resize(offset + sizeof value, 0);
    std::memcpy(mBytes.data() + offset, &value, sizeof value);
  }
  // Unlike put(), this does not check the range: offset + sizeof(T) must lie within the bytes.
  template <typename T>
  T get(size_t offset) const {
    T value;
    std::memcpy(&value, mBytes.data() + offset, sizeof value);
    return value;
  }
  // Overrides the count kept by add(), to claim more subcommands than are present. Call it after
  // the last add(), which would count on from the value set here.
  void setCount(uint32_t count) { put<uint32_t>(4, count); }
  // Shortens the payload but leaves the count alone. `bytes` must not exceed the current size, or
  // the unsigned subtraction wraps.
  void cut(size_t bytes) { mBytes.resize(mBytes.size() - bytes); }
  std::vector<uint8_t>& bytes() { return mBytes; }

 private:
  std::vector<uint8_t> mBytes;
};

class ProbeControl : public VornTest::AcqTest {
 protected:
  // The environment is set before init(), and the acquisition memory is set up before probe
  // control. probeCommand is a global that a synchronised request raises to 1, so it goes back to
  // 0 for tests that expect it untouched.
  void SetUp() override {
    AcqTest::SetUp();
    mEnv.set("MaxDynamicSignals", "1/0/4");
    mEnv.set("AcquisitionMemory", "0,100");
    ASSERT_EQ(init(), 0);
    mBlock = std::make_unique<SendBlock>(1.0, std::vector<double*>{&mInput});
    mBlock->initialize();
    ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
    VornProbeCtrl_Close();
    ASSERT_EQ(VornProbeCtrl_Init(), 0);
    probeCommand = 0;
  }
  // Tests point pMonLogger at a logger on their own stack, which is gone by now; clearing it keeps
  // the next test from following a dead pointer.
  void TearDown() override {
    VornProbeCtrl_Close();
    pMonLogger = nullptr;
    AcqTest::TearDown();
  }
  // Passes the whole request table; the handler picks the entry from the group number in the
  // header.
  int send(ProbeRequest& request) {
    return VornProbeCtrl_Recv(LD.requests, request.bytes().data(), static_cast<uint32_t>(request.bytes().size()));
  }
  // Takes the kind-1 messages out of the queue, so a second call sees just what was sent since the
  // first.
  std::vector<QueuedMessage> answers() { return take(1); }

  // The block holds a pointer to this value. Members are destroyed in reverse order, so it has to
  // stay declared before mBlock to outlive it.
  double mInput = 0.0;
  std::unique_ptr<SendBlock> mBlock;
};

TEST_F(ProbeControl, EachSubcommandIsFollowedByTheNextAtItsPosition) {
  struct Case {
    int32_t code;
    size_t next;  // where the next subcommand lies
  };
  // The sizes are not all multiples of four: after a 45 at 20 the next subcommand starts at 42, so
  // the handler has to read from unaligned positions.
  const Case cases[] = {{34, 24}, {35, 24}, {36, 24}, {37, 28}, {38, 24}, {39, 55}, {40, 28},
                        {45, 22}, {46, 361}, {47, 55}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ProbeRequest request(0);
    const size_t at = request.add(c.code, c.next);
    // With its kind byte at 0, a 47 looks at the node at 35. This node's number asks for the
    // block's own trigger again, see TheHostSetsAndRestoresTriggers.
    if (c.code == 47) request.put<int32_t>(at + 35, VornLogicalNode);
    // The sentinel is a 36, which sets lowWaterMark. It gets its 77 there only if the handler
    // advanced by exactly c.next.
    const size_t sentinel = request.add(36, 24);
    request.put<int32_t>(sentinel + 4, 77);
    // Without this reset, and that of apply below, a later round would pass on the values left by
    // the one before.
    LD.requests[0].lowWaterMark = 0;
    ASSERT_EQ(send(request), 0);
    EXPECT_EQ(LD.requests[0].lowWaterMark, 77) << "the next subcommand is read at its place";
    EXPECT_EQ(LD.requests[0].apply, 1);
    LD.requests[0].apply = 0;
  }
  // 41 with its counts: 2 ids and 1 pair; the next lies 28 + 4n + 8m after it.
  ProbeRequest list(0);
  // 28 + 4 * 2 + 8 * 1 = 44. The ids start at 12 and the pairs follow them directly, at 12 + 4 * 2
  // = 20. The sentinel after the list then lies at 20 + 44 = 64 of the request.
  const size_t at = list.add(41, 28 + 8 + 8);
  list.put<uint16_t>(at + 4, 2);
  list.put<uint16_t>(at + 8, 1);
  list.put<int32_t>(at + 12, 5);
  list.put<int32_t>(at + 16, -1);
  list.put<int32_t>(at + 20, 11);
  list.put<int32_t>(at + 24, 12);
  list.put<int32_t>(list.add(36, 24) + 4, 66);
  ASSERT_EQ(send(list), 0);
  EXPECT_EQ(LD.requests[0].nbDynIds, 2);
  EXPECT_EQ(LD.requests[0].dynIds[0], 5);
  EXPECT_EQ(LD.requests[0].dynIds[1], -1);
  EXPECT_EQ(LD.requests[0].nbHeaderPairs, 1);
  int32_t pair[2];
  // headerPairs is addressed in bytes, 8 per pair, so the pair is copied out rather than read
  // through a cast.
  std::memcpy(pair, LD.requests[0].headerPairs, 8);
  EXPECT_EQ(pair[0], 11);
  EXPECT_EQ(pair[1], 12);
  EXPECT_EQ(LD.requests[0].lowWaterMark, 66);
}

TEST_F(ProbeControl, SubcommandsFillTheRequest) {
  ProbeRequest request(0);
  // add() returns where the subcommand starts, and its first value follows the four-byte code,
  // hence the + 4 used throughout.
  request.put<int32_t>(request.add(34, 24) + 4, 4);
  request.put<int32_t>(request.add(35, 24) + 4, 60);
  size_t at = request.add(37, 28);
  request.put<int32_t>(at + 4, 2);
  request.put<int32_t>(at + 8, 3);
  at = request.add(40, 28);
  request.put<int32_t>(at + 4, 0);
  request.put<int32_t>(at + 8, 9);
  ASSERT_EQ(send(request), 0);
  const AcqGroupRequest& r = LD.requests[0];
  EXPECT_EQ(r.decimation, 4);
  EXPECT_EQ(r.decimationChanged, 1);
  EXPECT_EQ(r.samplesPerFrame, 60);
  EXPECT_EQ(r.repeatFactor, 2);
  EXPECT_EQ(r.syncDecimation, 3);
  EXPECT_EQ(r.triggerEnable, 0);
  EXPECT_EQ(r.holdOff, 9);
  EXPECT_EQ(r.apply, 1) << "unsynchronised: applied at the next safe moment";
}

TEST_F(ProbeControl, ArmingCodesKeepTheirPositionHarmlessly) {
  // 42 leaves the position: with a count of 3 it is read three times, then nothing else.
  ProbeRequest request(0);
  request.add(42, 0);
  request.put<int32_t>(request.add(35, 24) + 4, 99);
  // Two subcommands are present but the count says 3. That passes here because the position never
  // moves off the 42 at offset 20, so the 35 at 24 is not reached. Over a code that does advance,
  // an excessive count is refused, as RefusedRequestsKeepWhatWasAppliedBefore shows with 38.
  request.setCount(3);
  ASSERT_EQ(send(request), 0);
  EXPECT_EQ(LD.requests[0].triggerMode, 2);
  EXPECT_NE(LD.requests[0].samplesPerFrame, 99) << "the host sends arming codes last";
  struct Case {
    int32_t code;
    int32_t mode;
  };
  for (const Case& c : {Case{43, 1}, Case{44, 3}}) {
    ProbeRequest arm(0);
    arm.add(c.code, 4);
    ASSERT_EQ(send(arm), 0);
    EXPECT_EQ(LD.requests[0].triggerMode, c.mode);
  }
}

// A huge count over an arming code is the same request as a count of 1; it must not hold the
// main loop. Run in a child whose processor time is limited: past the limit it dies of SIGXCPU.
TEST_F(ProbeControl, AHugeCountOverAnArmingCodeEndsAtOnce) {
  ProbeRequest request(0);
  request.add(43, 0);
  request.setCount(UINT32_MAX);
  // The statement runs in a child process, so its change to LD.requests is invisible here. The
  // child therefore checks the result itself and reports it as its exit code; a death by signal
  // does not match ExitedWithCode(0).
  EXPECT_EXIT(
      {
        limitProcessorSeconds(2);
        std::exit(send(request) == 0 && LD.requests[0].triggerMode == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ProbeControl, RefusedRequestsKeepWhatWasAppliedBefore) {
  VornTest::LogCapture log;
  ProbeRequest unknown(0);
  unknown.put<int32_t>(unknown.add(34, 24) + 4, 5);
  // The unknown code stands between two known ones: the 34 before it has taken effect and stays,
  // while the 35 after it is not read.
  unknown.add(99, 24);
  unknown.put<int32_t>(unknown.add(35, 24) + 4, 33);
  EXPECT_EQ(send(unknown), -1);
  EXPECT_TRUE(log.contains("Probe: received unknown command 99"));
  EXPECT_EQ(LD.requests[0].decimation, 5);
  EXPECT_NE(LD.requests[0].samplesPerFrame, 33);

  ProbeRequest tooMany(0);
  // A refused list is not a refused request: send() returns 0 and the list is stepped over by the
  // size its own count gives, 28 + 4 * 5 = 48, so the 35 is found at 20 + 48 = 68.
  const size_t at = tooMany.add(41, 28 + 4 * 5);
  tooMany.put<uint16_t>(at + 4, 5);  // above the maximum of 4
  tooMany.put<int32_t>(tooMany.add(35, 24) + 4, 44);
  EXPECT_EQ(send(tooMany), 0);
  EXPECT_TRUE(log.contains("SetSignalList command ignored. Please report DynaSig Error 1."));
  EXPECT_EQ(LD.requests[0].samplesPerFrame, 44) << "the next is read at its place";

  ProbeRequest badId(0);
  const size_t idAt = badId.add(41, 28 + 4);
  badId.put<uint16_t>(idAt + 4, 1);
  // Valid ids run from 0 to 15, so 16 is the first one outside.
  badId.put<int32_t>(idAt + 12, 16);  // the fixture has 16 block outputs
  // The list before logged the same error text, which would satisfy the check below if it were
  // kept.
  log.clear();
  EXPECT_EQ(send(badId), 0);
  EXPECT_TRUE(log.contains("DynaSig Error 1"));

  ProbeRequest truncated(0);
  truncated.put<int32_t>(truncated.add(34, 24) + 4, 6);
  truncated.add(35, 24);
  // This leaves 6 of the second subcommand's 24 bytes, its code and half of the value. The payload
  // ends at 20 + 24 + 6 = 50, and the value would need it to reach 52.
  truncated.cut(24 - 6);  // the second one's value lies past the payload
  log.clear();
  EXPECT_EQ(send(truncated), -1);
  EXPECT_TRUE(log.contains("runs past"));
  EXPECT_EQ(LD.requests[0].decimation, 6);

  ProbeRequest countTooHigh(0);
  // One subcommand under a count of 5: the second read would start at 44, where the payload ends.
  countTooHigh.add(38, 24);
  countTooHigh.setCount(5);
  EXPECT_EQ(send(countTooHigh), -1);

  ProbeRequest negative(-1);
  log.clear();
  EXPECT_EQ(send(negative), -1);
  EXPECT_TRUE(log.contains("Invalid acquisition group -1"));
  // 24 is the last valid group, the one the monitoring tests use, so 25 is the first beyond.
  ProbeRequest beyond(25);
  EXPECT_EQ(send(beyond), -1);
  std::vector<uint8_t> shortHeader(12, 0);
  EXPECT_EQ(VornProbeCtrl_Recv(LD.requests, shortHeader.data(), 12), -1);
  EXPECT_EQ(VornProbeCtrl_Recv(nullptr, shortHeader.data(), 12), -1);
}

TEST_F(ProbeControl, FileLoggingSwitchesWithItsMessages) {
  // Relative file names are resolved against the working directory in memRT, so the test puts its
  // own structure there and sets the old pointer back at the end.
  RtShMem* saved = memRT;
  auto rt = std::make_unique<RtShMem>();
  std::strcpy(rt->workingDir, "/models/bench");
  memRT = rt.get();
  VornTest::LogCapture log;
  struct Case {
    const char* name;
    const char* path;  // null: refused
  };
  const std::string longName(310, 'n');
  // A bare name goes under the working directory. A name with a slash inside does not: it just
  // gets a leading slash. An absolute name stays as it is.
  const Case cases[] = {
      {"data.mat", "/models/bench/data.mat"},
      {"sub/data.mat", "/sub/data.mat"},
      {"/abs/data.mat", "/abs/data.mat"},
      {longName.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeRequest request(0);
    // Fields of a 46: the flag byte at 4, the size limit at 5, 304 bytes of file name from 9, and
    // the variable name from 313 to the end at 361. The 310-character name thus fills its field
    // without a terminator.
    const size_t at = request.add(46, 361);
    request.bytes()[at + 4] = 1;
    request.put<int32_t>(at + 5, 5000);
    std::memcpy(request.bytes().data() + at + 9, c.name, std::min<size_t>(std::strlen(c.name), 304));
    std::memcpy(request.bytes().data() + at + 313, "values", 6);
    ASSERT_EQ(send(request), 0);
    if (c.path == nullptr) {
      // The request as a whole still returns 0. The case before left toFile at 1, so a 0 here
      // shows that a refused name switches file logging off.
      EXPECT_EQ(LD.requests[0].toFile, 0);
      continue;
    }
    EXPECT_EQ(LD.requests[0].toFile, 1);
    EXPECT_STREQ(LD.requests[0].filePath, c.path);
    EXPECT_STREQ(LD.requests[0].variableName, "values");
    EXPECT_EQ(LD.requests[0].fileSizeLimit, 5000);
  }
  EXPECT_TRUE(log.contains("Starting data logging to file for group 1. Acquisition to the console will stop"));

  ProbeRequest back(0);
  back.add(46, 361);  // flag clear
  // The refused name left toFile at 0; it is raised by hand so that there is logging to stop.
  LD.requests[0].toFile = 1;
  ASSERT_EQ(send(back), 0);
  EXPECT_TRUE(log.contains("Stopping data logging to file for group 1. Acquisition to the console will start"));
  EXPECT_EQ(LD.requests[0].toFile, 0);

  ProbeRequest empty(0);
  empty.bytes()[empty.add(46, 361) + 4] = 1;
  // The empty name is reported on standard output and not through the log, so LogCapture would
  // miss it.
  testing::internal::CaptureStdout();
  ASSERT_EQ(send(empty), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ACQUISITION ERROR: FileName length == 0. \n");
  EXPECT_EQ(LD.requests[0].toFile, 0);
  memRT = saved;
}

TEST_F(ProbeControl, TheHostSetsAndRestoresTriggers) {
  // The two outputs differ from each other and from the constant level of 0.75, so the checks can
  // tell which source the signal and the level were taken from.
  mModel.outputs()[5] = 2.5;
  mModel.outputs()[7] = 1.0;
  ProbeRequest host(0);
  size_t at = host.add(47, 55);
  // A kind byte of 1 sets a trigger from the fields that follow; 0 selects one by the node at 35.
  host.bytes()[at + 4] = 1;
  host.put<double>(at + 5, 0.75);       // constant level
  host.put<int32_t>(at + 13, -20);      // offset
  host.put<int32_t>(at + 17, 1);        // rising
  host.put<uint16_t>(at + 21, 1);       // level from a signal
  host.put<int32_t>(at + 23, 5);
  host.put<int32_t>(at + 27, 7);
  host.put<int32_t>(at + 31, VornLogicalNode);
  ASSERT_EQ(send(host), 0);
  const AcqGroupRequest& r = LD.requests[0];
  EXPECT_EQ(r.triggerType, 1);
  EXPECT_EQ(r.triggerOffset, -20);
  // triggerSignal and triggerLevel point to a pointer to the value, hence the double dereference.
  // The level reads 1.0 from output 7, so the flag at 21 won over the constant.
  ASSERT_NE(r.triggerSignal, nullptr);
  EXPECT_EQ(**r.triggerSignal, 2.5);
  EXPECT_EQ(**r.triggerLevel, 1.0);

  // Another subsystem's signal: evaluated there, type 4 without signal here.
  ProbeRequest other(0);
  at = other.add(47, 55);
  other.bytes()[at + 4] = 1;
  other.put<int32_t>(at + 13, 3);
  other.put<int32_t>(at + 31, VornLogicalNode + 1);
  ASSERT_EQ(send(other), 0);
  EXPECT_EQ(r.triggerType, 4);
  EXPECT_EQ(r.triggerSignal, nullptr);
  EXPECT_EQ(r.triggerOffset, 3);

  // A signal index past the block outputs keeps the trigger as it was.
  ProbeRequest bad(0);
  at = bad.add(47, 55);
  bad.bytes()[at + 4] = 1;
  bad.put<int32_t>(at + 17, 2);
  // Outputs run from 0 to 15. The edge at 17 asks for type 2, so a type still at 4 shows that
  // nothing of the request was taken.
  bad.put<int32_t>(at + 23, 16);
  bad.put<int32_t>(at + 31, VornLogicalNode);
  VornTest::LogCapture log;
  ASSERT_EQ(send(bad), 0);
  EXPECT_EQ(r.triggerType, 4);
  EXPECT_TRUE(log.contains("is not a block output"));

  // Kind 0 with node -1: the free-running trigger; with this node: the block's trigger again.
  ProbeRequest free(0);
  free.put<int32_t>(free.add(47, 55) + 35, -1);
  ASSERT_EQ(send(free), 0);
  EXPECT_EQ(r.triggerType, 4);
  // Type 4 alone does not tell the two cases apart: a trigger evaluated elsewhere has a null
  // signal, the free-running one points at pdummyTrigSig.
  EXPECT_EQ(r.triggerSignal, &pdummyTrigSig);
  EXPECT_EQ(r.triggerLevel, &pdummyTrigSig);
  ProbeRequest restore(0);
  restore.put<int32_t>(restore.add(47, 55) + 35, VornLogicalNode);
  ASSERT_EQ(send(restore), 0);
  EXPECT_EQ(r.triggerType, 3) << "the default trigger the group was given";
  EXPECT_EQ(r.triggerSignal, nullptr);
  EXPECT_EQ(r.triggerOffset, 0);
}

TEST_F(ProbeControl, ASynchronisedRequestIsAnsweredOnceEverySubsystemApplied) {
  ProbeRequest request(0, true, 1);
  request.put<int32_t>(request.add(35, 24) + 4, 40);
  ASSERT_EQ(send(request), 0);
  EXPECT_EQ(probeCommand, 1);
  EXPECT_EQ(LD.requests[0].pendingSyncCommands, 1);
  EXPECT_EQ(LD.requests[0].apply, 0) << "waits for the probe phase";
  EXPECT_EQ(probe.command, 35);
  EXPECT_EQ(probe.group, 0);

  VornTest::LogCapture log;
  // The first command is still pending, so this one only logs a message, yet send() returns 0. The
  // message counts groups from 1, so group 0 appears as group 1.
  ASSERT_EQ(send(request), 0);
  EXPECT_TRUE(log.contains("Probe cmd 35, group 1: not done synchronizing previous cmd (status 1)!!!"));

  merge();
  EXPECT_EQ(VornStatus_Get(StatusLocal, VORN_STATUS_PROBE), VORN_PROBE_STARTED);
  EXPECT_TRUE(answers().empty());
  // The acquisition applies it and says so; the next merge answers the host.
  VornStatus_Set(StatusLocal, VORN_STATUS_PROBE, VORN_PROBE_COMPLETED);
  merge();
  std::vector<QueuedMessage> got = answers();
  ASSERT_EQ(got.size(), 1u);
  const QueuedMessage& feedback = got[0];
  EXPECT_EQ(feedback.bytes.size(), 332u);
  EXPECT_EQ(feedback.at<uint16_t>(0), 39);
  EXPECT_EQ(feedback.at<uint16_t>(2), 1);
  // The answer names the command at 9 and its group at 11, and repeats its own length at 35.
  EXPECT_EQ(feedback.at<uint16_t>(9), 35);
  EXPECT_EQ(feedback.at<int32_t>(11), 0);
  EXPECT_EQ(feedback.at<uint16_t>(25), 1);
  EXPECT_EQ(feedback.at<int32_t>(35), 332);
  // The wait is over: neither another merge nor a direct call of VornProbeCtrl_Feedback sends a
  // second answer.
  EXPECT_EQ(probeNbSubsysToWait, INT_MAX);
  merge();
  EXPECT_EQ(VornProbeCtrl_Feedback(0, nullptr, 1, 35), 0);
  EXPECT_TRUE(answers().empty()) << "once";
}

TEST_F(ProbeControl, MasterSyncOnlyChangesNothingButSynchronises) {
  ProbeRequest request(0, true, 2, true);
  request.put<int32_t>(request.add(35, 24) + 4, 41);
  ASSERT_EQ(send(request), 0);
  EXPECT_NE(LD.requests[0].samplesPerFrame, 41);
  EXPECT_EQ(probeCommand, 0) << "the master takes no part";
  // The count of subsystems to wait for is taken from the header even though the subcommand itself
  // is not applied.
  EXPECT_EQ(probeNbSubsysToWait, 2);
  EXPECT_EQ(probe.feedbackSent, 0);
}

TEST_F(ProbeControl, TheHostReadyCodeRaisesTheGroupsBitOnTheMaster) {
  ProbeRequest ready(2);
  ready.add(45, 22);
  ASSERT_EQ(send(ready), 0);
  EXPECT_TRUE(VornAcq_TestBit(statusAcq, 2, VORN_ACQ_BIT_HOST_READY));
  EXPECT_EQ(LD.requests[2].apply, 0) << "45 changes no parameter";
  // Away from the master the same request still returns 0, but leaves a warning in the log.
  VornMaster = 0;
  VornTest::LogCapture log;
  ASSERT_EQ(send(ready), 0);
  EXPECT_TRUE(log.contains("Please report NTReady warning 1!"));
}

TEST_F(ProbeControl, TheMonitoringDescriptionCarriesTheLoggersProbes) {
  ProbeRequest describe(24);
  describe.add(48, 24);
  ASSERT_EQ(send(describe), 0);
  std::vector<QueuedMessage> got = answers();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes.size(), 332u) << "without a logger the fields are zero";
  EXPECT_EQ(got[0].at<int32_t>(51), 0);

  // Three names in one array, separated by zero bytes. sizeof counts those and the final
  // terminator: 20 + 17 + 12 = 49, where strlen would stop after the first name.
  char names[] = "Sync Handler Jitter\0Synchronized IOs\0ex1_wait io";
  MonLogger logger{};
  logger.enabled = 1;
  logger.nbProbes = 3;
  logger.nbCommProbes = 0;
  logger.nbIoEventProbes = 1;
  logger.ioEventProbes[0] = 2;
  logger.cpuMHz = 2400.7;
  logger.stampsSize = 48;
  logger.startOffset = 12.5;
  logger.packedNames = names;
  logger.packedNamesSize = sizeof names;
  pMonLogger = &logger;
  // The slots are sized at init from the names, so probe control has to be closed and set up again
  // once the logger is in place: (332 + 49) * 5 = 1905 bytes.
  VornProbeCtrl_Close();
  ASSERT_EQ(VornProbeCtrl_Init(), 0);
  EXPECT_EQ(mMemory.memory()->headers[1].dataSize, static_cast<int>((332 + sizeof names) * 5));
  ASSERT_EQ(send(describe), 0);
  got = answers();
  ASSERT_EQ(got.size(), 1u);
  const QueuedMessage& d = got[0];
  ASSERT_EQ(d.bytes.size(), 332u + sizeof names);
  EXPECT_EQ(d.at<int32_t>(35), static_cast<int32_t>(332 + sizeof names));
  EXPECT_EQ(d.at<uint16_t>(9), 48);
  EXPECT_EQ(d.at<int32_t>(43), 1);
  // The fraction of 2400.7 is cut off, not rounded.
  EXPECT_EQ(d.at<uint32_t>(47), 2400u);
  EXPECT_EQ(d.at<int32_t>(51), 3);
  EXPECT_EQ(d.at<int32_t>(55), 1);
  EXPECT_EQ(d.at<uint16_t>(59), 2);
  EXPECT_EQ(d.at<int32_t>(315), 48);
  EXPECT_EQ(d.at<double>(319), 12.5);
  EXPECT_EQ(d.at<int32_t>(327), static_cast<int32_t>(sizeof names));
  // The names start at 331, one byte inside the 332 of the fixed size, so they end at 380 of the
  // 381 bytes.
  EXPECT_EQ(std::memcmp(d.bytes.data() + 331, names, sizeof names), 0);

  ProbeRequest list(24);
  // The monitoring group refuses a 41, which group 0 accepts.
  list.add(41, 28);
  VornTest::LogCapture log;
  EXPECT_EQ(send(list), -1);
  EXPECT_TRUE(log.contains("Monitoring: received invalid command 41"));
}

TEST_F(ProbeControl, TooManyMonitoringNamesAreRefusedAtInit) {
  // One byte over the limit, the smallest size that has to be refused.
  std::vector<char> names(VORN_PROBE_NAMES_LIMIT + 1, 'x');
  MonLogger logger{};
  logger.enabled = 1;
  logger.packedNames = names.data();
  logger.packedNamesSize = static_cast<int32_t>(names.size());
  pMonLogger = &logger;
  VornTest::LogCapture log;
  EXPECT_EQ(VornProbeCtrl_Init(), 7);
  EXPECT_TRUE(log.contains("is greater than available limit (66048)"));
  EXPECT_TRUE(log.contains("Remove some user monitoring probes to fix the problem."));
}

TEST_F(ProbeControl, TheMonitoringControllerSizesGroupTwentyFive) {
  MonLogger logger{};
  logger.enabled = 1;
  logger.nbProbes = 22;
  pMonLogger = &logger;
  AcqGroupRequest& controller = LD.requests[VORN_ACQ_MONITORING_GROUP];
  // The calls build on each other: the controller's counts are checked after
  // VornMonitoring_FinishCtrlInit, the id table exists after VornAcq_MonitoringInit, and its
  // contents are read after VornProbeCtrl_Init. 22 probes give 2 * 22 = 44 signals.
  ASSERT_EQ(VornMonitoring_InitController(&logger), 0);
  ASSERT_EQ(VornMonitoring_FinishCtrlInit(&controller), 0);
  EXPECT_EQ(controller.decimation, 1);
  EXPECT_EQ(controller.nbDynIds, 44);
  EXPECT_EQ(controller.nbHeaderPairs, 22);
  EXPECT_EQ(controller.maxDynamicSignals, 44);
  ASSERT_EQ(VornAcq_MonitoringInit(&controller), 0);
  ASSERT_NE(controller.dynIds, nullptr);
  VornProbeCtrl_Close();
  ASSERT_EQ(VornProbeCtrl_Init(), 0);
  // The ids count from 0 and the first halves of the pairs from 1, so index 43 holds 43 in one
  // table and 44 in the other.
  EXPECT_EQ(controller.dynIds[43], 43);
  int32_t pair[2];
  std::memcpy(pair, controller.headerPairs + 8 * 43, 8);
  EXPECT_EQ(pair[0], 44);
  EXPECT_EQ(pair[1], 0);
}

}  // namespace
