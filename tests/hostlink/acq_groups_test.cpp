// Acquisition groups: the send block's registration, the groups' sizing from the environment,
// triggers, the group information blob and the exchange of group use with a control process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "hostlink/sys_ctrl.h"
#include "node/hosttool/host_link.h"
#include "rtcore/control_messages.h"
#include "rtcore/control_process.h"
#include "tests/hostlink/acq_fixture.h"
#include "tests/support/test_support.h"

namespace {

using VornTest::SendBlock;

// Follows acquisition groups from environment text to registration, triggers, buffer sizes and the
// exchange with other subsystems. A test calls init(), which reads MaxDynamicSignals, then
// initializes send blocks, which register groups, then registers triggers, and last calls
// VornAcq_MemInit, which completes the groups and sizes their buffers. The order matters because
// later stages build on what earlier ones left in LD, StatusLocal and ACTIVE_ACQGR_MASK. The last
// tests run VornAcq_Synchronize against a thread on a socket pair. Blocks and messages number
// groups from 1, while indexes, environment texts and use records count from 0.
class AcqGroups : public VornTest::AcqTest {};

TEST_F(AcqGroups, MaxDynamicSignalsSizesTheGroupsItNames) {
  struct Case {
    const char* text;
    int result;
    const char* message;
  };
  // The text is a count followed by that many pairs of group index and maximum: 2/3/10/24/5 asks
  // for 10 at index 3 and 5 at index 24. An index outside 0 to 24 returns -2 and a bad maximum
  // returns -3. 65536 is refused like a negative value, with the same wording. An empty text is no
  // error.
  const Case cases[] = {
      {"2/3/10/24/5", 0, nullptr},
      {"1/25/4", -2, "Error getting max dynamic signals. Acquisition group 25 is invalid !"},
      {"1/-1/4", -2, "Acquisition group -1 is invalid !"},
      {"2/3/10/2/-1", -3, "Error getting max dynamic signals. Found negative value -1 !"},
      {"1/3/65536", -3, "Found negative value 65536 !"},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    mEnv.set("MaxDynamicSignals", c.text);
    VornTest::LogCapture log;
    EXPECT_EQ(init(), c.result);
    if (c.message != nullptr) {
      EXPECT_TRUE(log.contains(c.message)) << c.text;
    }
  }
  // The loop ended with the empty text, so the valid one is set and read again before its effects
  // are checked.
  mEnv.set("MaxDynamicSignals", "2/3/10/24/5");
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(mRequests, LD.requests) << "the probe-control data is the request table";
  EXPECT_EQ(request(3).maxDynamicSignals, 10) << "group 4";
  EXPECT_EQ(request(24).maxDynamicSignals, 0) << "group 25 takes its maximum from the monitoring controller";
  ASSERT_NE(request(3).dynIds, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(request(3).dynIds[i], -1);
  EXPECT_EQ(LD.initialised, 1);
}

TEST_F(AcqGroups, TheSendBlockRegistersItsInputsAsTheGroupsFixedSignals) {
  ASSERT_EQ(init(), 0);
  // The registration message belongs to the debug output, so the print level is raised before the
  // block initializes.
  global_print_level = VORN_LEVEL_DEBUG_INIT;
  VornTest::LogCapture log;
  double a = 1.0, b = 2.0, c = 3.0, d = 4.0;
  SendBlock block(3.0, {&a, &b, &c, &d});
  block.initialize();
  EXPECT_TRUE(log.contains("Successfully registered acq group 3 for 4 fixed signals and 0 max dynamic signals"));
  EXPECT_EQ(block.work()[0], 0);
  EXPECT_EQ(block.work()[1], 3);
  const AcqGroup& g = group(2);
  EXPECT_EQ(g.active, 1);
  EXPECT_EQ(g.state, 1);
  EXPECT_EQ(g.nbFixedSignals, 4);
  ASSERT_NE(g.signals, nullptr);
  EXPECT_EQ(g.signals[3], &d);
  // Kinds of groups start at 6, so index 2 gives 6 + 2 = 8. The same sum selects the row in the
  // shared headers, which is why the sizing test finds group 1 at headers[6] and group 5 at
  // headers[10].
  EXPECT_EQ(g.client.kind, 8);
  EXPECT_EQ(g.client.frameCount, 2);
  ASSERT_EQ(LD.nbRegistered, 1);
  EXPECT_EQ(LD.registered[0], 2);
  EXPECT_TRUE(VornAcq_TestBit(StatusLocal, 2, VORN_ACQ_BIT_STARTED));
  EXPECT_TRUE(VornAcq_TestBit(StatusRequest, 2, VORN_ACQ_BIT_STARTED));
  // The groups' nibbles start in word 1, eight slots to a word. Slot 2 is nibble 2 of word 1,
  // hence 0xF00, and slot 24 lands in word 1 + 24 / 8 = 4, as checked further down.
  EXPECT_EQ(ACTIVE_ACQGR_MASK.word[1], 0xF00u) << "all four bits of slot 2";
  ASSERT_EQ(VornRecvSimulinkData.count, 1);
  EXPECT_EQ(VornRecvSimulinkData.blocks[0].width, 4);
  EXPECT_EQ(VornRecvSimulinkData.blocks[0].group, 2);
  // This compares addresses: the entry refers to the block's own pointer array, so the block has
  // to live as long as the entry is used.
  EXPECT_EQ(VornRecvSimulinkData.blocks[0].signals, block.pointers());

  SendBlock monitoring(25.0, {&a});
  monitoring.initialize();
  EXPECT_EQ(group(24).nbFixedSignals, 1) << "group 25 fills slot 24";
  EXPECT_EQ(ACTIVE_ACQGR_MASK.word[4], 0xFu) << "slot 24: nibble 0 of word 4";
  EXPECT_EQ(VornErrorStatus, 0);
}

TEST_F(AcqGroups, ABadGroupNumberStopsTheModelAndRegistersNothing) {
  ASSERT_EQ(init(), 0);
  // The values lie just outside the range 1 to 25 on both sides, plus one clearly negative number.
  for (double number : {0.0, 26.0, -3.0}) {
    // The error state outlives a round, so without the reset the status and source left by the
    // first bad number would satisfy the checks for the next ones.
    VornErrorState_Reset();
    VornTest::LogCapture log;
    double a = 0.0;
    SendBlock block(number, {&a});
    block.initialize();
    EXPECT_TRUE(log.contains("Bad acquisition group number: " + std::to_string(static_cast<int>(number))));
    EXPECT_EQ(VornErrorStatus, 16);
    EXPECT_STREQ(VornSourceError, "VN_SEND");
  }
  EXPECT_EQ(LD.nbRegistered, 0);
  EXPECT_EQ(VornRecvSimulinkData.count, 0);
}

TEST_F(AcqGroups, MainLoopStartCompletesTheGroupsAndSizesTheirBuffers) {
  mEnv.set("MaxDynamicSignals", "1/4/3");
  // Pairs of group index and samples per signal. Index 0 gets 1000 and index 4 gets 50. Index 30
  // is out of range, index 1 asks for 0 samples, and index 2 has no size after it, so these last
  // three end in messages instead of buffers.
  mEnv.set("AcquisitionMemory", "0,1000,4,50,30,10,1,0,2");
  ASSERT_EQ(init(), 0);
  double values[5] = {};
  SendBlock one(1.0, {&values[0], &values[1], &values[2], &values[3], &values[4]});
  one.initialize();
  SendBlock two(2.0, {&values[0]});
  two.initialize();
  const double* const* signal = one.pointers();
  // The arguments are signal, level, output, group index, type and offset. The block's type counts
  // from 1 and is stored one lower, so the 2 given here shows up as 1 in request(1). It is
  // registered before VornAcq_MemInit, which gives a default trigger to groups that have none.
  ASSERT_EQ(VornAcq_TriggerRegister(signal, signal + 1, nullptr, 1, 2, -5), 0) << "group 2 has a trigger block";

  VornTest::LogCapture log;
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  // Group 5 has only dynamic signals: registered now, with one dynamic id -1.
  EXPECT_EQ(group(4).active, 1);
  // No send block exists for group 5. Its maximum of 3 from the environment is what makes it a
  // group, and its only signal points at the dummy value.
  EXPECT_EQ(request(4).nbDynIds, 1);
  EXPECT_EQ(request(4).dynIds[0], -1);
  EXPECT_EQ(group(4).signals[0], &VornAcqDummmy);
  // Group 1 without a trigger block: the default trigger, type 3 without signal.
  EXPECT_EQ(request(0).triggerType, 3);
  EXPECT_EQ(request(0).triggerSignal, nullptr);
  EXPECT_EQ(group(0).triggerHasSignals, 0);
  EXPECT_TRUE(VornAcq_TestBit(StatusLocal, 0, VORN_ACQ_BIT_TRIGGER));
  EXPECT_EQ(request(1).triggerType, 1) << "the block's trigger stays";
  EXPECT_EQ(request(1).triggerOffset, -5);

  // One frame takes 8 * 1000 + 0 + 8 * 1000 * 5 + 4168 = 52168 bytes, and the buffer holds two
  // frames, 104336 bytes. The terms are long long, so the products are not formed in int.
  const long long n = 1000, d = 0, fixed = 5;
  EXPECT_EQ(mMemory.memory()->headers[6].dataSize, (8 * n + 8 * d + 8 * n * (d + fixed) + 4168) * 2);
  const CS_FrameRecord& slot0 = mMemory.memory()->headers[6].frames[0];
  // Half of the buffer less the data offset of 4142 remains for a frame: 52168 - 4142 = 48026
  // bytes.
  EXPECT_EQ(slot0.frameSize, mMemory.memory()->headers[6].dataSize / 2 - 4142);
  EXPECT_EQ(mMemory.memory()->headers[6].triggerMode, 1);
  EXPECT_EQ(request(0).memorySize, 1000);
  // The same formula with 50 samples, 3 dynamic and no fixed signals: 400 + 24 + 1200 + 4168 =
  // 5792 bytes for a frame, 11584 for both.
  EXPECT_EQ(mMemory.memory()->headers[10].dataSize, (8 * 50 + 8 * 3 + 8 * 50 * 3 + 4168) * 2) << "group 5";
  EXPECT_EQ(mMemory.memory()->headers[7].dataSize, 0) << "group 2 is not named: no buffer";
  EXPECT_TRUE(log.contains("AcqInit: Invalid acquisition group 31."));
  EXPECT_TRUE(log.contains("AcqInit: Invalid acquisition memory size (0) for group 2."));
  EXPECT_TRUE(log.contains("AcqInit: Invalid acquisition memory size (0) for group 3.")) << "a missing size is 0";
  EXPECT_EQ(LD.frameDataOffset, 4142);
  EXPECT_EQ(VornBlobs_IdHasCallbackRegistered("STATIC_ACQ_INFO"), 1);
}

TEST_F(AcqGroups, AGroupAboveOneGibibyteIsSkipped) {
  // With the eight signals below, the samples of a single frame need 20000000 * 8 * 8 = 1280000000
  // bytes, which is already more than the 1073741824 of a gibibyte.
  mEnv.set("AcquisitionMemory", "0,20000000");
  ASSERT_EQ(init(), 0);
  std::vector<double> values(8);
  std::vector<double*> inputs;
  for (double& value : values) inputs.push_back(&value);
  SendBlock block(1.0, inputs);
  block.initialize();
  VornTest::LogCapture log;
  // An oversized group is not an error of the whole call: it returns 0 and only that group goes
  // without a buffer.
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  EXPECT_TRUE(log.contains("AcqInit: Invalid acquisition memory size (20000000) for group 1."));
  EXPECT_EQ(mMemory.memory()->headers[6].dataSize, 0);
}

TEST_F(AcqGroups, TriggerRegistrationRules) {
  ASSERT_EQ(init(), 0);
  double a = 0.0;
  SendBlock block(1.0, {&a});
  block.initialize();
  const double* const* signal = block.pointers();
  VornTest::LogCapture log;
  // A dynamic trigger replaces one that is already there, so it is refused while the group has
  // none.
  EXPECT_EQ(VornAcq_TriggerRegisterDynamic(signal, signal, nullptr, 0, 1, 0), -1);
  EXPECT_TRUE(log.contains("No trigger has been registered previously."));
  EXPECT_EQ(VornAcq_TriggerRegister(signal, signal, nullptr, 0, 6, 0), -1);
  EXPECT_TRUE(log.contains("Invalid trigger type (6) for acquisition group 1"));
  // The refused type 6 left nothing behind, otherwise this registration would fail as the second
  // one for the group.
  ASSERT_EQ(VornAcq_TriggerRegister(signal, signal, nullptr, 0, 2, 3), 0);
  EXPECT_EQ(request(0).triggerType, 1);
  EXPECT_EQ(group(0).triggerHasSignals, 1);
  EXPECT_EQ(VornAcq_TriggerRegister(signal, signal, nullptr, 0, 2, 3), -1);
  EXPECT_TRUE(log.contains("Found more than one VnTrigger for acq group 1."));
  EXPECT_EQ(VornAcq_TriggerRegisterDynamic(nullptr, nullptr, nullptr, 0, 5, 0), -1) << "dynamic types are 0 to 4";
  double output = 0.0;
  // A dynamic type is stored as given, without the shift by one that a block's type gets. Type 4
  // is accepted here with neither signal nor level.
  EXPECT_EQ(VornAcq_TriggerRegisterDynamic(nullptr, nullptr, &output, 0, 4, 7), 0);
  EXPECT_EQ(request(0).triggerType, 4);
  EXPECT_EQ(request(0).triggerOutput, &output);
  EXPECT_EQ(VnTrigInfoData[0].type, 1) << "the block's trigger is kept for a restore";

  // Unregistering clears the trigger bit in both the local status and the active mask, and a
  // repeat finds no trigger and returns -1.
  EXPECT_EQ(VornAcq_TriggerUnregister(0), 0);
  EXPECT_FALSE(VornAcq_TestBit(StatusLocal, 0, VORN_ACQ_BIT_TRIGGER));
  EXPECT_FALSE(VornAcq_TestBit(ACTIVE_ACQGR_MASK, 0, VORN_ACQ_BIT_TRIGGER));
  EXPECT_EQ(VornAcq_TriggerUnregister(0), -1);
}

TEST_F(AcqGroups, TheGroupInformationBlobDescribesGroupsOneToTwentyFive) {
  ASSERT_EQ(init(), 0);
  double a = 0.0;
  SendBlock one(1.0, {&a});
  one.initialize();
  SendBlock three(3.0, {&a});
  three.initialize();
  // Registered before VornAcq_MemInit, so group 1 keeps a trigger with signals while group 3
  // receives the default one without. The blob's first field tells the two apart.
  ASSERT_EQ(VornAcq_TriggerRegister(one.pointers(), one.pointers(), nullptr, 0, 1, 0), 0);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  void* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(AcqStatic_cb_fct(1, &data, &size), 0);
  // 25 records of 12 bytes: trigger flag at 0, logical node at 4, group index at 8. Group 3
  // therefore starts at 2 * 12 = 24 and group 25 at 24 * 12 = 288.
  ASSERT_EQ(size, 300u);
  const auto* bytes = static_cast<const uint8_t*>(data);
  auto u32 = [&](size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes + offset, 4);
    return value;
  };
  EXPECT_EQ(u32(0), 1u) << "group 1 has a trigger with signals";
  EXPECT_EQ(u32(4), 3u) << "logical node";
  EXPECT_EQ(u32(24), 0u) << "group 3's default trigger has none";
  EXPECT_EQ(bytes[24 + 8], 2) << "group index";
  EXPECT_EQ(bytes[288 + 8], 24);
}

// A control process of the test's own on one end of a socket pair: it reads message 27 and
// answers 28 with the records it was given.
class FakeControlProcess {
 public:
  // Puts one end of the pair in tmpCtrlSock, where VornAcq_Synchronize finds its control socket,
  // so the object has to exist before that call. The thread starts last because serve() uses mPeer
  // and mAnswer.
  explicit FakeControlProcess(std::vector<uint8_t> answer) : mAnswer(std::move(answer)) {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    tmpCtrlSock = ends[0];
    mPeer = ends[1];
    mThread = std::thread([this] { serve(); });
  }
  ~FakeControlProcess() {
    // serve() handles a single exchange and then returns. It must be finished before the
    // descriptors it uses are closed.
    mThread.join();
    ::close(mPeer);
    ::close(tmpCtrlSock);
    tmpCtrlSock = 0;
  }
  // Complete once VornAcq_Synchronize has returned 0, since serve() fills it before it sends the
  // answer.
  const std::vector<uint8_t>& received() const { return mReceived; }

