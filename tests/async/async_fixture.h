// The model's side of one asynchronous controller with its blocks, built through the registry
// and the after-init callbacks as a model builds them, and the asynchronous process started
// against its region.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/async_blocks.h"
#include "tests/support/test_support.h"

namespace AsyncTest {

// A send block's record with the signals it points at.
struct SendBlock {
  AsyncSendBlock* record;
  std::vector<double> data;
  double output = 0.0;
};

struct RecvBlock {
  AsyncRecvBlock* record;
  double outputs[2] = {0.0, 0.0};
  std::vector<double> values;
};

class AsyncFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Blocks and controller; kept by the fixture. The registration calls the blocks' registry.
  AsyncCtrlBlock* addController(int ctrlId, std::vector<double> extra = {});
  SendBlock& addSend(int ctrlId, int sendId, int width, int sendMode, std::vector<double> extra = {});
  RecvBlock& addRecv(int ctrlId, uint32_t recvId, int width, std::vector<double> extra = {});
  // Enters the blocks in the registry, creates the region and attaches the blocks.
  void createAndAttach(AsyncCtrlBlock* controller);

  // Starts the process for the controller's region, with QORLINK_MODE and a trace file.
  std::unique_ptr<VornTest::ChildProcess> startQorlink(const AsyncCtrlBlock* controller, const std::string& mode = "echo");
  std::vector<std::string> traceLines() const;
  std::string tracePath() const { return mTemp.file("trace"); }

  void sendStep(SendBlock& block, double trigger);
  void recvStep(RecvBlock& block, double input);

  VornTest::TempDir mTemp;
  std::vector<AsyncCtrlBlock*> mControllers;
  std::vector<std::unique_ptr<SendBlock>> mSends;
  std::vector<std::unique_ptr<RecvBlock>> mRecvs;
};

// The program's path (the build puts it beside the test executable's build tree).
const char* qorlinkPath();

}  // namespace AsyncTest
