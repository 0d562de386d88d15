/*
 * Builds controller, send and receive records by hand on the C heap, filled with values that can
 * be told apart, and drives them through the registry, the after-init callbacks and the
 * shared-memory steps. A test adds the controller and its blocks, calls createAndAttach, and only
 * then starts the process, which needs the region's name and size. The fixture owns each record it
 * hands out until TearDown. Registry, callbacks and error state are process-wide, so they are
 * reset both before and after a test.
 */
#include "tests/async/async_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/mman.h>

#include "async/async_registry.h"
#include "async/async_shm.h"
#include "runtime/callbacks.h"
#include "rtcore/error_state.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"

namespace AsyncTest {

const char* qorlinkPath() { return VORN_TEST_QORLINK; }

// The environment is shared by the whole test process, so ASYNC_SEND_OPTIMIZE is removed here as
// well as in TearDown: a value from the shell or an earlier test would otherwise carry over. The
// model name is unique to each test, and snprintf cuts it to fit MODEL_NAME.
void AsyncFixture::SetUp() {
  AsyncRegistry_Reset();
  VornCallbacks_Reset();
  VornErrorState_Reset();
  VornExecState = VORN_EXEC_PAUSED;
  global_print_level = VORN_LEVEL_DEBUG_ALL;
  std::string name = VornTest::uniqueName("asyncmodel");
  std::snprintf(MODEL_NAME, sizeof MODEL_NAME, "%s", name.c_str());
  unsetenv("ASYNC_SEND_OPTIMIZE");
}

void AsyncFixture::TearDown() {
  for (AsyncCtrlBlock* controller : mControllers) {
    // A null shmBase means the region was never created, so there is no name to unlink and nothing
    // to unmap. Both calls read the record and so come before its free.
    if (controller->shmBase != nullptr) {
      shm_unlink((std::string("/") + controller->shmName).c_str());
      munmap(controller->shmBase, static_cast<size_t>(controller->shmSize));
    }
    std::free(controller->extraParams);
    std::free(controller);
  }
  for (auto& send : mSends) {
    // The record came from calloc and needs free; the SendBlock around it belongs to its
    // unique_ptr and goes later, with the fixture. A null extraParams is fine for free.
    std::free(send->record->extraParams);
    std::free(send->record);
  }
  for (auto& recv : mRecvs) {
    std::free(recv->record->extraParams);
    std::free(recv->record);
  }
  AsyncRegistry_Reset();
  VornCallbacks_Reset();
  VornErrorState_Reset();
  unsetenv("ASYNC_SEND_OPTIMIZE");
}

namespace {
// Returns null for no extras. Otherwise the copy comes from calloc because TearDown releases it
// with free.
double* copyExtra(const std::vector<double>& extra) {
  if (extra.empty()) return nullptr;
  auto* values = static_cast<double*>(std::calloc(extra.size(), sizeof(double)));
  std::memcpy(values, extra.data(), extra.size() * sizeof(double));
  return values;
}
}  // namespace

// The record keeps the low eight bits of ctrlId while the registry is given the whole int, so use
// ids from 0 to 255. The record joins mControllers before the registration is checked, so it is
// released even when that check fails.
AsyncCtrlBlock* AsyncFixture::addController(int ctrlId, std::vector<double> extra) {
  auto* controller = static_cast<AsyncCtrlBlock*>(std::calloc(1, sizeof(AsyncCtrlBlock)));
  controller->ctrlId = static_cast<uint8_t>(ctrlId);
  for (int i = 0; i < 12; ++i) controller->floatParams[i] = 100.0 + i;
  for (int i = 0; i < 12; ++i) std::snprintf(controller->stringParams[i], ASYNC_STRING_SIZE, "ctrl string %d", i);
  controller->intParam = 77;
  controller->pid = -1;
  controller->extraCount = static_cast<int>(extra.size());
  controller->extraParams = copyExtra(extra);
  mControllers.push_back(controller);
  EXPECT_EQ(AddAsyncCtrl(ctrlId), 0);
  return controller;
}

// Only builds the record; createAndAttach enters it in the registry. Float parameters follow the
// id, so sendId 3 holds 30 to 34 and a mix-up between blocks shows in the values.
SendBlock& AsyncFixture::addSend(int ctrlId, int sendId, int width, int sendMode, std::vector<double> extra) {
  auto block = std::make_unique<SendBlock>();
  block->data.assign(static_cast<size_t>(width), 0.0);
  auto* record = static_cast<AsyncSendBlock*>(std::calloc(1, sizeof(AsyncSendBlock)));
  record->width = width;
  record->ctrlId = static_cast<uint8_t>(ctrlId);
  record->sendId = sendId;
  record->sendMode = static_cast<uint8_t>(sendMode);
  for (int i = 0; i < 5; ++i) record->floatParams[i] = 10.0 * sendId + i;
  for (int i = 0; i < 5; ++i) std::snprintf(record->stringParams[i], ASYNC_STRING_SIZE, "send %d string %d", sendId, i);
  record->extraCount = static_cast<int>(extra.size());
  record->extraParams = copyExtra(extra);
  // The record points into the vector's storage and into the SendBlock itself. The vector must not
  // be resized afterwards; the block stays at its heap address while mSends grows, so the returned
  // reference stays valid too.
  record->dataBuffer = block->data.data();
  record->output = &block->output;
  block->record = record;
  mSends.push_back(std::move(block));
  return *mSends.back();
}

// The first two outputs are single values in the RecvBlock, the third is the vector of width
// values. Float parameters start at 20 times the id: recvId 2 holds 40 to 44.
RecvBlock& AsyncFixture::addRecv(int ctrlId, uint32_t recvId, int width, std::vector<double> extra) {
  auto block = std::make_unique<RecvBlock>();
  block->values.assign(static_cast<size_t>(width), 0.0);
  auto* record = static_cast<AsyncRecvBlock*>(std::calloc(1, sizeof(AsyncRecvBlock)));
  record->width = width;
  record->ctrlId = static_cast<uint8_t>(ctrlId);
  record->recvId = recvId;
  for (int i = 0; i < 5; ++i) record->floatParams[i] = 20.0 * recvId + i;
  for (int i = 0; i < 5; ++i) std::snprintf(record->stringParams[i], ASYNC_STRING_SIZE, "recv %u string %d", recvId, i);
  record->extraCount = static_cast<int>(extra.size());
  record->extraParams = copyExtra(extra);
  record->outputs[0] = &block->outputs[0];
  record->outputs[1] = &block->outputs[1];
  record->outputs[2] = block->values.data();
  block->record = record;
  mRecvs.push_back(std::move(block));
  return *mRecvs.back();
}

// Follows the order of a model start: enter all blocks of this controller, create the region, then
// attach the blocks. Blocks of other controllers are skipped. A failed ASSERT leaves only this
// helper, so the calling test carries on unless it checks for the failure.
void AsyncFixture::createAndAttach(AsyncCtrlBlock* controller) {
  for (auto& send : mSends) {
    AsyncSendBlock* r = send->record;
    if (r->ctrlId != controller->ctrlId) continue;
    ASSERT_EQ(AddAsyncSend2(r->ctrlId, r->width, &r->index, r->sendId, r->extraCount), 0);
  }
  for (auto& recv : mRecvs) {
    AsyncRecvBlock* r = recv->record;
    if (r->ctrlId != controller->ctrlId) continue;
    ASSERT_EQ(AddAsyncRecv2(r->ctrlId, r->width, &r->index, static_cast<int>(r->recvId), r->extraCount), 0);
  }
  CB_AfterInit_GenAsync_Ctrl(controller);
  for (auto& send : mSends) {
    if (send->record->ctrlId == controller->ctrlId) CB_AfterInit_SendAddData(send->record);
  }
  for (auto& recv : mRecvs) {
    if (recv->record->ctrlId == controller->ctrlId) CB_AfterInit_RecvAddData(recv->record);
  }
}

std::unique_ptr<VornTest::ChildProcess> AsyncFixture::startQorlink(const AsyncCtrlBlock* controller,
                                                                    const std::string& mode) {
  auto child = std::make_unique<VornTest::ChildProcess>(
      std::vector<std::string>{qorlinkPath(), controller->shmName, std::to_string(controller->shmSize), "VN_TR_SYS_test"},
      std::map<std::string, std::string>{{"QORLINK_MODE", mode}, {"QORLINK_TRACE", tracePath()}});
  // Waits until the process reports its region, so that a test does not step against a process
  // still starting. On a time-out the child is returned all the same, with its output in the
  // failure message.
  EXPECT_TRUE(child->waitForMatch("Qorlink: region [^\n]*\n", std::chrono::seconds(10))) << child->output();
  return child;
}

// A file that does not exist yet gives an empty list. The process may still be writing, so the
// last line can be incomplete.
std::vector<std::string> AsyncFixture::traceLines() const {
  std::vector<std::string> lines;
  std::ifstream file(tracePath());
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

void AsyncFixture::sendStep(SendBlock& block, double trigger) {
  block.record->triggerValue = trigger;
  AsyncShm_SendStep(block.record, "sfun_send_async");
}

void AsyncFixture::recvStep(RecvBlock& block, double input) {
  block.record->inputCopy = input;
  AsyncShm_RecvStep(block.record, "sfun_recv_async");
}

}  // namespace AsyncTest
