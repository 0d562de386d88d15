// The run options that the launcher passes as environment variables, read in one place: every
// variable that start-up reads, with its default and its checks. VornRunOptions_Read fills a
// record; start-up and the run modes copy what they need from it into their own variables.
// The CPU placement variables (NO_MULTIPLE_CORE_ASSIGNATION, DEBUG_MAIN_PROC, USER_MAIN_PRIORITY,
// CPU_ASSIGNMENT) are read by the CPU topology itself.
#pragma once

// Link types of COMM_RT, as stored in the real-time memory.
enum : int {
  VORN_LINK_UDP = 5,
  VORN_LINK_OHCI = 6,
  VORN_LINK_TESSEL = 8,
  VORN_LINK_INFINIBAND = 9,
  VORN_LINK_SCI = 11,
};

// Values of callAcq.
enum : int {
  VORN_ACQ_NONE = 0,    // no acquisition call per step
  VORN_ACQ_NORMAL = 1,
  VORN_ACQ_UHP = 2,     // acquisition in the form for high-performance nodes
};

inline constexpr int VORN_FILE_DESC_DEFAULT = 4096;

struct VornRunOptions {
  int printLevel;            // PRINT_LOG_LEVEL: 4, 3, 2, 1
  int simulationHighPrio;    // SIMULATION_HIGH_PRIO "ON"
  int diskSpaceCheck;        // FREE_DISK_SPACE_LIMIT: 0 unset or not digits only, 1 a limit, -1 empty
  int diskSpaceLimitMb;
  int fileDescMax;           // VORN_FILE_DESC_MAX: 0 leaves the system's limit
  int debugTimeouts;         // VORN_DEBUG "ON"
  int autoRun;               // VoRnAuToRuN "RECONNECT"
  int monitoring;            // MONITORING or MONITORING_BLOCK "ON"
  int monitoringDisplayOnPause;  // MONITORING_DISPLAY "PAUSE" or "ALL"
  int monitoringDisplayOnReset;  // MONITORING_DISPLAY "RESET" or "ALL"
  int monitoringLogStep;         // MONITORING_LOGSTEP, at least 1
  int monitoringDisplayMode;     // MONITORING_DISPLAY_MODE, 2 or 3
  int recvInMainThread;      // RECV_FROM_HOST "main_thread"
  int sendInMainThread;      // SEND_TO_HOST "main_thread"
  int fileInMainThread;      // SEND_TO_FILE "main_thread"
  int linkType;              // COMM_RT
  double stopTime;           // MODEL_STOP_TIME, seconds, 0 none
  double pauseTime;          // MODEL_PAUSE_TIME, seconds, 0 none (or ignored: not before the stop)
  int snapshotEnabled;       // SNAPSHOT not "OFF"
  int stopOnOverrun;         // -1 not detected, 0 no action, n action after n overruns
  int delayStopPauseOnOverrun;
  int onOverrunAction;       // 0 none, 1 abort, 2 pause
  int nbStepWithoutOverruns;
  int timingOutput;          // TIMING_OUTP "ON"
  int callAcq;               // NO_ACQ
  int pauseSleepMs;          // MODEL_PAUSE_SLEEP, 1 to 100
  int messagePrecisionFactor;  // MSG_PRECISION_FACTOR, 0 off
  int displayPrintf;         // DISPLAY_PRINTF: -1 unset (the build decides), 0 "OFF", 1 visible
};

// Every option at its default, as with an empty environment.
VornRunOptions VornRunOptions_Defaults();

// Reads every option from the environment. With printMessages the reading's messages are
// printed: the link-type warnings, the stop and pause times, the snapshot and acquisition
// warnings and the pause sleep.
void VornRunOptions_Read(VornRunOptions* options, int printMessages);
