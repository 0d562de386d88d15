// Placeholder until the monitoring logger and the acquisition are built: each does what its
// module does when it has nothing to do (no logger, no groups), and nothing more.
#include "runtime/step_services_placeholder.h"

#include "runtime/exec_loop.h"

uint64_t VornMonitoring_LogStart(int probe) {
  (void)probe;
  return 0;
}

uint64_t VornMonitoring_LogStop(int probe) {
  (void)probe;
  return 0;
}

int VornAcq_Data(SimStruct* model, uint8_t callFlag) {
  (void)model;
  (void)callFlag;
  return 0;
}

int VornAcq_UpdateAcquisition(void* service, SimStruct* model) {
  (void)service;
  (void)model;
  return 0;
}

