// The six host-request clients as VornHostRequest_SetBuffers binds them: each handler and its
// client data are defined by the module that owns the client (system control and parameters in
// the run time, snapshots, probe control, return signals and blobs in the host services).
// Handlers get the payload length from the request header and refuse a short payload.
#pragma once

#include <cstdint>

#include "hostlink/blobs.h"                 // VornBlobs_Recv, pVornRecvBlobsData
#include "hostlink/probe_ctrl.h"            // VornProbeCtrl_Recv
#include "hostlink/return_signals.h"        // VornReturnSignals_Recv, VornRecvSimulinkData
#include "runtime/host_request_handlers.h"  // VornSystemCtrl_Recv, VornParameter_Recv, pVornRecvParameterData

int VornSnapshot_Recv(void* data, void* request, uint32_t length);

// Client data: records (clients 0, 2, 4) are bound by address; for clients 1, 3 and 5 the value
// of the pointer global at the time VornHostRequest_SetBuffers runs is bound.
extern uint8_t VornRecvMainCtrlData[1];  // the system-control client's record; its handler reads nothing
extern uint8_t VornRecvSnapshotData[311];
extern void* probeCtrlParam;
