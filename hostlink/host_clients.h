// The host services' host-request clients (snapshots, probe control, return signals and blobs),
// which the run time binds beside its own two (VornHostRequest_SetBuffers): each handler and its
// client data are defined by the module that owns the client. Handlers get the payload length
// from the request header and refuse a short payload.
#pragma once

#include <cstdint>

#include "hostlink/blobs.h"           // VornBlobs_Recv, pVornRecvBlobsData
#include "hostlink/probe_ctrl.h"      // VornProbeCtrl_Recv
#include "hostlink/return_signals.h"  // VornReturnSignals_Recv, VornRecvSimulinkData

#include "hostlink/snapshots.h"       // VornSnapshot_Recv, VornRecvSnapshotData

// Client data: records (clients 0, 2, 4) are bound by address; for clients 1, 3 and 5 the value
// of the pointer global at the time VornHostRequest_SetBuffers runs is bound.
extern void* probeCtrlParam;
