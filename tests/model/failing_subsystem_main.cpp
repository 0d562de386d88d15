// The example model's executable with one call of its start-up made to fail, for the tests of the
// failure handling of main: VORN_TEST_FAIL names the call. Before failing, the call queues a print
// in the system-control memory, as another process of the model would, so that the dump of the
// failed start-up has a text to save. "blockStart" instead lets the start-up complete and makes
// the model's first block fail in its start method; "printEachStep" lets everything work and
// prints one line at every step of the run; "fpuMode" lets everything work and prints the
// floating-point mode that the run's first step, a thread it starts and main after the run see.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <xmmintrin.h>

#include "hostlink/sys_ctrl.h"
#include "model/tarn_1_sm/tarn_1_sm_run.h"
#include "platform/simulink/simstruc.h"
#include "runtime/callbacks.h"
#include "rtcore/error_state.h"
#include "rtcore/monitoring.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "runtime/startup.h"

namespace {

void queuePrint() {
  SysRequestRecord record = {};
  record.head.head.command = VORN_SYSMSG_PRINT;
  const char text[] = "queued before the failure\n";
  CS_RequestSysSendData(text, sizeof text, &record);
}

int gAcquisitionCalls = 0;

const struct {
  const char* name;
  void (*install)(VornStartupOps* ops);
} kFailures[] = {
    {"exchangeInitialize", [](VornStartupOps* ops) { ops->exchangeInitialize = [] { return queuePrint(), 1; }; }},
    {"getAcquisitionService",
     [](VornStartupOps* ops) {
       ops->getAcquisitionService = []() -> void* {
         if (++gAcquisitionCalls == 1) return VornStartup_DefaultOps()->getAcquisitionService();
         queuePrint();
         return nullptr;
       };
     }},
    {"acqInit", [](VornStartupOps* ops) { ops->acqInit = [](void**) { return queuePrint(), -2; }; }},
    {"getParameterService",
     [](VornStartupOps* ops) { ops->getParameterService = []() -> void* { return queuePrint(), nullptr; }; }},
    {"blobsInitialize", [](VornStartupOps* ops) { ops->blobsInitialize = [] { return queuePrint(), 12; }; }},
    {"hostRequestInit",
     [](VornStartupOps* ops) { ops->hostRequestInit = [](HostRequestSettings*) { return queuePrint(), 32; }; }},
    {"hostRequestFinishInit", [](VornStartupOps* ops) { ops->hostRequestFinishInit = [] { return queuePrint(), 0; }; }},
    {"targetRequestFinishInit",
     [](VornStartupOps* ops) { ops->targetRequestFinishInit = [] { return queuePrint(), 0; }; }},
    {"initSharedMem",
     [](VornStartupOps* ops) {
       ops->initSharedMem = [](NodeShMem**, NodeShMemEntry**, int*, VornSem**) { return queuePrint(), 4; };
     }},
    {"setTargetTopology",
     [](VornStartupOps* ops) {
       ops->setTargetTopology = [](int) {
         queuePrint();
         ERROR_STATUS(35, "VornInit");
         return 1;
       };
     }},
};

void failingStart(SimStruct* block) { ssSetErrorStatus(block, "send block cannot start"); }

// The last call of the start-up: the model is built, its blocks have not started yet.
int armBlockFailure() {
  SimStruct* first = pRtModel->sFunctions.childSfunctions[0];
  first->modelMethods.sFcn.mdlStart = nullptr;
  first->modelMethods.sFcn.mdlInitializeConditions = failingStart;
  return VornStartup_DefaultOps()->monitoringSyncLogger();
}

void printStep(void*) { VORN_INFO(VORN_LEVEL_ALWAYS, "step %.0f done", VornActualStep_Count()); }

int armStepPrints() {
  Register_CB_PostExecute(nullptr, printStep, 1, subSysSampleTime);
  return VornStartup_DefaultOps()->monitoringSyncLogger();
}

// "fpu mode <where>: ftz <0|1> daz <0|1> rounding <0-3> subnormal product <value>"
void printFpuMode(const char* where) {
  const unsigned csr = _mm_getcsr();
  volatile double tiny = 1e-300;
  const double product = tiny * 1e-10;
  std::printf("fpu mode %s: ftz %u daz %u rounding %u subnormal product %g\n", where, (csr >> 15) & 1u, (csr >> 6) & 1u,
              (csr >> 13) & 3u, product);
  std::fflush(stdout);
}

void printFpuModeOnce(void*) {
  static bool printed = false;
  if (printed) return;
  printed = true;
  printFpuMode("at the first step");
  std::thread([] { printFpuMode("of a thread started by the step"); }).join();
}

int armFpuModePrints() {
  Register_CB_PostExecute(nullptr, printFpuModeOnce, 1, subSysSampleTime);
  return VornStartup_DefaultOps()->monitoringSyncLogger();
}

VornStartupOps gOps;

}  // namespace

int main(int argc, char** argv) {
  gOps = *VornStartup_DefaultOps();
  const char* failing = std::getenv("VORN_TEST_FAIL");
  for (const auto& failure : kFailures) {
    if (failing != nullptr && std::strcmp(failing, failure.name) == 0) failure.install(&gOps);
  }
  if (failing != nullptr && std::strcmp(failing, "blockStart") == 0) gOps.monitoringSyncLogger = armBlockFailure;
  if (failing != nullptr && std::strcmp(failing, "printEachStep") == 0) gOps.monitoringSyncLogger = armStepPrints;
  const bool fpuMode = failing != nullptr && std::strcmp(failing, "fpuMode") == 0;
  if (fpuMode) gOps.monitoringSyncLogger = armFpuModePrints;
  VornStartup_SetOps(&gOps);
  const int status = tarn_1_sm_main(argc, argv);
  if (fpuMode) printFpuMode("of main after the run");
  return status;
}
