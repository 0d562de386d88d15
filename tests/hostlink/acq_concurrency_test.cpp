// The acquisition hands its frame slots to the send thread and takes them back through the
// slots' counts, while the send thread sends console frames to the host and writes a file
// group's chunks: every frame arrives whole and the file reads back without a gap.
#include <gtest/gtest.h>
#include <matio.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/host_request.h"
#include "hostlink/probe_ctrl.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "node/hosttool/host_link.h"
#include "node/hosttool/host_messages.h"
#include "rtcore/rt_shmem.h"
#include "tests/hostlink/acq_fixture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Runs the whole acquisition road in one process: the request and send connections, a dynamic
// group of two signals sent as frames and a file group of two others, both fed by the same steps.
// Output i is step x 10 + i, so a lost, repeated or torn sample shows as a difference other than
// 10. The frames are checked from what the host received and the file once the target side has
// closed; the globals replaced by the set-up are put back at the end.
TEST(AcqConcurrency, TheSendThreadTakesFramesAndFileChunksAsTheStepsWriteThem) {
  VornTest::TempDir directory;
  char previous[4096];
  ASSERT_EQ(getcwd(previous, sizeof previous), previous);
  ASSERT_EQ(chdir(directory.path().c_str()), 0);
  auto rt = std::make_unique<RtShMem>();
  std::snprintf(rt->workingDir, sizeof rt->workingDir, "%s", directory.path().c_str());
  RtShMem* savedRt = memRT;
  memRT = rt.get();
  const int savedSubsystems = nbSubSys, savedMaster = VornMaster;
  nbSubSys = 1;
  VornMaster = 1;
  VornStatus_Init();
  FixtureModel model(5e-05, 10, 8);

  SysCtrlShm* sys = nullptr;
  int sysHandle = -1;
  const std::string name = "VN_TR_SYS_" + VornTest::uniqueName("acqconc") + "_" + std::to_string(getpid());
  ASSERT_EQ(VornSystemCtrl_Init(name.c_str(), &sys, &sysHandle, 1000), 0);
  uint8_t loopStarted = 0;
  HostRequestSettings request = {1, 1, 12, 0, 0, &loopStarted, 1000};
  ASSERT_EQ(VornHostRequest_Init(&request), 0);
  uint16_t sendPort = 0;
  TargetRequestSettings target = {sys, nullptr, &sendPort, nullptr, 1, 1, 1, 11, 0, 0, 1000, nullptr};
  ASSERT_EQ(VornTargetRequest_Init(&target), 0);
  VornHostTool::RequestLink requests;
  // The host's end of each connection is made before the matching FinishInit call, and the
  // receiver is in place before the send side finishes.
  ASSERT_TRUE(requests.connect("127.0.0.1", VornGetHostRequestPort(), 3000));
  ASSERT_EQ(VornHostRequest_FinishInit(), 1);
  VornHostTool::SendLink sends;
  ASSERT_TRUE(sends.connect("127.0.0.1", sendPort, 3000));
  auto host = std::make_unique<VornTest::HostReceiver>(sends);
  ASSERT_EQ(VornTargetRequest_FinishInit(), 1);

  setenv("AcquisitionMemory", "0,100", 1);
  void* table = nullptr;
  ASSERT_EQ(VornAcq_Init(&table), 0);
  std::vector<const double*> pointers;
  for (double& value : model.outputs()) pointers.push_back(&value);
  ASSERT_EQ(VornAcq_Register(pointers.data(), 2, 0), 0);
  // A chunk is 20 columns of the time and two signals, 8 x 3 x 20 = 480 bytes, so the buffer has
  // room for four chunks (1920 bytes) and 64 bytes more.
  ASSERT_NE(VornAcq_WriteFileRegister(2, pointers.data() + 2, 5e-05, "conc.mat", "v", 25, 1, 20, 8 * 3 * 20 * 4 + 64, 0),
            nullptr);
  ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  unsetenv("AcquisitionMemory");
  // 50 samples of the two registered signals make the 100 values expected in each frame below.
  LD.requests[0].samplesPerFrame = 50;
  LD.requests[0].lowWaterMark = 10;
  LD.requests[0].apply = 1;
  VornAcq_TriggerRegisterDynamic(&pdummyTrigSig, &pdummyTrigSig, &dummyTrigSigOut, 0, 4, 0);
  VornAcq_OpenCloseFile(-1, 1);

  SimStruct* record = model.record();
  long step = 0;
  // The clock moves on only after VornAcq_Data, so a step is acquired with its own time. Step 3
  // sets the outputs to 30, 31, 32 and so on.
  auto runStep = [&] {
    for (size_t i = 0; i < model.outputs().size(); ++i) model.outputs()[i] = static_cast<double>(step) * 10 + i;
    VornAcq_RaiseBit(statusAcq, 0, VORN_ACQ_BIT_HOST_READY);
    UpdateStatusGlobal(&StatusLocal, nullptr);
    VornAcq_Data(record, 1);
    record->timing.clockTick0++;
    record->timing.tBase = static_cast<double>(record->timing.clockTick0) * 5e-05;
    VornTargetRequest_Handle(-1, nullptr);
    ++step;
  };
  // Steps run until the host has 20 frames; the send thread takes its time over TCP.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // The deadline keeps the test from hanging when frames stop arriving; the waits below then
  // report the failure.
  while (host->messageCount(6) < 21 && std::chrono::steady_clock::now() < deadline) {
    if (step % 20 == 0) std::this_thread::sleep_for(200us);
    runStep();
  }
  // A null name only asks for the close. The steps that follow carry it out, and their sleeps give
  // the send thread time to write what is left.
  VornAcq_WriteFileChangeName(25, nullptr, nullptr);
  for (int k = 0; k < 200; ++k) {
    runStep();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(host->wait(33, -1)) << "the file is closed";
  ASSERT_TRUE(host->waitMessage(6, 62, nullptr, 20));
  for (int f = 0; f < 20; ++f) {
    VornHostTool::Message message;
    ASSERT_TRUE(host->waitMessage(6, 62, &message, f));
    VornHostTool::AcqFrame frame;
    ASSERT_TRUE(VornHostTool::decodeAcqFrame(message, &frame));
    ASSERT_EQ(frame.values.size(), 100u) << "frame " << f << " whole";
    // The values are interleaved by sample: positions 0, 2, 4 hold output 0, so two positions
    // apart is one step apart. The comparison starts afresh in each frame and says nothing of
    // steps between frames.
    for (size_t i = 2; i < frame.values.size(); i += 2) EXPECT_EQ(frame.values[i], frame.values[i - 2] + 10) << f;
  }

  // The target side closes before the file is opened for reading, so the file is complete by then.
  VornTargetRequest_Close();
  host.reset();
  mat_t* mat = Mat_Open(directory.file("conc.mat").c_str(), MAT_ACC_RDONLY);
  ASSERT_NE(mat, nullptr);
  matvar_t* variable = Mat_VarReadNext(mat);
  ASSERT_NE(variable, nullptr);
  ASSERT_EQ(variable->dims[0], 3u);
  EXPECT_GE(variable->dims[1], 500u);
  // Within a chunk the steps follow each other; between chunks a slow file thread may make the
  // group wait for its buffer (steps are skipped then), but no chunk is ever overwritten
  // before it is written: the steps only grow.
  const auto* values = static_cast<const double*>(variable->data);
  ASSERT_EQ(variable->dims[1] % 20, 0u);
  for (size_t c = 1; c < variable->dims[1]; ++c) {
    // Each column holds three values and row 1 is output 2, so values[c * 3 + 1] is step x 10 + 2.
    // Column 20 is the first of the second chunk and is compared with column 19.
    const double step = values[c * 3 + 1], before = values[(c - 1) * 3 + 1];
    if (c % 20 != 0) {
      EXPECT_EQ(step, before + 10) << "column " << c;
    } else {
      EXPECT_GT(step, before) << "column " << c;
    }
  }
  Mat_VarFree(variable);
  Mat_Close(mat);

  VornAcq_CloseAll();
  LD = AcqTable{};
  VornBlobs_Reset();
  VornSignals_Close();
  sends.close();
  requests.close();
  VornHostRequest_Close();
  VornSystemCtrl_Stop(&sys, &sysHandle);
  // rt is destroyed when the test returns, so memRT must stop pointing at it first, and after the
  // closing calls above.
  memRT = savedRt;
  nbSubSys = savedSubsystems;
  VornMaster = savedMaster;
  VornStatus_Init();
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
