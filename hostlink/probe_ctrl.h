// Probe control: host-request client 3 configures the acquisition groups through lists of
// subcommands that fill each group's pending request (applied by the acquisition at a safe
// moment, a synchronised one on the same step in every subsystem), and answers the host's
// request for the description of the monitoring probes (group 25). Answers are messages of
// client kind 1. The monitoring controller is the monitoring group's request record.
#pragma once

#include <cstdint>

#include "hostlink/client_server.h"

struct MonLogger;

inline constexpr int VORN_PROBE_HEADER = 20;           // group, count, subsystems, sync, master only
inline constexpr int VORN_PROBE_FEEDBACK_SIZE = 332;
inline constexpr int VORN_PROBE_NAMES_LIMIT = 66048;   // total length of the monitoring probe names

// The synchronised command in progress and the probe-control client.
struct VornProbeRecord {
  uint16_t command;       // first subcommand's code
  uint16_t nbSubsystems;  // subsystems to wait for
  int16_t group;          // -1 none
  int32_t feedbackSent;   // 1 when no feedback is due
  CS_Client client;       // kind 1
};
extern VornProbeRecord probe;
extern int probeNbSubsysToWait;


// Host-defined trigger shared by the groups that use it (one at a time).
extern const double* ppSignalsValues;
extern const double* ppSignalsLevel;
extern double triggerLevel;
extern double dummyTrigSigOut;
extern double dummyTrigSig;
extern const double* pdummyTrigSig;

// Handler of host-request client 3 (requests = the AcqGroupRequest table): 0, -1 refused.
int VornProbeCtrl_Recv(void* requests, void* payload, uint32_t length);
// The master's merge, once every subsystem completed the synchronised command: the queueing
// result, or 0 when nothing is sent.
int VornProbeCtrl_Feedback(int groupIndex, void* data, int nbSubsystems, int command);
int VornProbeCtrl_Init();
int VornMonitoring_ReturnInfos(int command);
int VornMonitoring_InitController(MonLogger* logger);
int VornMonitoring_FinishCtrlInit(void* controller);
// Forgets the client and the command in progress (a closed run).
void VornProbeCtrl_Close();
