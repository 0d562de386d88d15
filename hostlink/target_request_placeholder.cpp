// Placeholder until target-request handling is built (see target_request_placeholder.h).
#include "hostlink/target_request_placeholder.h"

#include <atomic>

#include "hostlink/client_server.h"
#include "hostlink/sys_ctrl.h"
#include "hostlink/target_request.h"
#include "runtime/print.h"

namespace {

constexpr int kEntriesPerCall = 10;

struct Placeholder {
  bool active;
  SysCtrlShm* sysCtrl;
  CS_MainMem* mainMem;
};
Placeholder gPlaceholder = {};

// A system message is released by giving its slot back and moving the read slot on.
void releaseSystemMessage(SysCtrlShm* memory) {
  const int slots = VornSystemCtrl_SlotCount(memory);
  if (slots <= 0) return;
  std::atomic_ref<int32_t> readSlot(memory->readSlot);
  const int32_t next = readSlot.load() + 1;
  readSlot.store(next >= slots ? 0 : next);
  std::atomic_ref<int32_t>(memory->frameControl.releasedCount).fetch_add(1);
}

void releaseClientMessage(int row) {
  CS_ClientHeader& header = gPlaceholder.mainMem->headers[row];
  if (header.queued.load() > 0) header.queued.fetch_sub(1);
  header.readSlot = (header.readSlot + 1) % CS_QueueLength(row);
}

}  // namespace

int VornTargetRequest_Handle(int, void*) {
  if (!gPlaceholder.active || gPlaceholder.sysCtrl == nullptr) return 3;
  for (int n = 0; n < kEntriesPerCall; ++n) {
    int32_t row = -1;
    int32_t frame = 0;
    if (CS_RingPop(&gPlaceholder.sysCtrl->highRing, &row, &frame) != 1 &&
        CS_RingPop(&gPlaceholder.sysCtrl->lowRing, &row, &frame) != 1) {
      return 3;
    }
    if (row == 0) {
      releaseSystemMessage(gPlaceholder.sysCtrl);
    } else if (row > 0 && row < CS_NB_KINDS) {
      releaseClientMessage(row);
    }
  }
  return 11;
}

int VornTargetRequest_Init(TargetRequestSettings* settings) {
  if (settings == nullptr || settings->autoRun == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VornTargetRequest_Init: the send side to the host is not available in this build");
    return 32;
  }
  gPlaceholder = {true, settings->sysCtrl, nullptr};
  if (settings->sysCtrl != nullptr) {
    auto* memory = new CS_MainMem{};
    memory->lowRing = &settings->sysCtrl->lowRing;  // the high-priority ring follows it
    if (CS_SetMainMemory(0, 0, memory) != 0) return 12;
    gPlaceholder.mainMem = memory;
  }
  return 0;
}

int VornTargetRequest_FinishInit() {
  if (!gPlaceholder.active) return 0;
  if (gPlaceholder.sysCtrl != nullptr) std::atomic_ref<uint8_t>(gPlaceholder.sysCtrl->hostLinkReady).store(1);
  return 1;
}

void VornTargetRequest_Close() {
  while (VornTargetRequest_Handle(-1, nullptr) == 11) {
  }
  if (gPlaceholder.mainMem != nullptr) CS_ResetMainMemory();
  gPlaceholder = {};
}
