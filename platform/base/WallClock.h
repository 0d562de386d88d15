// WallClock: the wall time of the object framework (DateTime::getCurrent) and the timed waits that
// are measured against it (the node-session monitor's). One clock serves the whole process;
// tests install their own to move time on without sleeping. Its steady time, its sleeps and its
// waits are, unless a test's clock overrides them, those of the process's monotonic clock
// (platform/base/vorn_clock.h), so a clock installed there drives both towers.
#pragma once

#include "platform/base/BasicTypes.h"

class Event;

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual U32 getCurrentSeconds() = 0;
  // Event::waitForFirst measured on this clock: the position of the first signalled event,
  // -1 once milliseconds have passed (-1: no limit).
  virtual Integer waitForFirst(Event* const* events, int count, long long milliseconds) = 0;
  // A sleep measured on this clock.
  virtual void sleep(long long milliseconds);
  // A steady count of milliseconds for measuring waits (the monotonic clock's).
  virtual long long getMonotonicMilliseconds();

  // The installed clock; the system's while none is.
  static WallClock& get();
  // Installs a clock (null puts the system's back). Not while another thread waits on the old one.
  static void install(WallClock* clock);
};
