// The one monotonic clock of the process, for both towers: the run time's waits and sleeps, and
// the object framework's (WallClock's steady time and sleeps, the Event waits) go through it.
// Tests install their own clock to drive time without sleeping.
#pragma once

#include <cstdint>

struct VornClockOps {
  uint64_t (*nowNs)(void* context);              // CLOCK_MONOTONIC in nanoseconds
  void (*sleepNs)(void* context, uint64_t ns);   // sleeps at least ns (or pretends to)
  void* context;
};

// Installs a clock (null restores the system clock). Not for use while other threads wait.
void VornClock_Set(const VornClockOps* ops);

// Whether the system clock is the one installed.
bool VornClock_IsSystem();

uint64_t VornClock_NowNs();
void VornClock_SleepNs(uint64_t ns);
inline void VornClock_SleepUs(uint64_t us) { VornClock_SleepNs(us * 1000u); }
inline void VornClock_SleepMs(uint64_t ms) { VornClock_SleepNs(ms * 1000000u); }

// The processor's time-stamp counter, in cycles of its clock.
uint64_t ClockCycles();

// The system clock, whatever is installed.
uint64_t VornClock_SystemNowNs();
void VornClock_SystemSleepNs(uint64_t ns);

// Hook through which waits learn that the process is stopping (the run time installs TestStop).
void VornOs_SetStopTest(int (*testStop)());
int VornOs_StopRequested();
