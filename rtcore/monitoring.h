// The monitoring logger: named probes registered once before the run, and a start and a stop
// stamp per probe and step (counter values, one read and one store each), which the host link,
// the links and the run time all write. The subsystems of one machine share a time base through a
// small shared memory that the machine's first subsystem publishes. The cycle close, which keeps
// the last steps, and the analyzer and display are in the run time (runtime/monitoring_analyzer.h).
//
// Stamps are raw counter values stored as doubles (the host reads them through acquisition group
// 25); a double holds whole ticks exactly up to 2^53 only, so beyond that a stamp loses its last
// ticks.
//
// Threads: registration and set-up run on the main thread before the run; stamps are written by
// the loop's threads.
#pragma once

#include <cstddef>
#include <cstdint>

// Internal probes, in registration order.
enum VornMonitoringProbe : int {
  VORN_MON_SYNC_JITTER = 0,
  VORN_MON_SYNCHRONIZED_IOS = 1,
  VORN_MON_STATUS_UPDATE = 2,
  VORN_MON_DATA_ACQUISITION = 3,
  VORN_MON_NEW_DATA_ACQUISITION = 4,
  VORN_MON_SIGNALS_CHANGE = 5,
  VORN_MON_USER_BLOBS = 6,
  VORN_MON_SEND_STATUS = 7,
  VORN_MON_MULTI_RECEIVE = 8,
  VORN_MON_TARGET_REQUESTS = 9,
  VORN_MON_HOST_REQUESTS = 10,
  VORN_MON_PRE_EXECUTION = 11,
  VORN_MON_MAJOR_COMPUTATION = 12,
  VORN_MON_MINOR_COMPUTATION = 13,
  VORN_MON_POST_EXECUTION = 14,
  VORN_MON_EXECUTION_CYCLE = 15,
  VORN_MON_TOTAL_STEP_SIZE = 16,
  VORN_MON_IDLE_CLOCK = 17,
  VORN_MON_IDLE_COMM = 18,
  VORN_MON_IDLE_IO = 19,
  VORN_MON_TOTAL_IDLE = 20,
  VORN_MON_OVERRUNS = 21,
  VORN_MON_INTERNAL_PROBES = 22,
};

inline constexpr int VORN_MON_NAME_SIZE = 256;        // bytes per probe name, NUL included
inline constexpr int VORN_MON_IO_EVENT_PROBES = 128;  // probes whose name contains "ex1_wait"
inline constexpr int VORN_MON_STATS = 11;             // statistics doubles per probe
inline constexpr uint16_t VORN_MON_NO_PROBE = 0xFFFF;

// Statistics of one probe: [2] start and [3] stop (microseconds on the machine's time base),
// [4] duration (microseconds), [5] sum of durations, [6] minimum, [8] maximum, [10] mean.
enum : int {
  VORN_MON_STAT_START = 2,
  VORN_MON_STAT_STOP = 3,
  VORN_MON_STAT_DURATION = 4,
  VORN_MON_STAT_SUM = 5,
  VORN_MON_STAT_MIN = 6,
  VORN_MON_STAT_MAX = 8,
  VORN_MON_STAT_MEAN = 10,
};

// The process's logger record. Arrays are allocated during set-up and freed by the close.
struct MonLogger {
  uint8_t enabled;
  uint64_t cpuRef;         // counter value taken as time 0 of this subsystem
  double startOffset;      // microseconds from the machine's reference to cpuRef
  int32_t nbCommProbes;    // "Send_RT"/"Recv_RT" probes, from id 22
  int32_t nbIoEventProbes;
  uint32_t nbProbes;
  double cpuMHz;           // counter ticks per microsecond
  double* stamps;          // 2 x nbProbes: slot 2i the start, 2i + 1 the stop of probe i
  int32_t stampsSize;      // 16 x nbProbes bytes
  uint16_t ioEventProbes[VORN_MON_IO_EVENT_PROBES];
  char* packedNames;       // the names one after the other, each NUL-terminated
  int32_t packedNamesSize;
  int32_t nbAnalyzed;      // steps analysed since the statistics were last reset
  int32_t resetStats;
  int32_t lastOverruns;
  double* stats;           // VORN_MON_STATS per probe
  uint8_t analyzeAll;
  uint8_t analyze;
  double* stampsCopy;      // the last complete cycle (what acquisition group 25 sends)
  char* names;             // VORN_MON_NAME_SIZE bytes per probe
  int32_t* acquired;       // the value given at registration, per probe
  uint8_t* selected;       // analyse this probe when analyzeAll is 0
  uint16_t* sendRtProbe;   // probe id per logical node (0 none)
  uint16_t* recvRtProbe;
  int32_t nodeSlots;
  double* history;         // logStep buffers of 2 x nbProbes stamps
  double* historySteps;    // step count of each history buffer
  uint8_t displayOnPause;
  uint8_t displayOnReset;
  uint8_t displayMode;     // 1 internal probes, 2 user probes, 3 both
  int32_t logStep;         // history buffers
  int32_t historyIndex;    // next history buffer to display
  void* monitoringControl; // the monitoring-control area of the probe-control memory
};

