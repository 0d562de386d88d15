// I/O callback registry: the fixed points of the run where I/O blocks and services (device
// drivers, the asynchronous process controller, the operating-system timer) hook their work.
// Timed lists keep one group per sample time, each group ordered by priority (smaller first,
// equal priorities in registration order); state lists run in arrival order. Registration runs
// on the main thread during set-up; the dispatchers run on the thread of the execution loop and
// neither allocate nor lock. Nodes are never freed or reordered after registration.
#pragma once

#include <cstdint>

using VornCallback = void (*)(void* userData);
using VornIntCallback = int (*)(void* userData);

struct CallbackNode {
  void* userData;
  union {
    VornCallback callback;
    VornIntCallback intCallback;  // pre-multi-receive list only
  };
  uint8_t priority;
  double sampleTime;  // seconds, 0 means every step
  CallbackNode* nextGroup;
  CallbackNode* nextInGroup;
};

struct SimpleCallbackNode {
  void* userData;
  union {
    VornCallback callback;
    VornIntCallback intCallback;  // pre-reset list only
  };
  SimpleCallbackNode* next;
};

// Set to 1 by the first registration of their list; the loops test them before dispatching.
extern int PreExecute;
extern int PreMultiRecv;
extern int PostExecute;
extern int ExecuteIO;
extern int FirstIO;
// Set by the first wait-for-timer registration: the step is synchronised by an I/O source.
extern int IOSync;
extern int IORealTime;
// Set by the first first-I/O dispatch after a start or reset, cleared at every pre-execute pass.
extern int FirstIOCompleted;

// Registration: 0 registered, 1 no memory, 2 refused. Arguments are not checked.
int Register_CB_Init(void* userData, VornCallback callback, uint8_t priority, double sampleTime);
int Register_CB_Close(void* userData, VornCallback callback, uint8_t priority, double sampleTime);
int Register_CB_PreExecute(void* userData, VornCallback callback, uint8_t priority, double sampleTime);
int Register_CB_PreMultiRecv(void* userData, VornIntCallback callback, uint8_t priority, double sampleTime);
int Register_CB_PostExecute(void* userData, VornCallback callback, uint8_t priority, double sampleTime);
int Register_CB_ExecuteIO2(void* userData, VornCallback callback, uint8_t priority, double sampleTime);
int Register_CB_ExecuteIO(void* userData, VornCallback callback);  // priority 50, every step
int Register_CB_FirstIO(void* userData, VornCallback callback, uint8_t priority, double sampleTime);
int Register_CB_WaitForTimer(void* userData, VornCallback callback);  // at most one
int Register_CB_Pause(void* userData, VornCallback callback);
int Register_CB_FromPause(void* userData, VornCallback callback);
int Register_CB_DuringPause(void* userData, VornCallback callback);
int Register_CB_SingleStep(void* userData, VornCallback callback);
int Register_CB_PreReset(void* userData, VornIntCallback callback);
int Register_CB_EndOfTrim(void* userData, VornCallback callback);

// Flat lists: every callback whose sample time matches (within 1e-7), in priority order.
void CB_VornAfterInit(double sampleTime);
void CB_VornClose(double sampleTime);
// Grouped lists: the callbacks of the group whose sample time matches (within 1e-7).
void CB_VornPreExecute(double sampleTime);
int CB_VornPreMultiRecv(double sampleTime);  // the last callback's result, 0 when none ran
void CB_VornPostExecute(double sampleTime);
void CB_VornExecuteIO(double sampleTime);
void CB_VornFirstIO(double sampleTime);
// The first-I/O callbacks of the first step after a start or a reset: the group of sample time 0,
// the base sample time's, then each supplementary rate that is due at the current step.
void CB_VornExecuteFirstIO();
void CB_VornWaitForTimer();
// State lists, in arrival order.
void CB_VornPause();
void CB_VornFromPause();
void CB_VornDuringPause();
void CB_VornSingleStep();
int CB_VornPreReset();  // the last callback's result, 0 for an empty list
void CB_VornEndOfTrim();

// Test support: every list emptied (nodes freed), every flag cleared, the first-registration
// rules armed again; and count node allocations made to fail after the next `after` succeed.
void VornCallbacks_Reset();
void VornCallbacks_FailAllocations(int count, int after);
