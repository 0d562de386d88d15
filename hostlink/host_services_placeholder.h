// Placeholder until snapshots are built: the set-up entry point that the main-loop start-up
// calls and the one the acquisition send block calls, with the behaviour of a subsystem that
// takes no snapshot. The snapshot module replaces this file.
#pragma once

typedef struct SimStruct_tag SimStruct;

// 1 (nothing to register).
int VornSnapshot_Init(SimStruct* model);
// A block whose state a snapshot does not keep; 0.
int VornSnapshotSkipBlock(const char* path);
