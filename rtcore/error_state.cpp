/*
 * Holds the first error of a run and turns it into text. ERROR_STATUS records code and source and
 * prints the step count, VornSetErrorMsg may then add a more precise text, and VornReportError
 * prints the result once, taking the text from FindErrorString. The step count is read through a
 * pointer that start-up moves from a private placeholder to the real counter.
 */
#include "rtcore/error_state.h"

#include <atomic>
#include <cstring>

#include "rtcore/print.h"

int VornErrorStatus = 0;
const char* VornSourceError = "";
char VornErrorMsg[VORN_ERROR_MSG_SIZE] = {};

// Stands in until VornActualStep_Point is called; being negative, it makes ERROR_STATUS print step
// 0.
static double tmpStep = -1.0;
double* VornActualStep = &tmpStep;

namespace {

// Indexed by error code; codes without a row are null (0, 37).
const char* const kErrorString[] = {
    nullptr,
    "Shared-memory error ",
    "Invalid parameters or configuration ",
    "Cannot initialize I/O card ",
    "Port width does not match definition ",
    "Problem with real-time simulation mode settings ",
    "Cannot associate logical node with a physical node ",
    "Cannot establish contact with Master node ",
    "Cannot establish contact with Slave nodes ",
    "Cannot create name for attachment ",
    "FireWire initialization error ",
    "VME card communication error ",
    "Error receiving a packet ",
    "Error sending a packet ",
    "Invalid physical node ",
    "Output vector has changed ",
    "Acquisition group number error ",
    "Error receiving a packet ",
    "Cannot register ExecuteIO event ",
    "Cannot register WaitForTimer event ",
    "Overruns detected ",
    "Invalid filename ",
    "Error sending a message ",
    "Memory allocation error ",
    "Cannot register function",
    "Invalid name ",
    "BEGIN_THREAD error ",
    "Cannot establish contact with controller ",
    "Error sending data over IP ",
    "Error receiving data over IP ",
    "Invalid group or acq mem size ",
    "Real-time communications timeout ",
    "OHCI initialization error ",
    "Timeout expired ",
    "Cannot find/invalid structure of *.io and *.states files  ",
    "This mode is not supported ",
    "Resource unavailable; please try again ",
    nullptr,
    "Invalid time while running maneuver in Kaldor ",
    "Error initializing Non-Realtime Mode ",
    "The NRT Server is no longer active. ",
    "Error waiting for semaphore. ",
    "Error in model configuration. ",
    "Error during execution of an IO block. ",
    "Tessel commrt initialization error. ",
    "Infiniband commrt initialization error. ",
    "Block set error status. ",
    "MPI commrt initialization error. ",
    "Dolphin commrt initialization error. ",
    "SNAPSHOT initialization error. ",
};
constexpr int kErrorCount = static_cast<int>(sizeof kErrorString / sizeof kErrorString[0]);
// The code is the index, so a row added or lost in the middle would shift the texts after it; this
// catches a changed count. Code 28, for example, gives "Error sending data over IP ".
static_assert(kErrorCount == 50);

const DravikVersionInfo kVersionInfo = {
    "Dravik information tag",
    "v1.0",
    "v11.0.2.410",
    "undefined",
};

bool gErrorReported = false;

// Cuts at size - 1 characters and terminates the result; size must be at least 1, and the two
// buffers must not overlap.
void copyBounded(char* destination, const char* source, size_t size) {
  size_t length = ::strnlen(source, size - 1);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

}  // namespace

double VornActualStep_Count() {
  // The acquire load pairs with the release store in VornActualStep_Point, so a thread that sees
  // the new pointer also sees what was written to the counter's memory before the move.
  double* counter = std::atomic_ref<double*>(VornActualStep).load(std::memory_order_acquire);
  return counter != nullptr ? std::atomic_ref<double>(*counter).load(std::memory_order_relaxed) : 0.0;
}

void VornActualStep_Point(double* counter) {
  std::atomic_ref<double*>(VornActualStep).store(counter, std::memory_order_release);
}

void ERROR_STATUS(int code, const char* source) {
  // Later errors are dropped, so the root cause is kept and not its consequences.
  if (VornErrorStatus != 0) return;
  VornErrorStatus = code;
  // The pointer is kept, not the text: source must outlive the error state, as a string literal
  // does.
  VornSourceError = source != nullptr ? source : "";
  // Drops an older text, so VornSetErrorMsg has to be called after ERROR_STATUS.
  VornErrorMsg[0] = '\0';
  double step = VornActualStep_Count();
  // Written as a negation so that NaN becomes 0 along with negative counts.
  if (!(step > 0.0)) step = 0.0;
  VornPrint("ERROR:    [%.f] ERROR_STATUS\n", step);
}

int FindErrorString(int code, char* buffer) {
  if (buffer == nullptr) return 1;
  // Tested before VornErrorMsg: an invalid code gives the invalid-code text even when a precise
  // text is set.
  if (code <= 0 || code >= kErrorCount || kErrorString[code] == nullptr) {
    copyBounded(buffer, "Invalid error code was provided to ERROR_STATUS", VORN_ERROR_MSG_SIZE);
  } else if (VornErrorMsg[0] != '\0') {
    copyBounded(buffer, VornErrorMsg, VORN_ERROR_MSG_SIZE);
  } else {
    copyBounded(buffer, kErrorString[code], VORN_ERROR_MSG_SIZE);
  }
  return 1;
}

void VornSetErrorMsg(const char* text) {
  if (text == nullptr) {
    VornErrorMsg[0] = '\0';
    return;
  }
  copyBounded(VornErrorMsg, text, VORN_ERROR_MSG_SIZE);
}

void VornReportError() {
  if (VornErrorStatus == 0 || gErrorReported) return;
  gErrorReported = true;
  char text[VORN_ERROR_MSG_SIZE];
  FindErrorString(VornErrorStatus, text);
  VORN_ERROR(VORN_LEVEL_ALWAYS, "%s: Error code %d (%s)", VornSourceError, VornErrorStatus, text);
}

char* GetDravikVersionInfo(char* buffer) {
  if (buffer != nullptr) std::memcpy(buffer, &kVersionInfo, sizeof kVersionInfo);
  return buffer;
}

void VornErrorState_Reset() {
  VornErrorStatus = 0;
  VornSourceError = "";
  VornErrorMsg[0] = '\0';
  tmpStep = -1.0;
  VornActualStep = &tmpStep;
  gErrorReported = false;
}
