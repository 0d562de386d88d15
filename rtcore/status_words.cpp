/*
 * Holds the storage behind the status words, the one-shot commands and the progress of the
 * services. The pause command and the paused execution state agree, so a run begins paused.
 */
#include "rtcore/status_words.h"

StatusWords StatusLocal = {};
StatusWords StatusRequest = {};
StatusWords StatusAcqSync = {};
StatusWords statusAcq = {};
StatusWords ACTIVE_ACQGR_MASK = {};
int previousState[VORN_MAX_LOGICAL_NODES] = {};

int ButtonCommand = VORN_STATE_PAUSE;
int parameterCommand = 0;
int snapshotCommand = 0;
int blobsCommand = 0;
int probeCommand = 0;

int statusParam = 0;
int statusSnapshot = 0;
int statusBlobs = 0;
int statusProbe = 0;
int probeStatusUpdated = 0;

int32_t VornExecState = VORN_EXEC_PAUSED;
int32_t lastVornExecState = VORN_EXEC_PAUSED;
int speedFactor = 1;
unsigned int FWrate = 1;
int VornUhpState = 0;

int listRemoveStatus[VORN_MAX_LOGICAL_NODES] = {};
int nbStatusToRem = 0;

// Starting at 1 against a decimation of 1, the first increment gives 2 and already exceeds it.
int VornUpdateSkipCount = 1;
int VornStatusDecimation = 1;
