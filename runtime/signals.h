// The run's stop request and the signal handlers that raise it. A handler only writes lock-free
// words (the stop request, the child that ended, the rate-thread stop) and notes its message;
// the messages are printed by the next TestStop() or VornSignals_PrintPending() outside signal
// context, so a print that the signal interrupted is never re-entered.
#pragma once

#include <atomic>
#include <sys/types.h>

#include "rtcore/stop_request.h"

// The child that ended last, kept for the watchdog message; once the watchdog's, not replaced.
extern std::atomic<int> pidChildDied;
// Set by SIGUSR2: the base-rate thread ends its wait loop.
extern std::atomic<int> baseSig;

// The stop request (prints the messages that signal handlers left first). Installed as the os
// layer's stop test, so every bounded wait of os/ ends on it.
int TestStop();

// Installs the handlers of SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGUSR1 and SIGUSR2 (they stay
// installed), makes the child registry report ended children here, and blocks SIGALRM in the
// calling thread (see VornSignals_BlockTimerSignal).
void VornSetSignalHandlers();

// Blocks SIGALRM in the calling thread. Every later thread inherits the mask, so the step timer's
// signal is only ever accepted by the thread that waits for it (inside ppoll) and never
// stretches a step on another thread. Done once at static initialisation, on the main thread
// before main and any thread exist; VornSetSignalHandlers does it again.
void VornSignals_BlockTimerSignal();
// A forked child inherits the blocked SIGALRM, and exec keeps it: a child that runs another
// program calls this between fork and exec (async-signal-safe).
void VornSignals_UnblockTimerSignal();

// Prints the messages of the handlers that ran since the last call (warnings at level 3).
void VornSignals_PrintPending();

// The handlers themselves (async-signal-safe).
void childGone(int signal);
void intSignal(int signal);
void usr1Signal(int signal);
void killThread(int signal);

// Test support: default handlers back, every word and pending message cleared.
void VornSignals_Reset();

// 1 when the run was stopped because its watchdog ended (the run failed), else 0.
int VornSignals_WatchdogStopped();
