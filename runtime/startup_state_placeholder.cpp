// Placeholder until the process start-up and the CPU topology are built (see the header).
#include "runtime/startup_state_placeholder.h"

char originalModelName[VORN_PATH_SIZE] = {};
char originalModelPath[VORN_PATH_SIZE] = {};
uint32_t cpuSpeedHz = 1000000000u;
int VornNumCpus = 1;

// Placeholder until the CPU topology is built: no I/O privilege is raised.
int VnInitIOAccess() { return -1; }
