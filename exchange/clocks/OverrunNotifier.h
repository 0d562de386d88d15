// OverrunNotifier: tells the subscribers of a manager's event "_overrun" that a software clock
// found a step late, or found it catching up after being late. It registers the event once and
// then calls the subscribers itself, on the thread that runs the clock, with a two-flag payload
// on its stack: nothing is queued, nothing is allocated, no name is looked up per call. The
// subscribers run inside the real-time step and delay it by their own length; one that needs
// the flags later keeps a copy.
//
// The callback list is read without a lock: subscribers append to it while the manager is set
// up, before anything raises.
#pragma once

#include "exchange/commands/SyncExchangerCommands.h"
#include "platform/base/List.h"
#include "platform/base/Status.h"
#include "platform/base/String.h"

class Descriptor;
class SyncExchangerManager;

// The direct caller of one event's callbacks: a pointer to the callback list inside the
// manager's event table, which keeps the list as long as the manager lives. Null until bound.
template <class PAYLOAD_TYPE>
class EventRTRaiser {
 public:
  bool isBound() const { return callbacks != nullptr; }
  // Every bound callback of the list, in list order, with the payload's address; nothing while
  // unbound.
  void raise(PAYLOAD_TYPE& payload) const {
    if (callbacks == nullptr) return;
    for (const Vorn::EventCallback* callback = callbacks->getBegin(); callback != callbacks->getEnd(); ++callback) {
      if (*callback) (*callback)(&payload);
    }
  }

  const List<Vorn::EventCallback>* callbacks = nullptr;
};

class OverrunNotifier {
 public:
  // The payload of "_overrun".
  struct Stats {
    // The step missed its deadline (hard sync), or missed it by more than the step before did
    // (soft sync).
    bool overrun = false;
    // The step missed its deadline by no more than the step before did: the clock catches up
    // (soft sync only).
    bool correcting = false;

    // "OverrunNotifier::Stats", a structure of "overrun" and "correcting" ("Boolean"), made
    // during static initialisation with the manager's other reflected types.
    static const Descriptor* getClassDescriptor();
    const Descriptor* getDescriptor() const { return getClassDescriptor(); }
    static const bool registrator;
  };

  // Registers "_overrun" with the Stats payload on the manager and binds to its callback list:
  // 0; -1, unbound, when the manager refuses the name (registered before with another payload
  // type; the manager logs it). Again on the same manager: bound to the same list.
  Status initialize(SyncExchangerManager& manager);
  // Calls the subscribers with {overrun, correcting} when a flag is set. An unbound notifier
  // calls nobody: the first overrun of a clock whose event was refused must not stop the
  // process.
  void raise(bool overrun, bool correcting) {
    if (!overrun && !correcting) return;
    Stats stats;
    stats.overrun = overrun;
    stats.correcting = correcting;
    mEventRaiser.raise(stats);
  }
  void raise(bool overrun) { raise(overrun, false); }
  bool isBound() const { return mEventRaiser.isBound(); }

  // "_overrun", the same object for every caller (made once, on first use, from any thread).
  static const String& getEventName();

  EventRTRaiser<Stats> mEventRaiser;
};
