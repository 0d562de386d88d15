// The platform's worker switch, called by the execution loop when the model starts running.
// This platform has no worker threads to release; the loop does not use the result.
#pragma once

int VornEnableWorkers();
