// Placeholder until the system-control shared memory is built (see sysctrl_placeholder.h).
#include "hostlink/sysctrl_placeholder.h"

#include "runtime/status_words.h"
#include "runtime/system_control.h"

// The text is ignored: the first call only latches gSysFeedbackSent, later calls leave it set, and
// the result is 0 either way.
int VornSystemCtrl_Feedback(const char*) {
  if (gSysFeedbackSent != 0) return 0;
  gSysFeedbackSent = 1;
  return 0;
}

// Queues nothing; the arguments have no effect.
int VornSystemCtrl_Notify(int, int, const char*, int) { return 0; }

int VornSystemCtrl_SendModelInfos() { return 0; }

int GetHostModelState() {
  if (VornExecState == VORN_EXEC_RUNNING || VornExecState == VORN_EXEC_SINGLE_STEP) return 8;
  if (VornExecState == VORN_EXEC_PAUSED) return 7;
  return 3;
}
