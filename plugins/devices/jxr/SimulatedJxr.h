// The simulated JXR network "JXR/JXR" (plug-in "JXR", libJXR.so), for hosts without EBC devices:
// open() connects one simulated EBC board per node id of "ids", and update() applies the relay
// entries by keeping a copy of every board's bytes ("applied"), which tests read as the device's
// state. Tests also drive the network's faults: node ids listed in "unreachable" do not connect.
//
//   open   the first open of a run: -1 with "status" 0 when "ids" is empty, -1 with "status" 1
//          when two ids are equal; otherwise one board per id that connects, each with
//          "relayCount" empty relay entries, and "status" 3 when an id did not connect (0 when
//          all did). Later opens of the run only count.
//   close  the close that balances the last open (or any close while nothing is open) ends the
//          run: the boards go, "ids" empties.
//
// Driver fields: "status", "ids", "devices", "relayCount", "unreachable", "opened" (opens not
// yet closed), "updates", and the read-only call log "calls" and "callCount" (CallLog.h). Board
// fields: "id", "relays", "max_relay", "applied" (the relay bytes at the last update).
#pragma once

#include <memory>
#include <vector>

#include "infrastructure/services/Driver.h"
#include "plugins/devices/CallLog.h"

namespace JXR {

typedef List<List<Byte>> Relays;

class Ebc : public Vorn::Board {
 public:
  Ebc() : id(0), max_relay(0) {}

  const Descriptor* getDescriptor() const override;
  ~Ebc() override;
  // Keeps the relay bytes as applied.
  Status update() override;

  // "JXR::Ebc" (superclass "Vorn::Board").
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  I32 id;
  Relays relays;
  U32 max_relay;
  Relays applied;
};

class SimulatedDriver : public Vorn::Driver {
 public:
  static constexpr U32 kDefaultRelayCount = 16;

  SimulatedDriver();
  SimulatedDriver(const SimulatedDriver&) = delete;
  SimulatedDriver& operator=(const SimulatedDriver&) = delete;

  const Descriptor* getDescriptor() const override;
  ~SimulatedDriver() override;

  Status open() override;
  Status update() override;
  Status close() override;
  const Boards* getBoards() const override { return &devices; }
  Boards* getBoards() override { return &devices; }

  // "JXR::SimulatedDriver" (superclass "Vorn::Driver").
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  I32 status;
  List<U32> ids;
  Boards devices;
  U32 relayCount;
  List<U32> unreachable;
  U32 opened;
  U64 updates;
  String calls;  // computed when read
  U64 callCount;

 private:
  enum Call : U8 { OPEN, UPDATE, CLOSE };
  void note(Call call) {
    mLog.note(call);
    callCount = mLog.count();
  }
  void disconnect();
  Status getCalls(String& text);
  Status refuseText(const String& text);
  Status refuseCount(const U64& count);

  std::vector<std::unique_ptr<Ebc>> mBoards;
  DeviceSim::CallLog mLog;
};

}  // namespace JXR
