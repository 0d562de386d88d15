// Placeholder until snapshots are built (see host_services_placeholder.h).
#include "hostlink/host_services_placeholder.h"

int VornSnapshot_Init(SimStruct*) { return 1; }
int VornSnapshotSkipBlock(const char*) { return 0; }
