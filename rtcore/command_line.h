// The command line and the run modes derived from it and from the environment: what this
// process is (step, logical node, instance, load, master or slave, simulation mode) and how it
// runs (simulation or real time, auto-run, long time-outs, monitoring, message precision,
// standard output). VornInit parses the seven arguments first, then applies the modes one
// function at a time.
#pragma once

#include <cstdint>

inline constexpr int VORN_ARGUMENT_COUNT = 8;  // the program name and seven arguments
inline constexpr int VORN_MAX_LOGICAL_NODE = 64;

extern double calcStep;         // step size in seconds (argument 1)
extern double initialCalcStep;  // the step given at start-up
extern int VornLogicalNode;     // 1 to 64 (argument 2)
extern unsigned long VornInstanceId;  // not 0 (argument 3)
extern unsigned long VornLoadId;      // argument 4
extern int VornMaster;                // non-zero in the master (argument 5)
extern int VornSimulationMode;        // argument 6; after _set_simulation_mode 0 real time, 1 simulation
extern int argVornSimMode;            // argument 6 as given
extern int VornSyncOS;                // real time paced by the operating-system timer (mode 2)
extern int VornSimulationHighPrio;    // a simulation that runs at high priority
extern uint8_t VornAutoRunMode;       // no control process: the model starts by itself
extern uint8_t VornAutoStart;
extern uint8_t VornTimeoutExt;        // VORN_DEBUG "ON": long host time-outs
extern int VornMessagePrecisionFactor;  // MSG_PRECISION_FACTOR, 0 off
extern short displayPrintfEnabled;      // standard output stays visible
extern uint8_t G_MONITORING_ON;
extern short mon_major_compute_id;  // 12
extern short mon_minor_compute_id;  // 13

// 0 when the seven arguments are valid, 1 otherwise (the message is printed).
int _parse_args(int argc, char** argv);

void _set_simulation_mode();
void _set_auto_run_mode();
void _set_debug_flag();
void VornSetMessagePrecisionFactor();
// Silences standard output, error and input ("/dev/null") unless DISPLAY_PRINTF keeps them;
// a release build silences them when the variable is unset.
void VornEnableDisablePrintf(int release);
// Warns when FREE_DISK_SPACE_LIMIT is set and the model's file system has less room.
void _check_disk_space();
// cpuSpeedKnown is 0 when the processor clock could not be read; versionRecord is the 160-byte
// record of GetDravikVersionInfo.
void _print_target_info(int cpuSpeedKnown, int release, const char* versionRecord);

// Test support: every variable above back to its state at process start.
void VornCommandLine_Reset();
