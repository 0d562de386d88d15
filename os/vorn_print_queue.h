// The print queue: while it runs, the lines of the process's prints are formatted straight into
// a preallocated ring and written (standard output, VORN_LOG_FILE) by a low-priority thread, so
// that a slow or blocked terminal never stalls the step. A print costs its formatting and a few
// atomic operations: no allocation, no system call, no lock. Lines keep the order in which
// their prints began; when the ring is full a line is dropped and counted, and the writer
// reports the count ("%d print lines dropped") once it has room again. Without the queue (start-
// up, shutdown, tests) lines are written at once by the calling thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/base/PlatformLog.h"

inline constexpr int VORN_PRINT_QUEUE_SLOTS = 1024;
inline constexpr int VORN_PRINT_QUEUE_LINE = 512;  // the print facility's buffer, terminator included

// Starts the writer thread; from then on lines are queued. 0, or the errno of the failed thread
// creation (lines stay synchronous).
int VornPrintQueue_Start();
// Lines are written at once again; what was queued is written first, with the lines of prints
// that were queueing when the stop began (at most waitMs in all, after which a writer blocked on
// its output, or a print stuck half-way, is left behind and what was not written is lost).
void VornPrintQueue_Stop(int waitMs);
bool VornPrintQueue_Active();

// One line of the given kind: `prefix` (may be null) then the formatted text, cut to 511
// characters in all.
void VornPrintQueue_Format(VornPlatform::LogKind kind, const char* prefix, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void VornPrintQueue_Text(VornPlatform::LogKind kind, const char* text);

// Lines dropped since the process started (the writer reports them as they happen).
uint64_t VornPrintQueue_DroppedTotal();
