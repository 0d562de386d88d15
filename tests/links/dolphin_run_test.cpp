// Two subsystems on two fake hosts joined by the simulated SCI fabric: this process is logical
// node 2 (adapter id 8), the link peer process is node 5 (adapter id 12); a control process on a
// thread of the test serves their information exchanges. Both set up their links through the
// link layer with COMM_RT's SCI medium and exchange numbered records, the peer echoing each.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "rtcore/control_process.h"
#include "os/vorn_comm.h"
#include "tests/links/dolphin_support.h"
#include "tests/links/link_pattern.h"
#include "tests/node/served_control.h"

namespace {

using namespace std::chrono_literals;
using VornTest::LogCapture;

constexpr uint32_t kRecordBytes = 24;

class DolphinRun : public VornTest::DolphinTest {
 protected:
  void SetUp() override {
    DolphinTest::SetUp();
    useAdapters("0:8=12");
    VornAutoRunMode = 0;
    global_print_level = VORN_LEVEL_DEBUG_INIT;
  }
  void TearDown() override {
    CommRt_Reset();
    if (tmpCtrlSock > 0) VornTerminateReceive(tmpCtrlSock);
    tmpCtrlSock = 0;
    DolphinTest::TearDown();
  }

  // Starts the peer echoing steps records (with settings of its own), connects this process
  // to the control process and sets up both links through the layer.
  int start(long steps, const std::map<std::string, std::string>& peerSettings = {}) {
    std::map<std::string, std::string> environment = {
        {"LINK_CONTROL", mControl.address()}, {"LINK_MEDIUM", "11"},   {"LINK_STEP", "0.05"},
        {"VORN_SISCI_ADAPTERS", "0:12=8"},    {"VORN_SISCI_FABRIC", mFabric}, {"SCIHOME", VORN_TEST_SISCI_HOME}};
    for (const auto& [name, value] : peerSettings) environment[name] = value;
    mPeer = std::make_unique<VornTest::ChildProcess>(
        std::vector<std::string>{VORN_TEST_LINK_PEER, "5", "2", std::to_string(steps)}, environment);
    mLinks.add(5, kRecordBytes);
    tmpCtrlSock = VornInitializeSend(mControl.address().c_str(), 5);
    EXPECT_GT(tmpCtrlSock, 0);
    uint16_t udpPort = 0;
    return CommRtInit(COMMRT_MEDIUM_SCI, &udpPort);
  }

  // One step: the record out, its echo back; the receive's result.
  int exchange(uint32_t step) {
    DolphinLinks::Pair& pair = *mLinks.pairs[0];
    LinkPattern_Fill(pair.out.data(), kRecordBytes, step, 2);
    EXPECT_EQ(CommRtSend(&pair.send), 0);
    return CommRtRecv(&pair.recv);
  }
  bool echoed(uint32_t step) const { return LinkPattern_Check(mLinks.pairs[0]->in.data(), kRecordBytes, step, 5); }

