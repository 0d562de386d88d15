// Placeholder until the monitoring logger is built: without a logger nothing is stamped.
#include "runtime/core/step_services_placeholder.h"

uint64_t VornMonitoring_LogStart(int probe) {
  (void)probe;
  return 0;
}

uint64_t VornMonitoring_LogStop(int probe) {
  (void)probe;
  return 0;
}
