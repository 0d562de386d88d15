// The operating-system timer that paces the step when real time runs on the operating system's
// clock. Two forms: a POSIX interval timer raising SIGALRM once per step, waited for in ppoll
// (SIGALRM is accepted only inside that wait); and a polling form that spins on the clock, for a
// shielded CPU or free-running. Both register as the wait-for-timer and pause callbacks and count
// the late steps for the execution loop's overrun policy. Everything runs on the thread that
// drives the step, except clock_handler (signal context, writes one time stamp).
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>

struct VornSyncOsRecord {
  double period;    // microseconds the timer is programmed for; 0 programs it at the next VornSetSyncOS
  int resolution;   // polling form: the period last set
  int polling;      // non-zero selects the polling form
  int programmed;   // 1 once a period has been set
  int timerCreated; // timer form: the timer below exists
  timer_t timer;
  sigset_t signalSet;  // receives the pending signals at each wait
  sigset_t savedMask;  // the thread's mask without SIGALRM: ppoll waits with it
};

// The timer follows VornCalculationStep_us, the step in whole microseconds that the execution
// loop applies (exec_loop.h).
extern VornSyncOsRecord* sync_OS_ld;  // the process's record, created by the main-loop start-up
extern double OSLastPause;           // step count at the last pause: the overrun guard starts there
extern uint64_t mon_sync_hdl_start;  // time-stamp counter at the last timer event (monitoring)

inline constexpr int VORN_SYNC_OS_MIN_STEP_US = 20;

// Sets the timer up and registers the wait and pause callbacks; raises error 5 when the wait
// callback cannot be registered.
void VornInit_sync_OS(VornSyncOsRecord* record);
// Programs the timer for VornCalculationStep_us when it differs from the current period.
void VornSetSyncOS(VornSyncOsRecord* record);
// 1 when a step of stepUs can be used, -1 (with the three messages) when not.
int VornCheckStepSize(VornSyncOsRecord* record, int stepUs);
void VornClose_sync_OS(VornSyncOsRecord* record);

// The wait-for-timer callbacks: the ppoll result, and 0 for the polling form.
int CB_WaitForTimer_sync_OS(VornSyncOsRecord* record);
int CB_WaitForTimer_sync_Polling(VornSyncOsRecord* record);
// The pause callback: the next polling wait starts a new time base, the overrun guard restarts. 1.
int CB_Pause_sync_OS(VornSyncOsRecord* record);
void clock_handler(int signal);

// Test support: the module's state back to that of process start.
void VornSyncOS_Reset();
