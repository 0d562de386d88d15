/*
 * Turns the run's environment variables into one VornRunOptions record. VornRunOptions_Read stores
 * the defaults first, so a reader that finds its variable unset or unusable can simply return and
 * leave the default standing. The helpers at the top give the readers one way to compare texts and
 * parse numbers. Nothing is kept between calls: a second call reads the environment afresh and
 * overwrites the whole record. The print argument decides only whether messages appear, not which
 * values are stored.
 */
#include "rtcore/run_options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "rtcore/print.h"

namespace {

// Case matters here: "on" does not match "ON". An unset variable gives false, just like a
// different text.
bool isSetTo(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && std::strcmp(text, value) == 0;
}

bool isSetToIgnoringCase(const char* name, const char* value) {
  const char* text = std::getenv(name);
  return text != nullptr && strcasecmp(text, value) == 0;
}

// A decimal integer; a text that is not a number reads as 0, one out of range is clamped.
int toInt(const char* text) {
  errno = 0;
  // strtol stops at the first character that is no digit, so "12abc" reads as 12.
  const long value = std::strtol(text, nullptr, 10);
  // strtol itself saturates at the limits of long, so a text too long even for long still ends up
  // at the int limit here.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The fallback covers an unset variable only. One that is set but empty or not a number goes
// through toInt and gives 0.
int envInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? toInt(text) : fallback;
}

// Unset and non-numeric texts both give 0.0, which readTimes takes as no time set.
double envDouble(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtod(text, nullptr) : 0.0;
}

int readPrintLevel() {
  const char* text = std::getenv("PRINT_LOG_LEVEL");
  return text != nullptr ? VornPrintLevel_FromName(text, VORN_LEVEL_ALWAYS) : VORN_LEVEL_ALWAYS;
}

void readDiskSpaceLimit(VornRunOptions* options) {
  const char* text = std::getenv("FREE_DISK_SPACE_LIMIT");
  if (text == nullptr) return;
  // The empty text has to be caught before the digit loop, which would find nothing to reject and
  // let it through as a limit of 0 MB.
  if (text[0] == '\0') {
    options->diskSpaceCheck = -1;
    return;
  }
  for (const char* c = text; *c != '\0'; ++c) {
    // The cast is needed because isdigit is undefined for negative char values. A sign is rejected
    // too, so "-5" leaves the check off and the limit cannot be negative.
    if (!std::isdigit(static_cast<unsigned char>(*c))) return;  // "500MB": no check
  }
  options->diskSpaceCheck = 1;
  options->diskSpaceLimitMb = toInt(text);
}

// Unset and unusable differ: unset gives the default of 4096, while a set value that is not
// positive gives 0.
int readFileDescMax() {
  const char* text = std::getenv("VORN_FILE_DESC_MAX");
  if (text == nullptr) return VORN_FILE_DESC_DEFAULT;
  const int value = toInt(text);
  return value > 0 ? value : 0;  // "-1", "0", empty (and nothing usable) keep the system's limit
}

// Names are compared with exact case. An unknown name keeps the VORN_LINK_OHCI stored by the
// defaults, with or without the warnings.
void readLinkType(VornRunOptions* options, bool print) {
  const char* text = std::getenv("COMM_RT");
  if (text == nullptr) return;
  static const struct {
    const char* name;
    int type;
  } kLinks[] = {
      {"UDP/IP", VORN_LINK_UDP}, {"INFINIBAND", VORN_LINK_INFINIBAND}, {"SCI", VORN_LINK_SCI},
      {"TESSEL", VORN_LINK_TESSEL}, {"OHCI", VORN_LINK_OHCI},
  };
  for (const auto& link : kLinks) {
    if (std::strcmp(text, link.name) == 0) {
      options->linkType = link.type;
      return;
    }
  }
  if (print) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Real-time communication link type (%s) not compatible with the target platform", text);
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Using default real-time communication link type");
  }
}

