// The asynchronous controller block's run-time side: registration, the region's creation, the
// launch of the process, the step, pause, resume and reset writes, and the close.
#pragma once

#include "async/async_blocks.h"

// The S-function record of the controller initialised last (the step reads the model time
// through it) and whether the last controller's initialisation failed.
extern SimStruct* GenAsyncCtrlS;
extern int init_error;

int VornInit_GenAsync_Ctrl(AsyncCtrlBlock* controller);   // 0, or -1 when it cannot be registered
// The close sequence; 0. The region is removed once the launched process has ended, or at once
// when no process was started and nobody was told to start one by hand; otherwise it stays.
int VornClose_GenAsync_Ctrl(AsyncCtrlBlock* controller);

// The number of 100 ms waits of the close: VORN_ASYNC_CLOSE_NBR_100MS_LOOPS, at least 40.
int AsyncCtrl_CloseLoops();

void CB_AfterInit_GenAsyncSpawnExe(void* controller);  // after-init priority 4
void CB_PreExecute(void* controller);
void CB_Pause(void* controller);
void CB_FromPause(void* controller);
int CB_PreReset(void* controller);
