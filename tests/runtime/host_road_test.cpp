// The road of a host command through the run time: a host connected over loopback sends execute
// to the request port; a pass of the execution loop hands it to the system-control handler, the
// next merge runs the model, and the notification and the feedback wait in the system-control
// shared memory for the sender.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostlink/host_request.h"
#include "hostlink/sys_ctrl.h"
#include "node/hosttool/host_link.h"
#include "runtime/callbacks.h"
#include "rtcore/command_line.h"
#include "rtcore/error_state.h"
#include "rtcore/rt_shmem.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/exec_loop.h"
#include "runtime/host_request_handlers.h"
#include "runtime/signals.h"
#include "tests/hostlink/client_server_fixture.h"
#include "tests/os/fake_clock.h"
#include "tests/runtime/exec_loop_fixture.h"
#include "tests/runtime/fixture_model.h"
#include "tests/support/test_support.h"

namespace {

// Ends a loop whose host request never arrives, so the test fails instead of hanging.
int gPausedPasses = 0;
void giveUpAfterManyPasses(void*) {
  if (++gPausedPasses == 20000) ButtonCommand = VORN_STATE_RESET;
}

struct SystemMessage {
  int command;
  int origin;
  int value;
  int marker;
};

std::vector<SystemMessage> queuedSystemMessages(SysCtrlShm* memory) {
  std::vector<SystemMessage> messages;
  for (int slot = 0; slot < memory->writeSlot; ++slot) {
    const SysMsgHeader* header = VornSystemCtrl_SlotHeader(memory, slot);
    messages.push_back({header->head.command, header->head.origin, header->head.value, header->head.marker});
  }
  return messages;
}

class HostRoad : public VornTest::ExecLoopTest {
 protected:
  void SetUp() override {
    VornTest::ExecLoopTest::SetUp();
    gPausedPasses = 0;
    Register_CB_DuringPause(nullptr, giveUpAfterManyPasses);

    mName = VornTest::uniqueName("VN_TR_SYS_road");
    ASSERT_EQ(VornSystemCtrl_Init(mName.c_str(), &mSys, &mSysHandle, 1000), 0);
    HostRequestSettings settings = {1, 0, 12, 1, 0, &initProc[0], 1000};
    ASSERT_EQ(VornHostRequest_Init(&settings), 0);
    mPort = VornGetHostRequestPort();
    ASSERT_GT(mPort, 0);
    ASSERT_EQ(VornHostRequest_FinishInit(), 1);
    VornHostRequest_SetBuffers();
  }
  void TearDown() override {
    mHost.close();
    VornHostRequest_Close();
    VornSystemCtrl_Stop(&mSys, &mSysHandle);
    VornTest::ExecLoopTest::TearDown();
  }

  VornTest::ClientServerMemory mClientServer;
  FakeClock mClock;
  std::string mName;
  SysCtrlShm* mSys = nullptr;
  int mSysHandle = -1;
  int mPort = 0;
  VornHostTool::RequestLink mHost;
};

TEST_F(HostRoad, ExecuteFromTheHostRunsTheModelWithNotificationAndFeedback) {
  FixtureModel model;
  modelStopTime = 0.001;  // 20 steps
  ASSERT_TRUE(mHost.connect("127.0.0.1", mPort, 3000)) << mHost.lastError();
  const auto payload = VornHostTool::executePayload(77, 0.0, 0.0);
  const auto frame = VornHostTool::frameRequest(VORN_CLIENT_SYSTEM, payload.data(), static_cast<uint32_t>(payload.size()));
  ASSERT_TRUE(mHost.sendRaw(frame.data(), frame.size()));

  runLoop(model);
  EXPECT_LT(gPausedPasses, 20000) << "the execute request was never handled";
  EXPECT_EQ(model.steps(), 20);
  EXPECT_EQ(mHost.readAck(3000), static_cast<int>(payload.size() & 0xFF));
  EXPECT_EQ(std::atomic_ref<uint8_t>(initProc[0]).load(), 1);

  const std::vector<SystemMessage> messages = queuedSystemMessages(mSys);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].command, 20);  // the loop started
  EXPECT_EQ(messages[1].command, 9);   // running
  EXPECT_EQ(messages[1].origin, -1);
  EXPECT_EQ(messages[1].marker, 1);
  EXPECT_EQ(messages[2].command, 9);   // the execute command's feedback
  EXPECT_EQ(messages[2].origin, 0);
  EXPECT_EQ(messages[2].value, 0);
  EXPECT_EQ(messages[2].marker, 77);
}

TEST_F(HostRoad, IgnoredCommandIsAnsweredAtOnceAndPauseIsNotified) {
  FixtureModel model;
  ASSERT_TRUE(mHost.connect("127.0.0.1", mPort, 3000)) << mHost.lastError();
  // Pause while paused: ignored and answered; then reset to end the run.
  for (auto [code, id] : {std::pair<uint8_t, uint16_t>{7, 5}, {13, 6}}) {
    const auto payload = VornHostTool::systemPayload(code, id);
    const auto frame = VornHostTool::frameRequest(VORN_CLIENT_SYSTEM, payload.data(), static_cast<uint32_t>(payload.size()));
    ASSERT_TRUE(mHost.sendRaw(frame.data(), frame.size()));
  }
  VornTest::LogCapture log;
  runLoop(model);
  EXPECT_LT(gPausedPasses, 20000);
  EXPECT_TRUE(log.contains("PAUSE command ignored. Model is already paused."));
  EXPECT_EQ(VornExecState, VORN_EXEC_RESET);
  const std::vector<SystemMessage> messages = queuedSystemMessages(mSys);
  ASSERT_EQ(messages.size(), 2u);  // the reset sends no feedback of its own
  EXPECT_EQ(messages[0].command, 20);
  EXPECT_EQ(messages[1].command, 7);
  EXPECT_EQ(messages[1].origin, 0);
  EXPECT_EQ(messages[1].marker, 5);
}

TEST(HostRequestSetup, SetBuffersBindsTheSixClients) {
  VornHostRequest_SetBuffers();
  for (int id = 0; id < VORN_HOST_CLIENTS; ++id) {
    ASSERT_NE(handlerDataList[id], nullptr) << id;
    EXPECT_EQ(handlerDataList[id]->clientId, static_cast<uint32_t>(id));
    EXPECT_NE(handlerDataList[id]->handler, nullptr);
  }
  EXPECT_EQ(handlerDataList[0], &sysData);
  EXPECT_EQ(handlerDataList[5], &blobsData);
  for (auto& entry : handlerDataList) entry = nullptr;
}

}  // namespace
