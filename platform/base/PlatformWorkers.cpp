/*
 * Does no work and returns 0 on every call.
 */
#include "platform/base/PlatformWorkers.h"

int VornEnableWorkers() { return 0; }
