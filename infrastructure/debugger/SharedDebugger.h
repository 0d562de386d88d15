// The shared debugger: processes of one machine publish named text values (a flag is a name
// with an empty value) to the debugging peer's "shared_values" object on 127.0.0.1:2125, and
// wait until a name is published. Whether the peer is reached is decided once per process, by
// the first call: when it is not, publications are skipped and waits fail at once.
//
// The calls block their caller: the first for up to about five seconds (five connection
// attempts one second apart), a wait for up to its time-out plus one polling step of 100 ms.
// Pauses and elapsed times are taken from the WallClock, so tests can drive them.
#pragma once

#include "framework/pointers/ObjectPtr.h"
#include "framework/system/Global.h"
#include "platform/base/String.h"

namespace Debugger {

class InternalSharedDebugger {
 public:
  static constexpr const char* kPeerName = "127.0.0.1:2125/resources/root/shared_values";
  static constexpr int kConnectAttempts = 5;
  static constexpr int kConnectPauseMs = 1000;
  static constexpr int kPollPauseMs = 100;

  // Resolves the peer, up to kConnectAttempts times kConnectPauseMs apart.
  InternalSharedDebugger();
  InternalSharedDebugger(const InternalSharedDebugger&) = delete;
  InternalSharedDebugger& operator=(const InternalSharedDebugger&) = delete;

  // Publishes value under name; nothing without a peer. The peer's answer is not examined.
  void shareValue(const String& name, const String& value) const;
  // Asks the peer every kPollPauseMs until name has a value: 0 with the value swapped into
  // value, -1 without a peer, on a failed call, or once timeout milliseconds have passed (a
  // negative time-out never passes). value is unchanged on -1.
  Status getSharedValue(const String& name, String& value, Integer timeout) const;

  bool isConnected() const { return static_cast<bool>(remoteDebugger); }

  // The process's instance, made by the first call (from any number of threads: one instance,
  // one series of attempts).
  static InternalSharedDebugger& getInstance();
  // The Global "InternalSharedDebugger" that holds it; made empty at start-up.
  static Global<InternalSharedDebugger>& global();

  ObjectPtr remoteDebugger;
};

}  // namespace Debugger

class SharedDebugger {
 public:
  static void raiseFlag(const String& name);
  static Status waitForFlag(const String& name, Integer timeout);
  static void shareStringValue(const String& name, const String& value);
  static Status getSharedStringValue(const String& name, String& value, Integer timeout);
};