void readTimes(VornRunOptions* options, bool print) {
  options->stopTime = envDouble("MODEL_STOP_TIME");
  options->pauseTime = envDouble("MODEL_PAUSE_TIME");
  if (print) {
    // 0.0 stands for no limit and is therefore shown as Inf. These lines run before the check
    // below, so a pause time may be announced here and then dropped.
    if (options->stopTime != 0.0) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Model stop time has been set to %f s", options->stopTime);
    } else {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Model stop time has been set to Inf");
    }
    if (options->pauseTime != 0.0) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Model pause time has been set to %f s", options->pauseTime);
    } else {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Model pause time has been set to Inf");
    }
  }
  // Both times must be positive to be compared, since 0 means none: a pause at 5 s without a stop
  // time stays. With a stop at 10 s, a pause at 5 s stays and one at 10 s is dropped.
  if (options->stopTime > 0.0 && options->pauseTime > 0.0 && options->pauseTime >= options->stopTime) {
    if (print) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Model pause time (%f s) is greater than model stop time (%f s). It will be ignored",
                   options->pauseTime, options->stopTime);
    }
    // Ignored means ignored: left in place, a pause time equal to the stop time would still
    // pause the run one or two steps before it stops.
    options->pauseTime = 0.0;
  }
}

// Settles when overruns lead to an action. The result in stopOnOverrun is -1 only when detection
// is off, so the other paths must keep the count at 0 or more.
void readOverrunSettings(VornRunOptions* options) {
  int count = envInt("MAX_OVERRUNS", 0);
  // With detection off the delay is not read and keeps its default of 0; the action and the step
  // count below are still read.
  if (isSetTo("DETECT_OVERRUNS", "OFF")) {
    count = -1;
  } else {
    options->delayStopPauseOnOverrun = envInt("DELAY_STOP_PAUSE_OVERRUNS", 0);
    if (options->delayStopPauseOnOverrun < 0) options->delayStopPauseOnOverrun = 0;
    // ACTION_AFTER_N_OVERRUNS wins over MAX_OVERRUNS, but only when it is set; without the getenv
    // test the fallback 0 would wipe the earlier count. With MAX_OVERRUNS=5 and
    // ACTION_AFTER_N_OVERRUNS=3 the count is 3.
    if (std::getenv("ACTION_AFTER_N_OVERRUNS") != nullptr) count = envInt("ACTION_AFTER_N_OVERRUNS", 0);
    if (count < 0) count = 0;
  }
  options->onOverrunAction = envInt("ACTION_ON_OVERRUNS", 1);
  if (options->onOverrunAction < 0) options->onOverrunAction = 1;
  // No action means no count to act on: MAX_OVERRUNS=5 with ACTION_ON_OVERRUNS=0 stores 0. A count
  // of -1 passes unchanged, so detection stays off.
  if (options->onOverrunAction == 0 && count > 0) count = 0;
  options->stopOnOverrun = count;
  options->nbStepWithoutOverruns = envInt("NB_STEP_WITHOUT_OVERRUNS", 10);
  if (options->nbStepWithoutOverruns < 0) options->nbStepWithoutOverruns = 10;
}

// Any text other than "ON", "1" or "UHP", in any case, leaves VORN_ACQ_NORMAL in place.
void readAcquisition(VornRunOptions* options, bool print) {
  if (isSetToIgnoringCase("NO_ACQ", "ON") || isSetToIgnoringCase("NO_ACQ", "1")) {
    options->callAcq = VORN_ACQ_NONE;
    if (print) VORN_WARNING(VORN_LEVEL_ALWAYS, "No call to the function VornAcq_Data() will be made.");
  } else if (isSetToIgnoringCase("NO_ACQ", "UHP")) {
    options->callAcq = VORN_ACQ_UHP;
  }
}

void readPauseSleep(VornRunOptions* options, bool print) {
  // Returning here keeps the default of 10 ms without a message; the fallback in the next call
  // would otherwise be announced as if it had been chosen.
  if (std::getenv("MODEL_PAUSE_SLEEP") == nullptr) return;
  const int value = envInt("MODEL_PAUSE_SLEEP", 10);
  // A text that is not a number reads as 0, so this range check refuses it as well and the default
  // stays.
  if (value < 1 || value > 100) {
    if (print) {
      VORN_WARNING(VORN_LEVEL_ALWAYS,
                   "Invalid value (%d ms). Sleep value during PAUSE mode should be greater or equal to 1 ms and "
                   "should be less or equal than 100 ms.",
                   value);
    }
    return;
  }
  options->pauseSleepMs = value;
  if (print) VORN_INFO(VORN_LEVEL_ALWAYS, "Dravik will sleep for %d ms during PAUSE mode.", value);
}

