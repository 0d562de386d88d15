/*
 * Publishes named texts to a remote object and polls it until a name appears. The static
 * SharedDebugger methods all go through one lazily made instance, whose constructor looks for the
 * peer and keeps the result for good, so no later call tries again.
 */
#include "infrastructure/debugger/SharedDebugger.h"

#include <mutex>

#include "framework/pointers/ObjectPtrsManager.h"
#include "network/remote/RemoteObjectsManager.h"
#include "platform/base/WallClock.h"

namespace Debugger {

InternalSharedDebugger::InternalSharedDebugger() {
  RemoteObjectsManager::registerSearch();
  WallClock& clock = WallClock::get();
  // The pause follows the last failed attempt too, so an unreachable peer costs 5 x 1000 ms plus
  // the time of the lookups.
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    ObjectPtr found = ObjectPtrsManager::getPointer(Name(kPeerName), ObjectPtrsManager::Protocol::ALL);
    if (found) {
      remoteDebugger = found;
      return;
    }
    clock.sleep(kConnectPauseMs);
  }
}

void InternalSharedDebugger::shareValue(const String& name, const String& value) const {
  if (!remoteDebugger) return;
  (void)(*remoteDebugger).call("setValue", name, value);
}

Status InternalSharedDebugger::getSharedValue(const String& name, String& value, Integer timeout) const {
  if (!remoteDebugger) return STATUS_FAILURE;
  WallClock& clock = WallClock::get();
  const long long start = clock.getMonotonicMilliseconds();
  const ObjectRef peer = *remoteDebugger;
  for (;;) {
    String found;
    bool present = false;
    if (peer.call("getValue", name, &found, &present) == STATUS_FAILURE) return STATUS_FAILURE;
    // Presence is a separate answer because a raised flag has an empty text, which alone could not
    // be told from a missing name.
    if (present) {
      value = found;
      return STATUS_SUCCESS;
    }
    // Unsigned, as the callers expect: a negative time-out is never reached.
    const auto elapsed = static_cast<unsigned long long>(clock.getMonotonicMilliseconds() - start);
    // Tested after asking, so a time-out of 0 still asks once. With 250 and instant answers the
    // peer is asked at 0, 100, 200 and 300 ms, then the wait fails.
    if (elapsed >= static_cast<unsigned long long>(static_cast<long long>(timeout))) return STATUS_FAILURE;
    clock.sleep(kPollPauseMs);
  }
}

Global<InternalSharedDebugger>& InternalSharedDebugger::global() {
  static Global<InternalSharedDebugger> instance("InternalSharedDebugger");
  return instance;
}

InternalSharedDebugger& InternalSharedDebugger::getInstance() {
  static std::once_flag made;
  // Threads arriving during the first call wait here until the constructor has finished its
  // attempts.
  std::call_once(made, [] { global().get(); });
  return *global().get();
}

}  // namespace Debugger

void SharedDebugger::raiseFlag(const String& name) { Debugger::InternalSharedDebugger::getInstance().shareValue(name, String()); }

Status SharedDebugger::waitForFlag(const String& name, Integer timeout) {
  String ignored;
  return Debugger::InternalSharedDebugger::getInstance().getSharedValue(name, ignored, timeout);
}

void SharedDebugger::shareStringValue(const String& name, const String& value) {
  Debugger::InternalSharedDebugger::getInstance().shareValue(name, value);
}

Status SharedDebugger::getSharedStringValue(const String& name, String& value, Integer timeout) {
  return Debugger::InternalSharedDebugger::getInstance().getSharedValue(name, value, timeout);
}
