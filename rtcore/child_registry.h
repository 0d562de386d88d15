// The children of this process that the run time reaps: the watchdog, the asynchronous process
// and any other program a module starts. The SIGCHLD handler reaps only the children listed here,
// so a module that waits for a child of its own (popen, a test harness) never loses its status,
// and the owner of a listed child learns its end through VornChildren_Wait.
//
// Usage: fork, then VornChildren_Register(pid, role) in the parent; later VornChildren_Wait to
// collect the end (after a kill, or at shutdown) and VornChildren_Forget to free the slot.
// Every function is lock-free; VornChildren_Reap is async-signal-safe.
#pragma once

#include <sys/types.h>

enum : int {
  VORN_CHILD_PROCESS = 0,   // its end changes nothing for the run
  VORN_CHILD_WATCHDOG = 1,  // its end stops the run (except during a reset)
};

inline constexpr int VORN_CHILDREN_MAX = 32;

// Called once for every listed child that has ended, by whoever reaped it (the SIGCHLD handler or
// a call below): must be async-signal-safe. status is the wait status of waitpid.
using VornChildEndedHandler = void (*)(pid_t pid, int role, int status);
void VornChildren_SetEndedHandler(VornChildEndedHandler handler);

// Tells the registry whether a SIGCHLD handler that calls VornChildren_Reap is installed; while
// it is, VornChildren_Poll reads the state that the handler leaves instead of asking the kernel.
void VornChildren_SetReapedOnSignal(bool reaped);

// 0 listed; 22 a pid below 1 or an unknown role; 17 the pid is listed and still running; 16 the
// table is full. A child that ended before it was listed is reaped here at once.
int VornChildren_Register(pid_t pid, int role);

// Waits at most timeoutMs for the listed child to end. 0 ended (its wait status in *statusOut
// when given); 4 still running at the time-out; 22 not listed.
int VornChildren_Wait(pid_t pid, int timeoutMs, int* statusOut);

// 1 when the listed child has ended (status in *statusOut when given), 0 running, -1 not listed.
// With the SIGCHLD handler installed a child's end shows once its signal has been handled.
int VornChildren_Poll(pid_t pid, int* statusOut);

// Frees the slot of a listed child. A child forgotten while it runs is no longer reaped by the
// run time: its owner must wait for it. 0, or 22 not listed.
int VornChildren_Forget(pid_t pid);

// Reaps every listed child that has ended and calls the ended handler for each; the number
// reaped. Async-signal-safe (the SIGCHLD handler calls it).
int VornChildren_Reap();

// The listed watchdog's pid (running or ended, until forgotten), 0 when none is listed.
pid_t VornChildren_Watchdog();

// Test support: empties the table and removes the handler (listed children are not waited for).
void VornChildren_Reset();
