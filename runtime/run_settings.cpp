#include "runtime/run_settings.h"

char MODEL_NAME[VORN_MODEL_NAME_SIZE] = {};
int nbSubSys = 1;
int VornMultiThreadMode = 0;
int VornMultiTaskingMode = 0;
double subSysSampleTime = 0.0;
int sendStateFirst = 1;
int cpuSpeedMhz = 1000;
int dravikstruct = 0;
RtShMem* memRT = nullptr;
NodeShMemEntry* VornNodeEntry = nullptr;
SubSysRateInfo subSysInfo;
namespace {
// Without a multirate memory the subsystem is paced by its data.
const bool kClockDefault = (subSysInfo.typeOfClock = MRATE_CLOCK_OWN, true);
}  // namespace
