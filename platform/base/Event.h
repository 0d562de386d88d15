// Event: a signal that threads wait for. A manual-reset event (the default) stays signalled
// until clearSignal(), and waiting does not clear it; an auto-reset event is consumed by the
// wait that sees it. Either way a signal given while nobody waits is kept for the next wait.
// Waits take milliseconds: -1 waits without limit, 0 only polls; STATUS_FAILURE on time-out.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/base/List.h"
#include "platform/base/String.h"

class MultiplePosixEvents;

// One registration of a waitForFirst call on one event: who waits, and the event's position.
struct MultiplePosixEventsInfo {
  MultiplePosixEvents* waiter;
  Integer waitIndex;
};

class Event {
 public:
  explicit Event(bool autoReset = false, bool signalled = false);
  ~Event();
  // Events are not copied with the object that holds them: a copy is a fresh, clear event.
  Event(const Event& other) : Event(other.mAutoReset, false) {}
  Event& operator=(const Event&) { return *this; }

  void setSignal();
  void clearSignal();
  bool isSignalled() const;
  Status waitForSignal(long long milliseconds = -1);

  // The position of the first signalled event of the list (in list order), -1 on time-out.
  static Integer waitForFirst(const List<Event*>& events, long long milliseconds);
  static Integer waitForFirst(Event* const* events, int count, long long milliseconds);

 private:
  bool takeIfSignalled();

  mutable std::mutex mMutex;
  std::condition_variable mCondition;
  bool mAutoReset;
  bool mSignalled;
  List<MultiplePosixEventsInfo> mWaiters;
};

// An auto-reset event shared by processes under a name: a signal is kept until one wait
// consumes it. The creator makes the name (mode 0660) and removes it when it is destroyed;
// the others open it. isValid() is false when it could not be made or opened.
class NamedEventPosix {
 public:
  NamedEventPosix(const String& name, bool create);
  ~NamedEventPosix();
  NamedEventPosix(const NamedEventPosix&) = delete;
  NamedEventPosix& operator=(const NamedEventPosix&) = delete;

  bool isValid() const { return mWord != nullptr; }
  // Removes the event's name, for a side that outlived the creator; events that are open stay
  // usable. STATUS_FAILURE when there was none.
  static Status remove(const String& name);
  void setSignal();
  void clearSignal();
  Status waitForSignal(long long milliseconds = -1);

 private:
  int* mWord;
  char mSystemName[256];
  bool mCreator;
  int mGuard = -1;
};
