// The simulated machine's table: the PCI simulator's helper device, commands and hosts, and the
// OHCI controllers behind the boards' register windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/vorn_clock.h"
#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/pci_sim_port.h"
#include "platform/pcisim/pci_world.h"
#include "platform/pcisim/sim_machine.h"

namespace VornSim {

namespace {

struct ProcessClock {
  uint64_t (*nowNs)() = nullptr;
  void (*sleepNs)(uint64_t) = nullptr;
};
ProcessClock gProcessClock;

uint64_t processNow(void* context) { return static_cast<ProcessClock*>(context)->nowNs(); }
void processSleep(void* context, uint64_t ns) { static_cast<ProcessClock*>(context)->sleepNs(ns); }
const VornClockOps kProcessClock = {processNow, processSleep, &gProcessClock};

void useClock(uint64_t (*nowNs)(), void (*sleepNs)(uint64_t)) {
  // The same clock as the caller's when the simulator is linked into the process.
  if (nowNs == &VornClock_NowNs && sleepNs == &VornClock_SleepNs) return;
  gProcessClock.nowNs = nowNs;
  gProcessClock.sleepNs = sleepNs;
  VornClock_Set(nowNs != nullptr && sleepNs != nullptr ? &kProcessClock : nullptr);
}

unsigned effectiveUser() { return hostUserId(); }

FILE* openProcModules() {
  FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  const std::string text = hostProcModules();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

int noIOAccess() { return 0; }

// VORN_SIM_HOST, when set, holds the process where it is.
void place(const char* host) {
  if (host != nullptr && std::getenv("VORN_SIM_HOST") == nullptr) placeProcess(host);
}

size_t hostName(char* name, size_t size) {
  const std::string host = processHostName();
  if (name != nullptr && size > 0) {
    const size_t copied = host.size() < size ? host.size() : size - 1;
    std::memcpy(name, host.data(), copied);
    name[copied] = '\0';
  }
  return host.size();
}

const VornSimMachine kMachine = {
    sizeof(VornSimMachine), useClock,
    portOpen, portClose, portIoctl, portMmap, portMunmap, runnerProbe, runnerRun,
    effectiveUser, openProcModules, noIOAccess, place, hostName,
    ohciBind, ohciRead, ohciWrite,
};

}  // namespace

const VornSimMachine* machine() { return &kMachine; }

}  // namespace VornSim
