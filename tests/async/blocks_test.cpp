// The send and receive blocks through their S-function records, as the model drives them.
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "async/async_region.h"
#include "async/async_registry.h"
#include "async/async_sfunctions.h"
#include "async/async_shm.h"
#include "runtime/callbacks.h"
#include "rtcore/error_state.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "tests/async/async_fixture.h"
#include "tests/support/block_record.h"

using VornTest::BlockRecord;
using namespace AsyncRegion;
using Clock = std::chrono::steady_clock;

namespace {

// Gives 3 + 5 + 5 = 13 parameters before the extras. The mode is passed one higher than the record
// holds it. Extras count up from 13.0, so each one's value equals its position in the list.
std::vector<std::vector<double>> sendParams(double ctrlId, double sendId, double modePlusOne, int extra = 0) {
  std::vector<std::vector<double>> p = {BlockRecord::real(ctrlId), BlockRecord::real(sendId),
                                        BlockRecord::real(modePlusOne)};
  for (int i = 0; i < 5; ++i) p.push_back(BlockRecord::real(0.5 + i));
  for (int i = 0; i < 5; ++i) p.push_back(BlockRecord::text("send text " + std::to_string(i)));
  for (int i = 0; i < extra; ++i) p.push_back(BlockRecord::real(13.0 + i));
  return p;
}

// One parameter fewer than a send block, as there is no mode: 2 + 5 + 5 = 12. Extras therefore
// start at 12.0, again equal to their position.
std::vector<std::vector<double>> recvParams(double ctrlId, double recvId, int extra = 0) {
  std::vector<std::vector<double>> p = {BlockRecord::real(ctrlId), BlockRecord::real(recvId)};
  for (int i = 0; i < 5; ++i) p.push_back(BlockRecord::real(1.5 + i));
  for (int i = 0; i < 5; ++i) p.push_back(BlockRecord::text("recv text " + std::to_string(i)));
  for (int i = 0; i < extra; ++i) p.push_back(BlockRecord::real(12.0 + i));
  return p;
}

// The two inputs are the trigger, of width 1, and the data; the single output is the send count.
std::unique_ptr<BlockRecord> sendBlock(std::vector<std::vector<double>> params, int width = 5) {
  return std::make_unique<BlockRecord>(sfun_send_async, std::move(params), std::vector<int>{1, width},
                                       std::vector<int>{1});
}
// The only input is one value; the outputs are two single values and then the received data of the
// given width.
std::unique_ptr<BlockRecord> recvBlock(std::vector<std::vector<double>> params, int width = 5) {
  return std::make_unique<BlockRecord>(sfun_recv_async, std::move(params), std::vector<int>{1},
                                       std::vector<int>{1, 1, width});
}

// The block keeps its record in pointer work slot 0. Started without the run time it leaves null
// there, so check before reading through it.
AsyncSendBlock* sendRecord(BlockRecord& b) { return static_cast<AsyncSendBlock*>(ssGetPWork(b.S())[0]); }
AsyncRecvBlock* recvRecord(BlockRecord& b) { return static_cast<AsyncRecvBlock*>(ssGetPWork(b.S())[0]); }

// Runs with dravikstruct set, without which a block's start allocates no record. The base class
// resets the shared state around it.
class Blocks : public AsyncTest::AsyncFixture {
 protected:
  void SetUp() override {
    AsyncFixture::SetUp();
    dravikstruct = 1;
  }
  void TearDown() override {
    dravikstruct = 0;
    AsyncFixture::TearDown();
  }
  // Keeps the trace lines that begin with the prefix; rfind with position 0 matches only at the
  // start of the line.
  std::vector<std::string> sendLines() const {
    std::vector<std::string> lines;
    for (const auto& line : traceLines()) {
      if (line.rfind("send 0 ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }
  // The controller as its block enters it: the registry and its creation callback.
  AsyncCtrlBlock* enterController(int id) {
    AsyncCtrlBlock* c = addController(id);
    // Priority 2 puts the region's creation between the blocks' registration (1) and their
    // attachment (3); sample time 0.0 is the one the tests pass to CB_VornAfterInit.
    Register_CB_Init(c, CB_AfterInit_GenAsync_Ctrl, 2, 0.0);
    return c;
  }
};

TEST_F(Blocks, TooFewParametersSetOnlyTheErrorAndTheExpectedCount) {
  auto send = sendBlock({BlockRecord::real(1)});
  EXPECT_STREQ(send->modelError(), "Too few parameters provided, expects at least 13 parameters.");
  EXPECT_EQ(ssGetNumSFcnParams(send->S()), 13);
  EXPECT_EQ(ssGetNumInputPorts(send->S()), 0);
  EXPECT_EQ(ssGetNumPWork(send->S()), 0);
  // Eleven parameters are one short of the twelve needed, which tests the boundary itself; the
  // send block above is far below its own.
  auto recv = recvBlock(std::vector<std::vector<double>>(11, BlockRecord::real(1)));
  EXPECT_STREQ(recv->modelError(), "Too few parameters provided, expects at least 12 parameters.");
  EXPECT_EQ(ssGetNumSFcnParams(recv->S()), 12);
  EXPECT_EQ(ssGetNumOutputPorts(recv->S()), 0);
}

// The two extras raise the send block's expected count from 13 to 15, so the count follows what
// was passed rather than a fixed number.
TEST_F(Blocks, SizesAndSampleTimesAreDeclared) {
  auto send = sendBlock(sendParams(1, 1, 3, 2), 4);
  SimStruct* S = send->S();
  EXPECT_EQ(send->modelError(), nullptr);
  EXPECT_EQ(ssGetNumSFcnParams(S), 15);
  EXPECT_EQ(ssGetNumInputPorts(S), 2);
  EXPECT_EQ(ssGetInputPortWidth(S, 0), 1);
  EXPECT_EQ(ssGetInputPortWidth(S, 1), 4);  // resolved by the model
  EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, 0), 1);
  EXPECT_EQ(ssGetInputPortDirectFeedThrough(S, 1), 1);
  EXPECT_EQ(ssGetNumOutputPorts(S), 1);
  EXPECT_EQ(ssGetOutputPortWidth(S, 0), 1);
  auto recv = recvBlock(recvParams(1, 1), 3);
  SimStruct* R = recv->S();
  EXPECT_EQ(ssGetNumInputPorts(R), 1);
  EXPECT_EQ(ssGetNumOutputPorts(R), 3);
  EXPECT_EQ(ssGetOutputPortWidth(R, 2), 3);
  for (SimStruct* s : {S, R}) {
    EXPECT_EQ(ssGetNumPWork(s), 1);
    EXPECT_EQ(ssGetNumIWork(s), 0);
    EXPECT_EQ(ssGetNumRWork(s), 0);
    EXPECT_EQ(ssGetNumSampleTimes(s), 1);
    EXPECT_EQ(ssGetOptions(s), 0x12u);
    EXPECT_EQ(ssGetSampleTime(s, 0), INHERITED_SAMPLE_TIME);
    EXPECT_EQ(ssGetOffsetTime(s, 0), FIXED_IN_MINOR_STEP_OFFSET);
  }
}

// One send parameter replaced by a value, and the record field to read back.
struct DecodeCase {
  int position;
  double value;
  int sendField;  // what the send record holds then: 0 ctrlId, 1 sendId, 2 sendMode
  long long expected;
};

// Values are cut towards zero and then narrowed to the field: 257.9 becomes 257 and, in the
// eight-bit ctrlId, 1; -3.7 becomes -3. The mode has one subtracted first, so 0.0 gives -1, stored
// as 255.
TEST_F(Blocks, ParametersAreDecodedByPosition) {
  const DecodeCase cases[] = {
      {0, 257.9, 0, 1},  {0, 1.0, 0, 1},    {1, -3.7, 1, -3},     {1, 42.99, 1, 42},
      {2, 1.0, 2, 0},    {2, 2.0, 2, 1},    {2, 3.0, 2, 2},       {2, 0.0, 2, 255},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.position);
    auto params = sendParams(1, 1, 3);
    params[static_cast<size_t>(k.position)] = BlockRecord::real(k.value);
    auto block = sendBlock(params);
    block->start();
    AsyncSendBlock* r = sendRecord(*block);
    ASSERT_NE(r, nullptr);
    long long got = k.sendField == 0 ? r->ctrlId : k.sendField == 1 ? r->sendId : r->sendMode;
    EXPECT_EQ(got, k.expected);
    block->terminate();
  }
  auto send = sendBlock(sendParams(1, 1, 3));
  send->start();
  AsyncSendBlock* s = sendRecord(*send);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->floatParams[i], 0.5 + i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(s->stringParams[i]), "send text " + std::to_string(i));
  EXPECT_EQ(s->extraCount, 0);
  EXPECT_EQ(s->extraParams, nullptr);
  // The id 513 is 2 * 256 + 1 and keeps only the 1. The receive id 3000000000 is beyond a signed
  // 32-bit int and has to survive unsigned. The three extras are 12, 13 and 14, so the last one
  // reads 14.0.
  auto recv = recvBlock(recvParams(513, 3000000000.0, 3));
  recv->start();
  AsyncRecvBlock* r = recvRecord(*recv);
  EXPECT_EQ(r->ctrlId, 1);
  EXPECT_EQ(r->recvId, 3000000000u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r->floatParams[i], 1.5 + i);
  EXPECT_EQ(std::string(r->stringParams[4]), "recv text 4");
  ASSERT_EQ(r->extraCount, 3);
  EXPECT_EQ(r->extraParams[2], 14.0);
  EXPECT_EQ(r->width, 5);
  send->terminate();
  recv->terminate();
}

TEST_F(Blocks, WithoutTheRunTimeNothingIsAllocated) {
  dravikstruct = 0;
  auto send = sendBlock(sendParams(1, 1, 3));
  auto recv = recvBlock(recvParams(1, 1));
  // Counted after both blocks are built, so only what start allocates could change the number.
  uint64_t before = VornTest::allocationCount();
  send->start();
  recv->start();
  EXPECT_EQ(VornTest::allocationCount(), before);
  EXPECT_EQ(sendRecord(*send), nullptr);
  EXPECT_EQ(recvRecord(*recv), nullptr);
  // Outputs and terminate run with a null record here and must cope with it.
  send->outputs();
  recv->outputs();
  send->terminate();
  recv->terminate();
}

// One failing set-up: whether a controller is entered, whether a second block with the same id is
// started, and the log texts and error source expected.
struct RegisterCase {
  const char* what;
  bool controller;
  bool duplicate;
  std::vector<std::string> texts;
  const char* source;
};

TEST_F(Blocks, RegistrationFailuresRaiseError42BeforeAnyStep) {
  const RegisterCase cases[] = {
      {"send without controller", false, false, {"SendAsync icon 7: No Asynchronous Controller found with ID 2"},
       "SendRegisterIcon"},
      {"duplicate send id", true, true, {"SendAsync icon 7: A Send icon with ID 7 already exist"}, "SendRegisterIcon"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The resets drop the previous case's callbacks, ids and error. Without them an old block
    // would register again, and an old 42 could pass for a new one.
    VornCallbacks_Reset();
    AsyncRegistry_Reset();
    VornErrorState_Reset();
    VornTest::LogCapture log;
    if (k.controller) enterController(2);
    auto first = sendBlock(sendParams(2, 7, 3));
    auto second = sendBlock(sendParams(2, 7, 3));
    first->start();
    // The second block exists in both cases but registers only if started, so the duplicate arises
    // just where it is wanted.
    if (k.duplicate) second->start();
    CB_VornAfterInit(0.0);
    for (const auto& text : k.texts) EXPECT_TRUE(log.contains(text)) << text;
    EXPECT_EQ(VornErrorStatus, 42);
    EXPECT_STREQ(VornSourceError, k.source);
    first->terminate();
    second->terminate();
  }
  // The receive block's forms: the id as %d (negative above 2^31), the duplicate in hex.
  VornCallbacks_Reset();
  AsyncRegistry_Reset();
  VornErrorState_Reset();
  VornTest::LogCapture log;
  auto lone = recvBlock(recvParams(3, 3000000000.0));
  // Printed as signed, 3000000000 becomes 3000000000 - 4294967296 = -1294967296, the number in the
  // expected text.
  lone->start();
  CB_VornAfterInit(0.0);
  EXPECT_TRUE(log.contains("RecvAsync icon -1294967296: No Asynchronous Controller found with ID 3"));
  EXPECT_STREQ(VornSourceError, "RecvRegisterIcon");
  VornCallbacks_Reset();
  // Clears the 42 raised by the lone block, so that the check below sees only the duplicate's. The
  // callback reset before it keeps the lone block from registering again.
  VornErrorState_Reset();
  enterController(3);
  auto a = recvBlock(recvParams(3, 26));
  auto b = recvBlock(recvParams(3, 26));
  a->start();
  b->start();
  CB_VornAfterInit(0.0);
  EXPECT_TRUE(log.contains("RecvAsync icon 26: A Recv icon with ID 0x1a already exist"));
  EXPECT_EQ(VornErrorStatus, 42);
  lone->terminate();
  a->terminate();
  b->terminate();
}

TEST_F(Blocks, ExtraParametersReachTheRegion) {
  AsyncCtrlBlock* c = enterController(1);
  auto send = sendBlock(sendParams(1, 1, 3, 2), 2);
  auto recv = recvBlock(recvParams(1, 1), 2);
  send->start();
  recv->start();
  CB_VornAfterInit(0.001);  // another sample time: nothing runs
  EXPECT_EQ(c->shmBase, nullptr);
  VornTest::LogCapture log;
  CB_VornAfterInit(0.0);  // registration (1), creation (2), attachment (3), in that order
  std::vector<std::string> order;
  for (const auto& text : log.texts()) {
    // The marker is 13 characters long, so the single character after it is the priority digit.
    // The two blocks register, the controller creates the region, and the two blocks attach: 1, 1,
    // 2, 3, 3.
    auto at = text.find("Calling prio ");
    if (at != std::string::npos) order.push_back(text.substr(at + 13, 1));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"1", "1", "2", "3", "3"}));
  ASSERT_NE(c->shmBase, nullptr);
  ASSERT_NE(sendRecord(*send)->area, nullptr);
  ASSERT_NE(recvRecord(*recv)->area, nullptr);
  // The arrays lie one after another, each a four-byte count followed by its doubles. The
  // controller's empty one takes bytes 0 to 3, the send block's count is at 4 with values at 8 and
  // 16, and the receive block's count follows at 24.
  size_t arrays = paramArraysStart(c->shmBase, static_cast<size_t>(c->shmSize));
  EXPECT_EQ(load<int32_t>(c->shmBase, arrays), 0);  // the controller's
  EXPECT_EQ(load<int32_t>(c->shmBase, arrays + 4), 2);
  EXPECT_EQ(load<double>(c->shmBase, arrays + 8), 13.0);
  EXPECT_EQ(load<double>(c->shmBase, arrays + 16), 14.0);
  EXPECT_EQ(load<int32_t>(c->shmBase, arrays + 24), 0);  // the receive block's, with 12 parameters
  EXPECT_EQ(VornErrorStatus, 0);
  // Taken before terminate, so that the last check reads the region directly and not through the
  // block's record.
  uint8_t* area = sendRecord(*send)->area;
  send->terminate();
  recv->terminate();
  EXPECT_EQ(load<int32_t>(area, kSendId), 1);  // the mapping outlives the blocks
}

