// For tests of the producers of host messages (parameters, snapshots, probe control, ...): a
// client/server main memory registered as model 0, slot 0, with its two request rings, as the
// target-request layer provides it in the running process. drain() plays the sender: it takes
// every ring entry and frees the message slot, so producers never meet a full queue.
#pragma once

#include <memory>

#include "hostlink/client_server.h"

namespace VornTest {

class ClientServerMemory {
 public:
  ClientServerMemory() : mRings(new CS_RequestRing[2]) {
    CS_RingInit(&mRings[0]);
    CS_RingInit(&mRings[1]);
    mMemory = new CS_MainMem{};
    mMemory->lowRing = mRings.get();
    CS_SetMainMemory(0, 0, mMemory);
    current() = this;
  }
  ~ClientServerMemory() {
    if (current() == this) current() = nullptr;
    CS_ResetMainMemory();  // frees the kinds' buffers and the main memory
  }
  ClientServerMemory(const ClientServerMemory&) = delete;
  ClientServerMemory& operator=(const ClientServerMemory&) = delete;

  CS_MainMem* memory() const { return mMemory; }
  CS_RequestRing* rings() const { return mRings.get(); }

  // Takes every queued entry as the sender would; returns how many there were.
  int drain() {
    int taken = 0;
    for (int priority = 0; priority < 2; ++priority) {
      int32_t row, frame;
      while (CS_RingPop(&mRings[priority], &row, &frame) == 1) {
        if (row < 0 || row >= CS_NB_KINDS) continue;
        CS_ClientHeader& header = mMemory->headers[row];
        if (header.queued.load() > 0) header.queued.fetch_sub(1);
        header.readSlot = (header.readSlot + 1) % CS_QueueLength(row);
        ++taken;
      }
    }
    return taken;
  }

  // The memory of the test that runs now (null when none).
  static ClientServerMemory*& current() {
    static ClientServerMemory* instance = nullptr;
    return instance;
  }

 private:
  std::unique_ptr<CS_RequestRing[]> mRings;
  CS_MainMem* mMemory = nullptr;
};

inline int drainClientServer() { return ClientServerMemory::current() != nullptr ? ClientServerMemory::current()->drain() : 0; }

}  // namespace VornTest
