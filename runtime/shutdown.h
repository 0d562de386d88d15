// Shutdown: releases, in a fixed order, everything that the start-up and the main-loop start-up
// created, after telling the host why the run ended and after sending it whatever is still
// queued for it. VornCloseBeforeUserFunction runs at the end of the main loop, before the I/O
// blocks' close callbacks; VornClose runs last in main, after MdlTerminate. VornSysLogDump serves
// a failed start-up: it saves the queued print texts to "<model>.dump".
#pragma once

#include <cstdint>

struct MonLogger;

typedef struct SimStruct_tag SimStruct;
struct SysCtrlShm;
struct RtShMem;
struct MRateShMem;

// How long the shutdown sends what is still queued for the host before it gives up.
inline constexpr int VORN_CLOSE_DRAIN_TIMEOUT_MS = 30000;
inline constexpr int VORN_CLOSE_BUSY_SLEEP_MS = 100;

void VornCloseBeforeUserFunction();
// Always 0.
int VornClose(SimStruct** model);
void VornSysLogDump();

// The calls of VornClose into other modules, in the order of its steps; tests replace entries.
struct VornShutdownOps {
  int (*monitoringDisplayBuffer)(MonLogger* logger);                  // 2
  int (*systemFeedback)(const char* text);                            // 4
  int (*systemNotify)(int code, int value, const char* text, int marker);
  int (*freeInfoRegister)();                                          // 5
  void (*subSysRateClose)(const char* name, MRateShMem** memory, int* handle);  // 6
  void (*printOverrunMsg)();                                          // 7
  void (*parameterClose)();                                           // 8
  void (*commRtClose)();                                              // 9
  void (*monitoringCloseLogger)();                                    // 11
  int (*blobsClose)();
  void (*acqCloseAll)();
  int (*targetRequestHandle)(int limit, void* unused);                // 12
  void (*hostRequestClose)();                                         // 13
  void (*targetRequestClose)();
  int (*closeSharedMem)(int pid, int ignored, int companionPid);      // 14
  void (*rtStop)(RtShMem** memory, int* handle);                      // 15
  int (*systemCtrlStop)(SysCtrlShm** memory, int* handle);            // 16
};

const VornShutdownOps* VornShutdown_DefaultOps();
// Null restores the defaults.
void VornShutdown_SetOps(const VornShutdownOps* ops);
