/*
 * Turns the start-up arguments and the run options into the global variables that describe this
 * process. _parse_args validates the arguments and stores them together at its end; the other
 * setters then derive one mode each, mostly from a run-options record they read for themselves.
 * _set_simulation_mode needs the parsed mode, so it has to follow _parse_args. The remaining
 * functions silence the standard streams, report disk space and target details, or put the
 * variables back to their starting values.
 */
#include "rtcore/command_line.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/run_options.h"
#include "rtcore/run_settings.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_file_utils.h"

double calcStep = 0.0;
double initialCalcStep = 0.0;
int VornLogicalNode = 0;
unsigned long VornInstanceId = 0;
unsigned long VornLoadId = 0;
int VornMaster = 0;
int VornSimulationMode = 0;
int argVornSimMode = 0;
int VornSyncOS = 0;
int VornSimulationHighPrio = 0;
uint8_t VornAutoRunMode = 0;
uint8_t VornAutoStart = 0;
uint8_t VornTimeoutExt = 0;
int VornMessagePrecisionFactor = 0;
short displayPrintfEnabled = 1;
uint8_t G_MONITORING_ON = 0;
short mon_major_compute_id = 0;
short mon_minor_compute_id = 0;

namespace {

VornRunOptions readOptions() {
  VornRunOptions options;
  VornRunOptions_Read(&options, 0);
  return options;
}

// One number and nothing after it but blanks: "%1s" catches any trailing text.
bool readOne(const char* text, const char* format, void* value) {
  // Room for the one character "%1s" may store and its terminator. The format must hold two
  // conversions, the first matching the type behind value: "5" converts one and passes, "5x"
  // converts two and is refused, and a blank text converts none.
  char rest[2];
  return std::sscanf(text, format, value, rest) == 1;
}

// sscanf's "%lu" takes "-1" as the largest value: an id must not be negative.
bool isNegative(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // The blanks are skipped first because sscanf skips them too, so " -1" is caught as well as
  // "-1".
  return *text == '-';
}

void redirect(FILE* stream, const char* mode, const char* done, const char* failed) {
  if (std::freopen("/dev/null", mode, stream) != nullptr) {
    VORN_INFO(VORN_LEVEL_DEBUG_ALL, "%s", done);
  } else {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "%s", failed);
  }
}

// Said beside the refusals above, for someone starting the executable by hand.
void printUsage(const char* program) {
  VORN_INFO(VORN_LEVEL_ALWAYS,
            "Usage: %s STEP NODE INSTANCE LOAD MASTER MODE ADDRESS (STEP seconds > 0, NODE 1 to %d, INSTANCE >= 1, "
            "LOAD >= 0, MASTER 1 or 0, MODE 0 real time / 1 simulation / 2 real time on the OS timer, ADDRESS "
            "host:port of the launcher's control process)",
            program != nullptr ? program : "model", VORN_MAX_LOGICAL_NODE);
}

// The caller prints its own reason first; this adds the raw text, since the parsed value may hide
// the mistake ("3x" shows as 3). The 1 is returned so that _parse_args can pass it straight on.
int refuse(char** argv, int index) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Argument #%d as typed: '%s'", index, argv[index]);
  printUsage(argv[0]);
  return 1;
}

}  // namespace

int _parse_args(int argc, char** argv) {
  if (argc != VORN_ARGUMENT_COUNT) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid number of arguments received");
    // A null argument is shown as an empty text, because "%s" needs a string.
    for (int i = 0; i < argc; ++i) VORN_ERROR(VORN_LEVEL_ALWAYS, "Arg #%d = %s\n", i, argv[i] != nullptr ? argv[i] : "");
    printUsage(argc > 0 ? argv[0] : nullptr);
    return 1;
  }
  // Each value is read into a local first: a refused argument leaves the variable as it was.
  double step = 0.0;
  // The loop keeps the step in whole microseconds in an int: a larger step (or "inf") is refused.
  if (!readOne(argv[1], "%lf%1s", &step) || !(step > 0.0) ||
      !(step * 1000000.0 + 0.5 < static_cast<double>(INT_MAX))) {
    // NaN also ends here, because both comparisons are negated and NaN makes each of them false. A
    // step of 0.001 gives 1000.5 and passes; 2147.5 gives 2147500000.5, above INT_MAX, and is
    // refused.
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid argument: calc step = %e", step);
    return refuse(argv, 1);
  }
  int node = 0;
  if (!readOne(argv[2], "%d%1s", &node) || node <= 0 || node > VORN_MAX_LOGICAL_NODE) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid argument: Logical node = %d", node);
    return refuse(argv, 2);
  }
  unsigned long instance = 0;
  // The sign is tested on the text, since after the conversion a negative id would look like a
  // large valid one.
  if (isNegative(argv[3]) || !readOne(argv[3], "%lu%1s", &instance) || instance == 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid argument: instance ID = %lu", instance);
    return refuse(argv, 3);
  }
  unsigned long load = 0;
  // Unlike the instance, a load id of 0 is accepted.
  if (isNegative(argv[4]) || !readOne(argv[4], "%lu%1s", &load)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid argument: VornLoadId = %lu", load);
    return refuse(argv, 4);
  }
  int master = 0;
  if (!readOne(argv[5], "%d%1s", &master)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid argument: VornMaster = %d", master);
    return refuse(argv, 5);
  }
  int mode = 0;
  // Any integer passes here; _set_simulation_mode gives it its meaning later.
  if (!readOne(argv[6], "%d%1s", &mode)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid argument: simulation mode= %d ", mode);
    return refuse(argv, 6);
  }
  // Nothing can fail from here on, so the variables change all together or not at all. argv[7],
  // the address, is counted above but not examined by this function.
  calcStep = step;
  initialCalcStep = step;
  VornLogicalNode = node;
  VornInstanceId = instance;
  VornLoadId = load;
  VornMaster = master;
  VornSimulationMode = mode;
  return 0;
}

