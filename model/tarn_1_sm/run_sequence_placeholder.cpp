// Placeholder until the start-up, the main loop and the shutdown are built (see the header).
#include "model/tarn_1_sm/run_sequence_placeholder.h"

#include <cerrno>
#include <cstdlib>

#include "model/tarn_1_sm/tarn_1_sm_model.h"
#include "runtime/error_state.h"
#include "runtime/model_glue.h"
#include "runtime/model_step.h"
#include "runtime/print.h"

namespace {

long long gSteps = VORN_PLACEHOLDER_DEFAULT_STEPS;
double gStepCounter = 0.0;  // stands in for the real-time memory's step counter

// A decimal count of steps, or -1.
long long parseSteps(const char* text) {
  // An unset variable gives the default, but a variable set to an empty string fails the digit
  // test below and gives -1.
  if (text == nullptr) return VORN_PLACEHOLDER_DEFAULT_STEPS;
  // strtoll would skip leading blanks and take a sign, so "+5", " 5" and "-1" are refused here.
  if (text[0] < '0' || text[0] > '9') return -1;
  // strtoll reports overflow through errno and does not clear it on success, so an old value would
  // make a good count fail. "12x" is refused because end stops at the 'x'.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0') return -1;
  return value;
}

}  // namespace

int VornInitPlaceholder(int argc, char** argv, SimStruct** model, int numSampleTimes, int firstTaskId, int release,
                        int unused) {
  (void)argc;
  (void)argv;
  (void)numSampleTimes;
  (void)firstTaskId;
  (void)release;
  (void)unused;
  gStepCounter = 0.0;
  // The counter has static storage, so this pointer stays valid after the function returns.
  VornActualStep = &gStepCounter;
  const char* text = std::getenv("VORN_PLACEHOLDER_STEPS");
  gSteps = parseSteps(text);
  if (gSteps < 0) {
    // text is not null here, since a null one yields the default count.
    VORN_ERROR(VORN_LEVEL_ALWAYS, "VORN_PLACEHOLDER_STEPS must be a count of steps, not '%s'", text);
    return 1;
  }
  // A block that failed while the model registered it stops the run before its first step.
  if (const char* blockError = Vorn_rtmGetErrorStatus(*model)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Block error detected : '%s'", blockError);
    ERROR_STATUS(46, "VornInit");
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "Placeholder run sequence: %lld base steps of %g s, without host, links or real time.",
            gSteps, Vorn_rtsiGetFixedStepSize(*model));
  return 0;
}

void VornMainLoopPlaceholder(SimStruct** model) {
  SimStruct* m = *model;
  const auto* B = static_cast<const BlockIO_tarn_1_sm_model*>(Vorn_rtmGetBlockIO(m));
  long long pulse1High = 0;
  long long pulse2High = 0;
  // With a count of 0, or an error already set, no step runs.
  for (long long i = 0; i < gSteps && VornErrorStatus == 0; ++i) {
    Vorn_OneStep(m);
    // Counted after the step, so during the first step the counter still reads 0.
    gStepCounter += 1.0;
    // Sampled before the stop and error tests, so the step that ends the run is counted too. With
    // the default parameters and one output pass per step, 2000 steps give 200 for pulse 1 and 600
    // for pulse 2.
    if (B->PulseGenerator != 0.0) ++pulse1High;
    if (B->PulseGenerator1 != 0.0) ++pulse2High;
    if (Vorn_rtmGetStopRequested(m)) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, " [%.f]: STOP asked by the model.", gStepCounter);
      break;
    }
    if (const char* error = Vorn_rtmGetErrorStatus(m)) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, " [%.f]: Simulink error detected : '%s'", gStepCounter, error);
      break;
    }
  }
  if (VornErrorStatus != 0) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Stopping simulation.");
    VornReportError();
  }
  VORN_INFO(VORN_LEVEL_ALWAYS, "Ran %.f base steps: model time %.6f s, pulse 1 high in %lld steps, pulse 2 high in %lld steps.",
            gStepCounter, Vorn_rtmGetT(m), pulse1High, pulse2High);
}

void VornClosePlaceholder(SimStruct** model) { (void)model; }

void VornSysLogDumpPlaceholder() {}
