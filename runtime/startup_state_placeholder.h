// Placeholder until the process start-up is built: the start-up variables that the run modes
// read (the model's original name and folder, the processor). Their owner replaces this file
// with the real definitions (same names and types) and points the includes at them.
#pragma once

#include <cstdint>

inline constexpr int VORN_PATH_SIZE = 4096;

extern char originalModelName[VORN_PATH_SIZE];  // model name without its subsystem part
extern char originalModelPath[VORN_PATH_SIZE];  // the working directory at start-up
extern uint32_t cpuSpeedHz;
extern int VornNumCpus;

// Raises the I/O privilege of the process (timing pulses, interrupt control); 0 or -1.
int VnInitIOAccess();
