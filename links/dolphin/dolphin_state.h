// What the Dolphin medium's files share: the loaded library's calls and the medium's one state
// record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "links/dolphin/commrt_dolphin.h"
#include "platform/sisci/sisci_api.h"

// The library's functions, in the order they are resolved (SCIQuery follows them).
#define DOLPHIN_SISCI_FUNCTIONS(X)                                                                      \
  X(SCIInitialize) X(SCITerminate) X(SCIOpen) X(SCIClose) X(SCIConnectSegment) X(SCIDisconnectSegment) \
  X(SCIMapRemoteSegment) X(SCIMapLocalSegment) X(SCIUnmapSegment) X(SCICreateSegment)                  \
  X(SCIPrepareSegment) X(SCIRemoveSegment) X(SCISetSegmentAvailable) X(SCISetSegmentUnavailable)        \
  X(SCICreateMapSequence) X(SCIRemoveSequence) X(SCIStartSequence) X(SCICheckSequence) X(SCIProbeNode)  \
  X(SCIGetLocalNodeId) X(SCIMemCpy)
// The library's constants, resolved after SCIQuery.
#define DOLPHIN_SISCI_CONSTANTS(X) \
  X(SCI_Q_ADAPTER_CARD_TYPE) X(SCI_Q_ADAPTER) X(SCI_INFINITE_TIMEOUT) X(SCI_FLAG_ERROR_CHECK) X(SCI_FLAG_USE_CALLBACK)

struct DolphinSisci {
#define DOLPHIN_DECLARE_FUNCTION(name) name##Fn name;
  DOLPHIN_SISCI_FUNCTIONS(DOLPHIN_DECLARE_FUNCTION)
#undef DOLPHIN_DECLARE_FUNCTION
  SCIQueryFn SCIQuery;
#define DOLPHIN_DECLARE_CONSTANT(name) uint32_t name;
  DOLPHIN_SISCI_CONSTANTS(DOLPHIN_DECLARE_CONSTANT)
#undef DOLPHIN_DECLARE_CONSTANT
};

struct DolphinRecvLogEntry {
  uint32_t word;  // the packet's third data word (or, for the lost one, the number found)
  uint32_t polls;
  double step;
  double waitedUs;
};

struct DolphinState {
  void* library;  // from dlopen, kept for the process
  DolphinSisci sci;
  bool initialised;  // SCIInitialize succeeded; SCITerminate is owed
  bool setUpDone;
  CommRtDolphinCards cards;
  CommRtDolphinTable send;
  CommRtDolphinTable recv;
  // Switches.
  bool debugLogs;
  bool errorCheck;
  bool verboseInit;
  bool verboseRecv;
  FILE* sendLog;
  FILE* recvLog;
  uint64_t stepLimitNs;  // 6 step periods
  DolphinRecvLogEntry received[COMMRT_DOLPHIN_RECV_LOG];
  bool lossRecorded;
  bool recordingStopped;
};

extern DolphinState gDolphin;

// Loads "$SCIHOME/lib/libsisci.so" (checked first) and resolves every call: 0, or 5 after its
// message.
int DolphinLibrary_Load();

// The segments of a link, its connection and its buffer, and their release.
int DolphinSegments_Setup(CommRtDolphinLink* link);
int DolphinSegments_Connect(CommRtDolphinLink* link);
void DolphinSegments_Close(CommRtDolphinLink* link);
// Set-up waits: the budget, and whether a stop was asked.
uint64_t DolphinSetupBudgetNs();
bool DolphinStopRequested();
