// Placeholder until the sync exchange adapter is built: the one entry point the status
// merge calls on every change of the execution state.
#pragma once

void VornSyncExchangerManager_SetRunning(int flag);
