// For tests of the host services (blobs, return signals, probe control, ...): a lone master
// subsystem whose status merge runs on request, the client/server memory its answers go to,
// and a reader of the message a client kind has queued.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/client_server.h"
#include "rtcore/command_line.h"
#include "rtcore/run_settings.h"
#include "rtcore/status_words.h"
#include "runtime/status_merge.h"
#include "tests/hostlink/client_server_fixture.h"

namespace VornTest {

// A queued message as the sender would take it: its bytes from the stored header on.
struct QueuedMessage {
  std::vector<uint8_t> bytes;
  template <typename T>
  T at(size_t offset) const {
    T value{};
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  }
  std::string text(size_t offset) const {
    if (offset >= bytes.size()) return {};
    const char* start = reinterpret_cast<const char*>(bytes.data() + offset);
    return std::string(start, strnlen(start, bytes.size() - offset));
  }
};

class LoneSubsystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VornStatus_Init();
    mSaved = {nbSubSys, VornMaster, VornLogicalNode};
    nbSubSys = 1;
    VornMaster = 1;
    VornLogicalNode = 3;
  }
  void TearDown() override {
    nbSubSys = mSaved[0];
    VornMaster = mSaved[1];
    VornLogicalNode = mSaved[2];
    VornStatus_Init();
  }

  // The merge of a lone subsystem, as the loop runs it once per status period.
  void merge() { UpdateStatusGlobal(&StatusLocal, nullptr); }

  // The messages kind has queued and the sender has not taken, oldest first; taking them frees
  // their slots.
  std::vector<QueuedMessage> take(int kind) {
    std::vector<QueuedMessage> out;
    CS_ClientHeader& header = mMemory.memory()->headers[kind];
    const int queueLength = CS_QueueLength(kind);
    while (header.queued.load() > 0) {
      const CS_FrameRecord& frame = header.frames[header.currentFrame];
      const uint8_t* slot = frame.start + CS_FRAME_CONTROL_SIZE + CS_SlotOffset(frame.frameSize, header.readSlot, queueLength);
      int32_t length = 0;
      std::memcpy(&length, slot + 35, sizeof length);
      out.push_back({std::vector<uint8_t>(slot, slot + length)});
      int32_t row = 0, argument = 0;
      CS_RingPop(&mMemory.rings()[TR_GetClientPriority(kind)], &row, &argument);
      header.queued.fetch_sub(1);
      header.readSlot = (header.readSlot + 1) % queueLength;
    }
    return out;
  }

  ClientServerMemory mMemory;

 private:
  std::vector<int> mSaved;
};

}  // namespace VornTest
