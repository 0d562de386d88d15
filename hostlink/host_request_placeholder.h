// Placeholder until host-request receive and dispatch is built: the pass's one call that
// serves at most one pending host request.
#pragma once

// 11 when no request was pending.
int VornHostRequest_Handle(int limit, void* unused);
