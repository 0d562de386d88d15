// The simulated KXM protocol "KXM/Protocol" (plug-in "KXM", libKXM.so), for hosts without a KXM
// device: the fields the VnKXM block binds, generated from the block's field tables, and no
// device behind them. Tests play the device: they read what the block wrote into the transmit
// fields and write the receive fields the block reads.
//
// Fields (paths from the service): "kxm" holds the configuration "pTableIdx", "pModId1" to
// "pModId8", "hwidx" and "USR_o_Quit", and the groups "kxm_od1" to "kxm_od4" with their 21
// transmit and 18 receive fields. start() keeps a copy of the configuration as it stands then in
// "started" and counts in "starts"; "calls" and "callCount" are the call log (CallLog.h).
#pragma once

#include <tuple>
#include <utility>

#include "blocks/kxm/KxmFields.h"
#include "infrastructure/services/Protocol.h"
#include "plugins/devices/CallLog.h"

class Descriptor;

namespace KXM {

template <const FieldSpec* Table, class Sequence>
struct FieldTuple;
template <const FieldSpec* Table, size_t... J>
struct FieldTuple<Table, std::index_sequence<J...>> {
  typedef std::tuple<Native<Table[J].kind>...> type;
};

// One group: every field of the tables its own member of its own type.
struct Group {
  typename FieldTuple<kTransmit, std::make_index_sequence<kTransmitCount>>::type transmit{};
  typename FieldTuple<kReceive, std::make_index_sequence<kReceiveCount>>::type receive{};

  // "KXM::Group": the fields named by the tables' suffixes.
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
};

// The configuration, as the block writes it.
struct Settings {
  U8 pTableIdx = 0;
  U8 pModId[8] = {};
  I32 hwidx = 0;
  bool USR_o_Quit = false;

  // "KXM::Settings": "pTableIdx", "pModId1" to "pModId8", "hwidx", "USR_o_Quit".
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
};

// The service's field "kxm".
struct Configuration : Settings {
  Group kxm_od[kGroups];

  // "KXM::Configuration" (superclass "KXM::Settings"): "kxm_od1" to "kxm_od4".
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
};

class SimulatedProtocol : public Vorn::Protocol {
 public:
  SimulatedProtocol();
  SimulatedProtocol(const SimulatedProtocol&) = delete;
  SimulatedProtocol& operator=(const SimulatedProtocol&) = delete;

  const Descriptor* getDescriptor() const override;
  ~SimulatedProtocol() override;
  Status initialize() override;
  Status start() override;

  // "KXM::SimulatedProtocol" (superclass "Vorn::Protocol"): "kxm", "started", "starts", and the
  // read-only "calls" and "callCount".
  static const Descriptor* getClassDescriptor();

  // ---- reflected fields ----

  Configuration kxm;
  Settings started;  // the configuration at the last start
  U32 starts;
  String calls;      // computed when read
  U64 callCount;

 private:
  enum Call : U8 { INITIALIZE, START };
  void note(Call call) {
    mLog.note(call);
    callCount = mLog.count();
  }
  Status getCalls(String& text);
  Status refuseText(const String& text);
  Status refuseCount(const U64& count);

  DeviceSim::CallLog mLog;
};

}  // namespace KXM