TEST_F(Blocks, StepsExchangeWithTheProcess) {
  // Runs modes 1, 0 and 2 in that order, each with a controller id of its own.
  for (int modePlusOne : {2, 1, 3}) {
    SCOPED_TRACE(modePlusOne);
    // Each pass starts afresh: callbacks left from the previous pass would reach blocks already
    // terminated, and old trace lines would upset the count of sends. The earlier controllers stay
    // with the fixture until TearDown.
    VornCallbacks_Reset();
    AsyncRegistry_Reset();
    std::remove(tracePath().c_str());
    AsyncCtrlBlock* c = enterController(modePlusOne);
    auto send = sendBlock(sendParams(modePlusOne, 4, modePlusOne), 3);
    auto recv = recvBlock(recvParams(modePlusOne, 5), 3);
    send->start();
    recv->start();
    CB_VornAfterInit(0.0);
    ASSERT_NE(sendRecord(*send)->area, nullptr);
    // Started only after CB_VornAfterInit has created the region, whose name and size are the
    // process's arguments.
    auto child = startQorlink(c);
    int sends = 0;
    for (int step = 0; step < 40; ++step) {
      // Triggers at steps 0, 10, 20 and 30, so 40 steps make four sends. The data changes on every
      // step, which shows whether a send took the values of its own step.
      send->input(0)[0] = step % 10 == 0 ? 1.0 : 0.0;
      for (int i = 0; i < 3; ++i) send->input(1)[static_cast<size_t>(i)] = step + 0.25 * i;
      recv->input(0)[0] = -step;
      auto before = Clock::now();
      send->outputs();
      recv->outputs();
      EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(ASYNC_WAIT_TIMEOUT_MS));  // no wait ran out
      if (send->input(0)[0] > 0.5) {
        ++sends;
        // Modes 0 and 2 do not wait for the process; the test does, so each send is taken alone.
        auto deadline = Clock::now() + std::chrono::seconds(3);
        // On a time-out the loop simply goes on; the line count after the steps then reports the
        // missing send.
        while (sendLines().size() < static_cast<size_t>(sends) && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (modePlusOne == 2) {
        EXPECT_EQ(send->output(0)[0], sends);  // exact in mode 1
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Let the process catch up with mode 2, then read what it left.
    auto deadline = Clock::now() + std::chrono::seconds(3);
    // Steps with the trigger low, which adds no fifth send but lets the block refresh its count
    // output until it reaches 4 or three seconds pass.
    while (send->output(0)[0] != 4.0 && Clock::now() < deadline) {
      send->input(0)[0] = 0.0;
      send->outputs();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(send->output(0)[0], 4.0);
    std::vector<std::string> lines = sendLines();
    ASSERT_EQ(lines.size(), 4u);
    // The first send carries step 0 and the fourth step 30, each with its sequence number after
    // the block index.
    EXPECT_EQ(lines[0], "send 0 1 0 0.25 0.5");
    EXPECT_EQ(lines[3], "send 0 4 30 30.25 30.5");
    // One more receive step fetches what the process echoed after the loop's last one: the fourth
    // send's data. The input still holds the -39 of step 39, which the region must show.
    recv->outputs();
    EXPECT_EQ(recv->output(0)[0], 4.0);
    EXPECT_EQ(recv->outputValues(2), (std::vector<double>{30.0, 30.25, 30.5}));
    EXPECT_EQ(load<double>(recvRecord(*recv)->area, kRecvInputValue), -39.0);
    EXPECT_EQ(VornErrorStatus, 0);
    // The stop state goes into the region before the post, so that the process finds it when the
    // post reaches it, and its exit with 0 is checked. The state then returns to paused, because
    // the next pass starts its own process.
    VornExecState = VORN_EXEC_STOP;
    AsyncShm_WriteState(c);
    AsyncShm_PostMainSend(c);
    EXPECT_EQ(child->wait(std::chrono::seconds(5)), 0);
    VornExecState = VORN_EXEC_PAUSED;
    send->terminate();
    recv->terminate();
  }
}

}  // namespace
