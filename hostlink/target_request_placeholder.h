// Placeholder until target-request handling is built: the end-of-pass call of the loop.
#pragma once

// Sends what is pending to the host: 3 nothing pending, 11 more pending, 16 busy.
int VornTargetRequest_Handle(int limit, void* unused);
