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
MRateShMem* VornMRateMem = nullptr;
int VornUhpMode = 0;
uint8_t initProc[2] = {};
SubSysRateInfo subSysInfo;
namespace {
// Without a multirate memory the subsystem is paced by its data.
const bool kClockDefault = (subSysInfo.typeOfClock = MRATE_CLOCK_OWN, true);
}  // namespace
SimStruct* pRtModel = nullptr;