void readMonitoring(VornRunOptions* options) {
  options->monitoring = isSetToIgnoringCase("MONITORING", "ON") || isSetToIgnoringCase("MONITORING_BLOCK", "ON");
  const bool all = isSetToIgnoringCase("MONITORING_DISPLAY", "ALL");
  options->monitoringDisplayOnPause = all || isSetToIgnoringCase("MONITORING_DISPLAY", "PAUSE");
  options->monitoringDisplayOnReset = all || isSetToIgnoringCase("MONITORING_DISPLAY", "RESET");
  const int logStep = envInt("MONITORING_LOGSTEP", 10);
  // The step must be at least 1; "0", a negative number and an empty text all become 10.
  options->monitoringLogStep = logStep >= 1 ? logStep : 10;
  const int mode = envInt("MONITORING_DISPLAY_MODE", 3);
  options->monitoringDisplayMode = (mode == 2 || mode == 3) ? mode : 3;
}

}  // namespace

VornRunOptions VornRunOptions_Defaults() {
  // The braces zero every field, so only defaults other than 0 are listed below. A new option
  // whose default is not 0 needs a line here.
  VornRunOptions options = {};
  options.printLevel = VORN_LEVEL_ALWAYS;
  options.fileDescMax = VORN_FILE_DESC_DEFAULT;
  options.monitoringLogStep = 10;
  options.monitoringDisplayMode = 3;
  options.linkType = VORN_LINK_OHCI;
  options.snapshotEnabled = 1;
  options.onOverrunAction = 1;
  options.nbStepWithoutOverruns = 10;
  options.callAcq = VORN_ACQ_NORMAL;
  options.pauseSleepMs = 10;
  options.displayPrintf = -1;
  return options;
}

// The defaults must be stored before any reader runs, because many readers write only when their
// variable holds something usable.
void VornRunOptions_Read(VornRunOptions* options, int printMessages) {
  const bool print = printMessages != 0;
  *options = VornRunOptions_Defaults();
  options->printLevel = readPrintLevel();
  options->simulationHighPrio = isSetToIgnoringCase("SIMULATION_HIGH_PRIO", "ON");
  readDiskSpaceLimit(options);
  options->fileDescMax = readFileDescMax();
  options->debugTimeouts = isSetTo("VORN_DEBUG", "ON");
  // The mixed capitals belong to the variable's name, since environment names are case-sensitive
  // on POSIX systems.
  options->autoRun = isSetTo("VoRnAuToRuN", "RECONNECT");
  readMonitoring(options);
  options->recvInMainThread = isSetToIgnoringCase("RECV_FROM_HOST", "main_thread");
  options->sendInMainThread = isSetToIgnoringCase("SEND_TO_HOST", "main_thread");
  options->fileInMainThread = isSetToIgnoringCase("SEND_TO_FILE", "main_thread");
  readLinkType(options, print);
  readTimes(options, print);
  if (isSetToIgnoringCase("SNAPSHOT", "OFF")) {
    options->snapshotEnabled = 0;
    if (print) VORN_WARNING(VORN_LEVEL_ALWAYS, "Snapshot disabled.");
  }
  readOverrunSettings(options);
  options->timingOutput = isSetToIgnoringCase("TIMING_OUTP", "ON");
  readAcquisition(options, print);
  readPauseSleep(options, print);
  options->messagePrecisionFactor = envInt("MSG_PRECISION_FACTOR", 0);
  // Any set text except "OFF", even an empty one, gives 1; only an unset variable keeps -1.
  if (const char* display = std::getenv("DISPLAY_PRINTF")) options->displayPrintf = strcasecmp(display, "OFF") != 0;
}