 private:
  void serve() {
    uint8_t header[7];
    if (!VornHostTool::readExact(mPeer, header, sizeof header, 5000)) return;
    uint32_t length;
    std::memcpy(&length, header, 4);
    // The length in the header counts the 7 header bytes too, so the payload is what remains. A
    // reply with two records has 2 + 2 * 246 = 494 payload bytes and a total of 501.
    mReceived.resize(length - 7);
    if (!VornHostTool::readExact(mPeer, mReceived.data(), mReceived.size(), 5000)) return;
    std::vector<uint8_t> reply(7);
    const uint32_t total = static_cast<uint32_t>(7 + mAnswer.size());
    std::memcpy(reply.data(), &total, 4);
    reply[4] = CTRL_MSG_EXTRA_ANSWER;
    reply.insert(reply.end(), mAnswer.begin(), mAnswer.end());
    VornHostTool::writeAll(mPeer, reply.data(), reply.size());
  }
  std::vector<uint8_t> mAnswer;
  std::vector<uint8_t> mReceived;
  int mPeer = -1;
  std::thread mThread;
};

// One group-use record: {u16 240, u16 node, u16 kind, 30 entries {u8 used, u8 trigger, u16, i32 offset}}.
std::vector<uint8_t> useRecord(uint16_t node, const std::vector<std::tuple<int, bool, int32_t>>& groups) {
  // 6 bytes of head and 30 entries of 8 bytes make 246; the leading length of 240 covers the
  // entries alone. Zeros mark a group as unused, so only listed groups are written. Index 2 has
  // its flags at 22 and 23 and its offset at 26.
  std::vector<uint8_t> record(246, 0);
  const uint16_t length = 240;
  std::memcpy(record.data(), &length, 2);
  std::memcpy(record.data() + 2, &node, 2);
  for (const auto& [g, trigger, offset] : groups) {
    record[6 + 8 * g] = 1;
    record[7 + 8 * g] = trigger ? 1 : 0;
    std::memcpy(record.data() + 10 + 8 * g, &offset, 4);
  }
  return record;
}

// The count is a separate argument so that a test can announce more records than it delivers.
std::vector<uint8_t> reply(const std::vector<std::vector<uint8_t>>& records, uint16_t count) {
  std::vector<uint8_t> bytes(2);
  std::memcpy(bytes.data(), &count, 2);
  for (const auto& record : records) bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

class AcqSynchronize : public VornTest::AcqTest {
 protected:
  void SetUp() override {
    AcqTest::SetUp();
    nbSubSys = 2;
    VornLogicalNode = 1;
    mSavedAutoRun = VornAutoRunMode;
    VornAutoRunMode = 0;
    ASSERT_EQ(init(), 0);
    // The blocks are members because the registered groups and triggers point into them and at
    // mValue for the whole test.
    mOne = std::make_unique<SendBlock>(1.0, std::vector<double*>{&mValue});
    mOne->initialize();
    mThree = std::make_unique<SendBlock>(3.0, std::vector<double*>{&mValue});
    mThree->initialize();
    ASSERT_EQ(VornAcq_TriggerRegister(mOne->pointers(), mOne->pointers(), nullptr, 0, 2, -4), 0);
  }
  void TearDown() override {
    VornAutoRunMode = mSavedAutoRun;
    AcqTest::TearDown();
  }
  double mValue = 0.0;
  std::unique_ptr<SendBlock> mOne, mThree;
  uint8_t mSavedAutoRun = 0;
};

TEST_F(AcqSynchronize, AGroupUsedElsewhereBecomesSharedAndTakesTheOtherTriggersOffset) {
  // The reply holds this node's own record as well. It must not count as use elsewhere, or group 1
  // would become shared. Node 2 adds a trigger for group 3, which has none here, and names group
  // 7, which is not active here.
  FakeControlProcess control(reply({useRecord(1, {{0, true, -4}, {2, false, 0}}), useRecord(2, {{2, true, -9}, {6, true, 1}})}, 2));
  ASSERT_EQ(VornAcq_Synchronize(), 0);
  EXPECT_EQ(group(2).shared, 1) << "group 3 is used by node 2 too";
  EXPECT_EQ(request(2).triggerOffset, -9);
  EXPECT_EQ(group(0).shared, 0) << "group 1 only here";
  EXPECT_EQ(request(0).triggerOffset, -4);
  EXPECT_EQ(group(6).active, 0) << "a group not active here is left alone";

  // What this subsystem published: its two groups, group 1 with its trigger and offset.
  const std::vector<uint8_t>& sent = control.received();
  ASSERT_EQ(sent.size(), 246u);
  EXPECT_EQ(sent[6 + 0], 1);
  EXPECT_EQ(sent[7 + 0], 1);
  int32_t offset;
  std::memcpy(&offset, sent.data() + 10, 4);
  EXPECT_EQ(offset, -4);
  // Group 3 has index 2, so its entry starts 16 bytes after the first.
  EXPECT_EQ(sent[6 + 16], 1);
  EXPECT_EQ(sent[7 + 16], 0);
}

TEST_F(AcqSynchronize, AMalformedReplyIsRefused) {
  const std::vector<std::vector<uint8_t>> cases = {
      reply({useRecord(1, {{0, true, 0}})}, 2),  // count above the records
      {1},                                        // no count
  };
  for (const auto& answer : cases) {
    FakeControlProcess control(answer);
    EXPECT_EQ(VornAcq_Synchronize(), -2);
  }
  std::vector<uint8_t> shortRecord = reply({useRecord(2, {{2, true, -1}})}, 1);
  const uint16_t tooShort = 100;
  // The first record's length follows the two count bytes. The reply has its full size, so only
  // the stated 100 in place of 240 can cause the refusal.
  std::memcpy(shortRecord.data() + 2, &tooShort, 2);
  FakeControlProcess control(shortRecord);
  EXPECT_EQ(VornAcq_Synchronize(), -2);
  EXPECT_EQ(group(2).shared, 0);
}

TEST_F(AcqSynchronize, ALoneSubsystemOrAutoRunExchangesNothing) {
  tmpCtrlSock = 0;  // an exchange would fail with no socket
  nbSubSys = 1;
  EXPECT_EQ(VornAcq_Synchronize(), 0);
  nbSubSys = 2;
  VornAutoRunMode = 1;
  EXPECT_EQ(VornAcq_Synchronize(), 0);
  VornAutoRunMode = 0;
  // With two subsystems and auto-run off the exchange is attempted and fails, which shows that the
  // two calls above returned 0 because they skipped it.
  EXPECT_EQ(VornAcq_Synchronize(), -2);
}

}  // namespace