  using DolphinLinks = VornTest::DolphinLinks;
  VornTest::ServedControl mControl{{2, 5}};
  std::unique_ptr<VornTest::ChildProcess> mPeer;
};

TEST_F(DolphinRun, TenThousandStepsArriveIntactThroughTheSegmentsOfBothSides) {
  constexpr long kSteps = 10000;
  LogCapture log;
  ASSERT_EQ(start(kSteps), 0) << ::testing::PrintToString(log.texts());
  ASSERT_TRUE(mPeer->waitForOutput("peer ready", 10s)) << mPeer->output();
  // Each side's own segments, on its adapter's node, with the ids computed from both nodes.
  const auto ours = segmentsOf(getpid());
  ASSERT_EQ(ours.size(), 2u);
  const auto theirs = segmentsOf(mPeer->pid());
  ASSERT_EQ(theirs.size(), 2u);
  auto has = [](const std::vector<VornSisci::SegmentView>& list, uint32_t node, uint32_t id) {
    for (const auto& segment : list) {
      if (segment.nodeId == node && segment.segmentId == id && segment.size == 12800 && segment.available) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(ours, 8, 0x50002)) << "where 5 writes to 2";
  EXPECT_TRUE(has(ours, 8, 0x20500));
  EXPECT_TRUE(has(theirs, 12, 0x50200)) << "where 2 writes to 5";
  EXPECT_TRUE(has(theirs, 12, 0x20005));
  EXPECT_TRUE(log.contains("OK! (read ")) << "the peer's test block arrived";

  int bad = 0;
  for (uint32_t step = 1; step <= kSteps; ++step) {
    if (exchange(step) != 0 || !echoed(step)) {
      ADD_FAILURE() << "step " << step;
      if (++bad > 3) break;
    }
  }
  EXPECT_EQ(mPeer->wait(30s), 0) << mPeer->output();
  CommRtClose();
  EXPECT_TRUE(segmentsOf(getpid()).empty());
  EXPECT_TRUE(segmentsOf(mPeer->pid()).empty());
}

// Two transient failures of one copy: the copy is made again until it goes through, the slot
// arrives once (the peer checks every record in order), and the repetition is reported.
TEST_F(DolphinRun, ACopyThatFailsTwiceArrivesOnceWithTheErrorCheck) {
  mEnv.set("ENABLE_ERROR_CHECK", "on");
  mEnv.set("VORN_SISCI_TRANSIENT_COPY", "6:2");  // copy 1 is the test block: packet 5
  LogCapture log;
  ASSERT_EQ(start(20), 0) << ::testing::PrintToString(log.texts());
  EXPECT_TRUE(log.contains("ENABLE_ERROR_CHECK is enabled."));
  for (uint32_t step = 1; step <= 20; ++step) {
    ASSERT_EQ(exchange(step), 0) << step;
    ASSERT_TRUE(echoed(step)) << step;
  }
  EXPECT_EQ(mPeer->wait(30s), 0) << mPeer->output();
  size_t reported = 0;
  for (const std::string& text : log.texts()) {
    if (text.find("Ran 3 times SCIMemCPY()at step ") != std::string::npos) ++reported;
  }
  EXPECT_EQ(reported, 1u) << ::testing::PrintToString(log.texts());
}

// A copy that keeps failing with the transient error is given up after 6 step periods.
TEST_F(DolphinRun, ACopyThatKeepsFailingFailsTheSendAfterSixStepPeriods) {
  mEnv.set("VORN_SISCI_TRANSIENT_COPY", "2:4000000000");  // every copy of packet 1
  LogCapture log;
  ASSERT_EQ(start(1, {{"VORN_SISCI_TRANSIENT_COPY", ""}, {"LINK_STEP", "10"}}), 0);
  DolphinLinks::Pair& pair = *mLinks.pairs[0];
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(CommRtSend(&pair.send), 22);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 300ms);
  EXPECT_TRUE(log.contains("CommRtSendDolphin: SCIMemCpy to logical node 5 failed - Error code 0x40000a06"));
  mPeer->kill();
}

// The peer's echo of packet 10 never lands: this side waits 6 step periods, reports it lost and
// takes the next one; at the close the receive log lists packets 1 to 99 as errors.
TEST_F(DolphinRun, ADroppedCopyIsReportedLostAndTheReceiveLogPrintedAtClose) {
  mEnv.set("DOLPHIN_VERBOSE_RECV", "on");
  LogCapture log;
  // The peer waits longer for its packets than this side for the lost echo.
  ASSERT_EQ(start(30, {{"VORN_SISCI_DROP_COPY", "11"}, {"LINK_STEP", "1"}}), 0) << ::testing::PrintToString(log.texts());
  std::vector<uint32_t> lost;
  for (uint32_t step = 1; step <= 30; ++step) {
    const int result = exchange(step);
    if (result == 22) {
      lost.push_back(step);
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(echoed(step)) << step;
    }
  }
  EXPECT_EQ(lost, std::vector<uint32_t>{10});
  EXPECT_EQ(mPeer->wait(30s), 0) << mPeer->output();
  EXPECT_TRUE(log.contains("Lost packet   10 (read 0 at step"));
  log.clear();
  CommRtClose();
  const auto entries = log.entries();
  size_t lines = 0;
  bool header = false;
  for (const auto& entry : entries) {
    header = header || entry.text.find("Latest 100 packets received:") != std::string::npos;
    if (entry.text.find("Recv packet ") != std::string::npos && entry.text.find(" Step ") != std::string::npos) {
      ++lines;
      EXPECT_EQ(entry.kind, VornPlatform::LogKind::Error) << entry.text;
    }
  }
  EXPECT_TRUE(header);
  EXPECT_EQ(lines, 99u);
}

// The callbacks the medium handed to the library answer it: reason 3 keeps the segment (2),
// reason 5 gives it up (1).
TEST_F(DolphinRun, TheSegmentCallbacksAnswerTheLibrary) {
  LogCapture log;
  ASSERT_EQ(start(1), 0);
  auto fire = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t*, uint32_t)>(dlsym(RTLD_DEFAULT, "VornSisci_FireCallbacks"));
  ASSERT_NE(fire, nullptr);
  uint32_t results[8] = {};
  ASSERT_EQ(fire(3, results, 8), 3u);  // two local segments and one connected remote one
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(results[i], 2u);
  EXPECT_TRUE(log.contains("SCI_CB_NOT_OPERATIONAL:Wait for the connection to recover."));
  EXPECT_TRUE(log.contains("SCI_CB_NOT_OPERATIONAL: Connection to nodeID 12 is not operational"));
  ASSERT_EQ(fire(5, results, 8), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(results[i], 1u);
  EXPECT_TRUE(log.contains("SCI_CB_LOST:Connection to nodeID 12 is lost."));
  ASSERT_EQ(exchange(1), 0);
  EXPECT_EQ(mPeer->wait(30s), 0) << mPeer->output();
}

}  // namespace
