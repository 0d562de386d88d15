// For tests of the per-step acquisition: groups of the fixture model's block outputs, a step
// driver (the test's values, the lone subsystem's merge, VornAcq_Data, the clock) and a sender
// that takes the requests of the low-priority ring as the target-request layer does: it unrolls
// each frame's ring from the start offset, takes one low-water length per request and releases
// the slot with the frame's last request.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "hostlink/acq/acq_groups.h"
#include "hostlink/probe_ctrl.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "tests/hostlink/acq_fixture.h"
#include "tests/support/alloc_counter.h"

namespace VornTest {

struct SentFrame {
  AcqFrameHeader header{};
  std::vector<uint8_t> ids;
  std::vector<double> values;  // in time order
  int requests = 0;            // ring entries it came in
  long completedAtStep = 0;
};

class AcqStepTest : public AcqTest {
 protected:
  void SetUp() override {
    AcqTest::SetUp();
    mOutputPointers.clear();
    for (size_t i = 0; i < mModel.outputs().size(); ++i) mOutputPointers.push_back(&mModel.outputs()[i]);
    mTransfers.clear();
    mFrames.clear();
    mStep = 0;
    mAcqAllocations = 0;
    mModel.record()->timing.clockTick0 = 0;
    mModel.record()->timing.tBase = 0.0;
    VornProbeCtrl_Close();
  }
  void TearDown() override {
    mBlocks.clear();
    AcqTest::TearDown();
  }

  // Group number `number` over block outputs [first, first + count), with room for `memory`
  // samples per signal. Call start() once every group is added.
  void addGroup(int number, int first, int count) {
    std::vector<double*> inputs(mOutputPointers.begin() + first, mOutputPointers.begin() + first + count);
    mBlocks.push_back(std::make_unique<SendBlock>(static_cast<double>(number), inputs));
  }
  void start(const std::string& memory, const std::string& maxDynamic = "") {
    mEnv.set("AcquisitionMemory", memory);
    if (!maxDynamic.empty()) mEnv.set("MaxDynamicSignals", maxDynamic);
    ASSERT_EQ(init(), 0);
    for (auto& block : mBlocks) block->initialize();
    ASSERT_EQ(VornAcq_MemInit(nullptr), 0);
  }
  // The request a host would leave: samples, low-water mark, decimation; applied at the next
  // safe moment.
  void configure(int g, int samples, int lowWater, int decimation = 1) {
    AcqGroupRequest& r = LD.requests[g];
    r.samplesPerFrame = samples;
    r.lowWaterMark = lowWater;
    if (decimation != r.decimation) {
      r.decimation = decimation;
      r.decimationChanged = 1;
    }
    r.apply = 1;
  }
  // The free-running trigger (probe 47 with node -1).
  void freeRunning(int g) { VornAcq_TriggerRegisterDynamic(&pdummyTrigSig, &pdummyTrigSig, &dummyTrigSigOut, g, 4, 0); }
  // A trigger on block output `signal` against a constant level.
  void trigger(int g, int signal, double level, int type, int offset = 0) {
    mTriggerSignal = &mModel.outputs()[static_cast<size_t>(signal)];
    mTriggerLevel = level;
    VornAcq_TriggerRegisterDynamic(&mTriggerSignal, &mTriggerLevelPointer, &mTriggerOutput, g, type, offset);
    LD.requests[g].apply = 1;
  }
  void hostReady(int g) { VornAcq_RaiseBit(statusAcq, g, VORN_ACQ_BIT_HOST_READY); }

  // Runs n steps: values(step) sets the block outputs, the lone subsystem merges, the
  // acquisition runs, the clock moves; the sender runs after each step when asked.
  void run(long n, const std::function<void(long)>& values, bool send = true) {
    SimStruct* model = mModel.record();
    for (long k = 0; k < n; ++k) {
      const long step = mStep++;
      values(step);
      const uint64_t before = allocationCount();
      merge();
      VornAcq_Data(model, 1);
      mAcqAllocations += allocationCount() - before;
      model->timing.clockTick0++;
      model->timing.tBase = static_cast<double>(model->timing.clockTick0) * 5e-05;
      if (send) sendPending(step);
    }
  }

  // The sender: takes every entry of the low ring.
  void sendPending(long step = 0) {
    int32_t row = 0, frame = 0;
    while (CS_RingPop(&mMemory.rings()[0], &row, &frame) == 1) {
      if (row < CS_FIRST_ACQ_KIND || row >= CS_NB_KINDS) continue;
      takeRequest(row, frame, step);
    }
  }

  std::vector<SentFrame>& frames(int g) { return mFrames[g]; }
  // Allocations made by the merge and the acquisition of the steps run so far.
  uint64_t acquisitionAllocations() const { return mAcqAllocations; }

  FixtureModel& model() { return mModel; }

 private:
  struct Transfer {
    bool started = false;
    int32_t readPosition = 0;
    int32_t sent = 0;
    SentFrame frame;
  };

  void takeRequest(int row, int slot, long step) {
    CS_ClientHeader& header = mMemory.memory()->headers[row];
    CS_FrameRecord& record = header.frames[slot];
    const uint8_t* frame = record.start + VORN_ACQ_FRAME_OFFSET;
    Transfer& transfer = mTransfers[{row, slot}];
    uint16_t ids;
    std::memcpy(&ids, frame + 8, 2);
    const int32_t headerBytes = 26 + 8 * ids;
    const int32_t valueArea = record.frameLength - headerBytes;
    ASSERT_GT(valueArea, 0);
    if (!transfer.started) {
      transfer = Transfer{};
      transfer.started = true;
      std::memcpy(&transfer.frame.header, frame, sizeof(AcqFrameHeader));
      transfer.frame.ids.assign(frame + 26, frame + headerBytes);
      transfer.readPosition = record.startOffset >= 0 && record.startOffset < valueArea ? record.startOffset : 0;
    }
    const int32_t take = std::min(record.valueLength, valueArea - transfer.sent);
    for (int32_t i = 0; i < take; i += 8) {
      double value;
      std::memcpy(&value, frame + headerBytes + transfer.readPosition, 8);
      transfer.frame.values.push_back(value);
      transfer.readPosition = (transfer.readPosition + 8) % valueArea;
    }
    transfer.sent += take;
    transfer.frame.requests++;
    if (transfer.sent >= valueArea) {
      transfer.frame.completedAtStep = step;
      mFrames[row - CS_FIRST_ACQ_KIND].push_back(transfer.frame);
      transfer = Transfer{};
      auto* control = reinterpret_cast<FrameControlBlock*>(record.start);
      std::atomic_ref<int32_t>(control->releasedCount).fetch_add(1);
    }
  }

  std::vector<double*> mOutputPointers;
  std::vector<std::unique_ptr<SendBlock>> mBlocks;
  std::map<std::pair<int, int>, Transfer> mTransfers;
  std::map<int, std::vector<SentFrame>> mFrames;
  long mStep = 0;
  uint64_t mAcqAllocations = 0;
  const double* mTriggerSignal = nullptr;
  double mTriggerLevel = 0.0;
  const double* mTriggerLevelPointer = &mTriggerLevel;
  double mTriggerOutput = 0.0;
};

}  // namespace VornTest
