// PerformanceCounter: the counter that software clocks pace by and measure lateness on. Its
// cycles are nanoseconds of CLOCK_MONOTONIC, so the conversions to and from nanoseconds are
// identities and a microsecond is 1000 cycles; counts never go back and do not wrap in the
// life of a process.
//
// Tests install a counter of their own (a Source) to move time on without waiting, as they do
// with WallClock; Thread::sleepMicro sleeps through the installed counter too, so what sleeps
// for its pace is measured on the same time. Install and remove it while no other thread reads
// or sleeps through the old one.
#pragma once

#include "platform/base/BasicTypes.h"

typedef U64 CounterCycles;

class PerformanceCounter {
 public:
  class Source {
   public:
    virtual ~Source() = default;
    virtual CounterCycles getCurrent() = 0;
    // Sleeps at least that long (or pretends to); nothing for 0 or less.
    virtual void sleepMicro(int microseconds) = 0;
  };

  // Nothing to calibrate: the cycles are the monotonic clock's nanoseconds. Kept for callers
  // that do not know the counter; any number of calls, from any thread.
  static void initialize();
  static CounterCycles getCurrent();
  // The count from from to to (to later than from).
  static CounterCycles getDelta(CounterCycles from, CounterCycles to) { return to - from; }

  static U64 getNanosecondsFromCycles(CounterCycles cycles) { return cycles; }
  static CounterCycles getCyclesFromNanoseconds(U64 nanoseconds) { return nanoseconds; }
  // Whole microseconds, the rest dropped.
  static U64 getMicrosecondsFromCycles(CounterCycles cycles) { return cycles / 1000u; }
  static CounterCycles getCyclesFromMicroseconds(U64 microseconds) { return microseconds * 1000u; }

  // A sleep measured on the installed counter (the system's: nanosleep on CLOCK_MONOTONIC,
  // resumed after signals).
  static void sleepMicro(int microseconds);

  // Installs a counter (null puts the system's back).
  static void install(Source* source);
};