// Reduces the mode as given to real time or simulation, in place. Call it once per parse: after
// mode 2 VornSimulationMode is 0, so a second call would record 0 in argVornSimMode and lose the
// 2.
void _set_simulation_mode() {
  argVornSimMode = VornSimulationMode;
  switch (argVornSimMode) {
    case 0:
      VornSimulationMode = 0;
      break;
    case 1:
      VornSimulationMode = 1;
      // The priority option is consulted for mode 1 alone; modes 3 and 4 also simulate but leave
      // VornSimulationHighPrio as it was.
      if (readOptions().simulationHighPrio != 0) {
        VornSimulationHighPrio = 1;
        VORN_INFO(VORN_LEVEL_ALWAYS, "Simulation with high priority.");
      }
      break;
    case 2:
      // Mode 2 is real time as well; only VornSyncOS tells it from mode 0.
      VornSimulationMode = 0;
      VornSyncOS = 1;
      break;
    case 3:
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Simulation without data loss is no longer supported.");
      VORN_INFO(VORN_LEVEL_ALWAYS, "Switching to simulation mode.");
      VornSimulationMode = 1;
      break;
    case 4:
      VornSimulationMode = 1;
      break;
    default:
      break;  // kept as given
  }
}

void _set_auto_run_mode() {
  const uint8_t autoRun = readOptions().autoRun != 0 ? 1 : 0;
  VornAutoRunMode = autoRun;
  VornAutoStart = autoRun;
}

void _set_debug_flag() { VornTimeoutExt = readOptions().debugTimeouts != 0 ? 1 : 0; }

void VornSetMessagePrecisionFactor() { VornMessagePrecisionFactor = readOptions().messagePrecisionFactor; }

void VornEnableDisablePrintf(int release) {
  const int setting = readOptions().displayPrintf;
  // A negative setting means unset, and then the build decides: -1 with release 1 hides the
  // output, -1 with release 0 shows it. A setting of 0 or above wins over the build.
  const bool visible = setting < 0 ? release == 0 : setting != 0;
  VORN_INFO(VORN_LEVEL_ALWAYS, visible ? "Display of standard output is enabled" : "Display of standard output will be disabled");
  // Set before the redirections and not revised by them, so it stays 0 even when a stream cannot
  // be redirected.
  displayPrintfEnabled = visible ? 1 : 0;
  if (visible) return;
  std::fflush(stdout);
  std::fflush(stderr);
  redirect(stdout, "w", "Standard output has been redirected to /dev/null", "Cannot redirect standard output to /dev/null");
  redirect(stderr, "w", "Standard error has been redirected to /dev/null", "Cannot redirect standard error to /dev/null");
  redirect(stdin, "r", "Standard input has been redirected to /dev/null", "Cannot redirect standard input to /dev/null");
}

void _check_disk_space() {
  const VornRunOptions options = readOptions();
  // Zero turns the check off, a negative value marks a setting that could not be read, and a
  // positive one goes on to the comparison with the limit.
  if (options.diskSpaceCheck == 0) return;
  if (options.diskSpaceCheck < 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Can not process environment variable (bad format)\n%s = %s", "FREE_DISK_SPACE_LIMIT", "");
    return;
  }
  const int freeMb = VornUtils_Int_GetCurrentFreeDiskSpace(originalModelPath);
  if (freeMb >= 1 && freeMb < options.diskSpaceLimitMb) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Target disk space below %d Mo(s) : %d Mo(s) remaining", options.diskSpaceLimitMb, freeMb);
  }
}

void _print_target_info(int cpuSpeedKnown, int release, const char* versionRecord) {
  if (cpuSpeedKnown == 0) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Error evaluating cpu Speed. CPU speed assumed to be %d MHz", cpuSpeedMhz);
  } else {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Calculated cpu speed = %d MHz", cpuSpeedMhz);
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "Model '%s' compiled in %s mode.", MODEL_NAME, release != 0 ? "RELEASE" : "DEBUG");
  if (VornNumCpus > 1) VORN_INFO(VORN_LEVEL_ALWAYS, "%d CPUs active on this Computer", VornNumCpus);
  DravikVersionInfo version = {};
  // The record must hold at least sizeof version bytes. Without one the structure stays zeroed and
  // both fields print as empty.
  if (versionRecord != nullptr) std::memcpy(&version, versionRecord, sizeof version);
  // The precisions stop the printing at the end of each field, so neither needs a terminating
  // zero.
  VORN_INFO(VORN_LEVEL_ALWAYS, "libVornR2013A.a : %.*s (build = %.*s)", static_cast<int>(sizeof version.libraryVersion),
            version.libraryVersion, static_cast<int>(sizeof version.build), version.build);
}

// Restores variables only: streams already sent to /dev/null stay there although
// displayPrintfEnabled returns to 1.
void VornCommandLine_Reset() {
  calcStep = initialCalcStep = 0.0;
  VornLogicalNode = 0;
  VornInstanceId = VornLoadId = 0;
  VornMaster = VornSimulationMode = argVornSimMode = VornSyncOS = VornSimulationHighPrio = 0;
  VornAutoRunMode = VornAutoStart = VornTimeoutExt = 0;
  VornMessagePrecisionFactor = 0;
  displayPrintfEnabled = 1;
  G_MONITORING_ON = 0;
  mon_major_compute_id = mon_minor_compute_id = 0;
  // The pointer is just dropped; nothing is released here.
  pMonLogger = nullptr;
}
