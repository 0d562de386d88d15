// The records of the asynchronous blocks: one per send block, receive block and controller,
// each allocated zero-filled by its block and kept in its pointer work vector.
#pragma once

#include <cstdint>

#include "platform/simulink/simstruc.h"

class LaunchedProcess;

inline constexpr int ASYNC_STRING_SIZE = 1000;
inline constexpr int ASYNC_EXE_PATH_SIZE = 200;
inline constexpr int ASYNC_SHM_NAME_SIZE = 304;

struct AsyncSendBlock {
  int width;
  uint8_t ctrlId;
  int sendId;
  uint8_t index;
  uint8_t initFailed;
  uint8_t sendMode;
  double floatParams[5];
  char stringParams[5][ASYNC_STRING_SIZE];
  uint8_t* shmBase;  // null until attached
  uint8_t* area;
  int extraCount;
  double* extraParams;
  InputRealPtrsType dataInputs;
  InputRealPtrsType triggerInput;
  double triggerValue;
  double* dataBuffer;
  real_T* output;
};

struct AsyncRecvBlock {
  int width;
  uint8_t ctrlId;
  uint32_t recvId;
  uint8_t index;
  uint8_t initFailed;
  double floatParams[5];
  char stringParams[5][ASYNC_STRING_SIZE];
  uint8_t* area;  // null until attached
  uint8_t* shmBase;
  int extraCount;
  double* extraParams;
  InputRealPtrsType input;
  real_T* outputs[3];
  double inputCopy;
};

struct AsyncCtrlBlock {
  uint8_t ctrlId;
  double floatParams[12];
  char stringParams[12][ASYNC_STRING_SIZE];
  uint64_t resumeTsc;
  uint64_t pauseTsc;
  int shmHandle;
  char shmName[ASYNC_SHM_NAME_SIZE];
  uint8_t* shmBase;  // null while there is no region
  int shmSize;
  int intParam;
  char exePath[ASYNC_EXE_PATH_SIZE];
  int pid;  // -1 when no process was launched
  LaunchedProcess* process;
  int extraCount;
  double* extraParams;
  int initError;     // kept per controller: a failing controller never skips another's close
  int endReported;   // the process's early end was reported
  int pathRefused;   // the expanded path did not fit exePath (said once, at initialisation)
  int startByHand;   // no process was launched and the user was told to start one by hand
  // The controller area, placed at creation: the process can write the header's offset, so the
  // model never reads it back.
  uint8_t* ctrlArea;
};
