// Placeholder until target-request handling and the host send side are built: the end-of-pass
// call of the loop, and the set-up, completion and close of the send side that start-up and
// shutdown call. Without a send side a subsystem can only run in auto-run mode, with no host:
// the set-up gives the client/server layer its main memory over the system-control memory's
// rings, and the handling releases every queued message, as a sender does for a host that is
// not connected. A start that waits for a host is refused with 32 (send interface set-up failed).
#pragma once

struct TargetRequestSettings;

// Releases up to ten queued messages: 3 nothing was pending, 11 more may be pending.
int VornTargetRequest_Handle(int limit, void* unused);
int VornTargetRequest_Init(TargetRequestSettings* settings);
int VornTargetRequest_FinishInit();
void VornTargetRequest_Close();
