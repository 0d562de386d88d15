// The simulated battery-simulator driver "Pickering-41-752/Driver" (plug-in "Pickering-41-752",
// libPickering-41-752.so), for hosts without the board: openBoard gives one simulated
// six-channel board per bus and slot, and update() applies the set-points by keeping a copy of
// them ("applied_voltage", "applied_current", "applied_enable") and counting ("updates").
// Tests play the instrument: they set the read-backs "boardError", "interlockStatus" and
// "channelError" (its count too), and make openBoard refuse ("refuseBoards").
//
// Driver fields: "boards", "refuseBoards", "closes", and the read-only call log "calls" and
// "callCount" (CallLog.h), openBoard with its bus and slot ("openBoard(1,3)"). Board fields: the
// six above, "in_voltage", "in_current", "in_enable", "busid", "slotid" and "updates". update()
// copies at most six entries of each list and allocates nothing.
#pragma once

#include <memory>
#include <vector>

#include "blocks/battsim/PickeringSettings.h"
#include "infrastructure/services/Driver.h"
#include "plugins/devices/CallLog.h"

namespace Pickering {

class SimulatedBoard : public Vorn::Board {
 public:
  SimulatedBoard(I32 bus, I32 slot);

  const Descriptor* getDescriptor() const override;
  ~SimulatedBoard() override;
  // Applies the set-points.
  Status update() override;

  // "Pickering::SimulatedBoard" (superclass "Vorn::Board").
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  List<F64> in_voltage;
  List<F64> in_current;
  List<F64> in_enable;
  bool interlockStatus;
  U32 boardError;
  List<U32> channelError;
  I32 busid;
  I32 slotid;
  U64 updates;
  List<F64> applied_voltage;
  List<F64> applied_current;
  List<F64> applied_enable;
};

class SimulatedDriver : public Vorn::Driver {
 public:
  SimulatedDriver();
  SimulatedDriver(const SimulatedDriver&) = delete;
  SimulatedDriver& operator=(const SimulatedDriver&) = delete;

  const Descriptor* getDescriptor() const override;
  ~SimulatedDriver() override;

  // record: a PickeringSettings; null (logged) for a null record or while refuseBoards is set.
  Vorn::Board* openBoard(void* record) override;
  Status close() override;
  const Boards* getBoards() const override { return &boards; }
  Boards* getBoards() override { return &boards; }

  // "Pickering::SimulatedDriver" (superclass "Vorn::Driver").
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  Boards boards;
  bool refuseBoards;
  U32 closes;
  String calls;  // computed when read
  U64 callCount;

 private:
  enum Call : U8 { OPEN_BOARD, CLOSE };
  void note(Call call, I32 first = 0, I32 second = 0) {
    mLog.note(call, first, second);
    callCount = mLog.count();
  }
  Status getCalls(String& text);
  Status refuseText(const String& text);
  Status refuseCount(const U64& count);

  std::vector<std::unique_ptr<SimulatedBoard>> mBoards;
  DeviceSim::CallLog mLog;
};

}  // namespace Pickering