// Passed by value to VornMonitoring_InitLogger.
struct MonLoggerSettings {
  MonLogger* logger;
  uint8_t firstOfMachine;
  int32_t subsysOnMachine;
  int32_t subsysOfModel;
  int32_t cpuMhz;
  int32_t logicalNode;
  uint8_t master;
  uint8_t timeoutExt;
  int32_t loadId;
  int32_t instanceId;
  char modelName[4096];
};

// The machine memory "VN_MONIT_<model>_<instance>_<load>": the counter reference and speed of the
// machine's first subsystem, published (word at 20 set to 1) once both are written.
#pragma pack(push, 1)
struct MonSyncShm {
  uint64_t reference;
  double speedMhz;
  int32_t reserved0;
  int32_t published;
  int32_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(MonSyncShm) == 28);
static_assert(offsetof(MonSyncShm, speedMhz) == 8);
static_assert(offsetof(MonSyncShm, published) == 20);

extern MonLogger* pMonLogger;

// Set-up, in this order (results as the set-up expects them: 0 success).
int VornMonitoring_InitLogger(MonLoggerSettings settings);  // 22 no logger, 7 memory exists, 12 cannot create, 11 time-out
int VornMonitoring_RegisterInternalProbes();
// A new probe's id; -1 off, over the I/O-event limit or a duplicate; -2 empty; -3 too late or no
// memory; -4 name too long.
int VornMonitoring_Register(const char* name, int value);
int VornMonitoring_GetProbeId(const char* name);  // VORN_MON_NO_PROBE when no probe has it
int VornMonitoring_FinishLoggerInit();            // closes the registration
int VornMonitoring_SyncLogger();
int VornMonitoring_StartLogger();                 // 11 when the machine's reference never came
int VornMonitoring_CheckLogger();
void VornMonitoring_CloseLogger();

// Stamps: when the logger runs, each reads the counter once, stores it as the probe's start or
// stop when the id is one of its probes, and returns it. With the logger off (or none) nothing is
// read and 0 is returned: the step's hooks call them several times a step, and a read of the
// counter costs about as much as the rest of a hook.
uint64_t VornMonitoring_LogStart(int probe);
uint64_t VornMonitoring_LogStop(int probe);
// The loop's own slots (2 x probe id, + 1 for the stop) and values (the calculation step, the
// overrun count, the link stamps).
// The loop stamps about ten slots a pass whether the logger runs or not; with it off a stamp
// stays two loads, without a call.
void VornMonitoring_StoreStamp(int slot);
void VornMonitoring_StoreValue(int slot, double value);
inline bool VornMonitoring_LoggerOn() {
  const MonLogger* logger = pMonLogger;
  return logger != nullptr && logger->enabled != 0;
}
inline void VornMonitoring_Stamp(int slot) {
  if (VornMonitoring_LoggerOn()) VornMonitoring_StoreStamp(slot);
}
inline void VornMonitoring_Value(int slot, double value) {
  if (VornMonitoring_LoggerOn()) VornMonitoring_StoreValue(slot, value);
}
// The probe of the real-time send to or receive from a logical node, VORN_MON_NO_PROBE when none.
uint16_t VornMonitoring_NodeProbe(int node, bool receive);

uint64_t VornMonitoring_ReadCpuClock();
uint64_t VornMonitoring_ReadCounter();  // 0: no hardware counter
MonLogger* VornMonitoring_GetLogger();

// The counter every stamp reads (null: the time-stamp counter the loop's overrun checks read).
typedef uint64_t (*VornMonitoringCounter)();
void VornMonitoring_SetCounter(VornMonitoringCounter counter);

// 1 when the logger runs and wants its history shown when the model pauses.
int VornMonitoring_DisplayOnPause();

// Prints fifty pairs of back-to-back counter reads (the cost of one read).
void MON_LOG_TEST();
