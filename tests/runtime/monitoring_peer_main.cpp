// A second subsystem on the machine of the monitoring tests: it finds the machine memory of the
// first, waits for its published reference and prints the offset it computes.
//   monitoring_peer MODEL INSTANCE LOAD COUNTER
// COUNTER is the value its counter reads at every read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/vorn_fpu.h"
#include "rtcore/monitoring.h"

namespace {
uint64_t gCounterValue = 0;
uint64_t fixedCounter() { return gCounterValue; }
MonLogger gLogger = {};
}  // namespace

int main(int argc, char** argv) {
  VornFpu_Init();
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MODEL INSTANCE LOAD COUNTER\n", argv[0]);
    return 2;
  }
  gCounterValue = std::strtoull(argv[4], nullptr, 10);
  VornMonitoring_SetCounter(fixedCounter);
  gLogger.enabled = 1;
  gLogger.logStep = 1;
  MonLoggerSettings settings = {};
  settings.logger = &gLogger;
  settings.firstOfMachine = 0;
  settings.subsysOnMachine = 2;
  settings.subsysOfModel = 2;
  settings.cpuMhz = 1;  // the speed comes from the first subsystem
  settings.logicalNode = 2;
  settings.instanceId = std::atoi(argv[2]);
  settings.loadId = std::atoi(argv[3]);
  std::snprintf(settings.modelName, sizeof settings.modelName, "%s", argv[1]);
  const int init = VornMonitoring_InitLogger(settings);
  std::printf("init %d\n", init);
  std::fflush(stdout);
  if (init != 0) return 1;
  const int start = VornMonitoring_StartLogger();
  std::printf("start %d offset %.0f speed %.0f reference %llu\n", start, gLogger.startOffset, gLogger.cpuMHz,
              static_cast<unsigned long long>(gLogger.cpuRef));
  std::fflush(stdout);
  VornMonitoring_CloseLogger();
  return start == 0 ? 0 : 1;
}
