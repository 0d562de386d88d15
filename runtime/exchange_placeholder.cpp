// Placeholder until the sync exchange adapter is built (see exchange_placeholder.h).
#include "runtime/exchange_placeholder.h"

void VornSyncExchangerManager_SetRunning(int) {}
