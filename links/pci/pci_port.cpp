#include "links/pci/pci_port.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/base/vorn_clock.h"
#include "rtcore/command_line.h"
#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/trusted_library.h"
#include "os/vorn_sys.h"

namespace {

int systemOpen(const char* path, int flags) { return VornSys_Open(path, flags); }
int systemClose(int fd) { return VornSys_Close(fd); }
int systemIoctl(int fd, unsigned long request, void* argument) { return VornSys_Ioctl(fd, request, argument); }
void* systemMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return VornSys_Mmap(address, length, protection, flags, fd, offset);
}
int systemMunmap(void* address, size_t length) { return VornSys_Munmap(address, length); }

int systemProbe(const char* command, char* output, size_t size) {
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return -1;
  size_t used = 0;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    size_t room = size > used + 1 ? size - used - 1 : 0;
    size_t take = n < room ? n : room;
    std::memcpy(output + used, chunk, take);
    used += take;
  }
  if (size > 0) output[used] = '\0';
  pclose(pipe);
  return 0;
}

int systemRun(const char* directory, const char* const argv[]) {
  int channel[2];
  if (VornSys_Pipe2(channel, O_CLOEXEC) != 0) return -1;
  int ready[2];  // tells the parent whether execv worked
  if (VornSys_Pipe2(ready, O_CLOEXEC) != 0) {
    VornSys_Close(channel[0]);
    VornSys_Close(channel[1]);
    return -1;
  }
  pid_t child = VornSys_Fork();
  if (child < 0) {
    int saved = errno;
    VornSys_Close(channel[0]);
    VornSys_Close(channel[1]);
    VornSys_Close(ready[0]);
    VornSys_Close(ready[1]);
    errno = saved;
    return -1;
  }
  if (child == 0) {
    VornSys_Dup2(channel[1], STDOUT_FILENO);
    VornSys_Dup2(channel[1], STDERR_FILENO);
    int error = 0;
    if (directory != nullptr && chdir(directory) != 0) {
      error = errno;
    } else {
      VornSys_Execv(argv[0], const_cast<char* const*>(argv));
      error = errno;
    }
    ssize_t ignored = VornSys_Write(ready[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  VornSys_Close(channel[1]);
  VornSys_Close(ready[1]);
  char chunk[256];
  while (VornSys_Read(channel[0], chunk, sizeof chunk) > 0) {
  }
  VornSys_Close(channel[0]);
  int error = 0;
  ssize_t got = VornSys_Read(ready[0], &error, sizeof error);
  VornSys_Close(ready[0]);
  int status = 0;
  VornSys_WaitPid(child, &status, 0);
  if (got == static_cast<ssize_t>(sizeof error)) {
    errno = error;
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const PciHelperPort kSystemPort = {systemOpen, systemClose, systemIoctl, systemMmap, systemMunmap};
const PciCommandRunner kSystemRunner = {systemProbe, systemRun};

// ---- the simulated machine ----

std::atomic<const VornSimMachine*> gMachine{nullptr};
std::mutex gMachineMutex;
bool gMachineChosen = false;  // under gMachineMutex: installed, or the setting read

void machineFailed(const std::string& reason) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "VnPci: error opening the simulated machine's library - %s", reason.c_str());
}

// The machine of the library VORN_SIM_LIBRARY names; null when none is named or it is refused.
const VornSimMachine* loadMachine() {
  const char* setting = std::getenv("VORN_SIM_LIBRARY");
  if (setting == nullptr || setting[0] == '\0') return nullptr;
  const std::string wanted = setting;
  if (wanted[0] != '/' || VornLibrary_HasParentStep(wanted)) {
    machineFailed("VORN_SIM_LIBRARY must be an absolute path without \"..\" (\"" + wanted + "\")");
    return nullptr;
  }
  std::string path;
  std::string reason;
  if (!VornLibrary_TrustedPath(wanted, &path, &reason)) {
    machineFailed(reason);
    return nullptr;
  }
  // Kept open for the life of the process: its code serves every later call.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* text = dlerror();
    machineFailed(text != nullptr ? text : path);
    return nullptr;
  }
  auto get = reinterpret_cast<VornSimMachineFn>(dlsym(library, kVornSimMachineSymbol));
  const VornSimMachine* machine = get != nullptr ? get() : nullptr;
  if (machine == nullptr || machine->size < sizeof(VornSimMachine)) {
    machineFailed(path + (machine == nullptr ? ": no " + std::string(kVornSimMachineSymbol)
                                             : ": a table of another build"));
    dlclose(library);
    return nullptr;
  }
  machine->useClock(VornClock_NowNs, VornClock_SleepNs);
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "VnPci: simulated machine loaded from %s", path.c_str());
  return machine;
}

// The port and the runner of the machine: every call goes to the machine installed now.
int machineOpen(const char* path, int flags) { return VnPci_Machine()->open(path, flags); }
int machineClose(int fd) { return VnPci_Machine()->close(fd); }
int machineIoctl(int fd, unsigned long request, void* argument) { return VnPci_Machine()->ioctl(fd, request, argument); }
void* machineMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return VnPci_Machine()->mmap(address, length, protection, flags, fd, offset);
}
int machineMunmap(void* address, size_t length) { return VnPci_Machine()->munmap(address, length); }
int machineProbe(const char* command, char* output, size_t size) { return VnPci_Machine()->probe(command, output, size); }
int machineRun(const char* directory, const char* const argv[]) { return VnPci_Machine()->run(directory, argv); }

const PciHelperPort kMachinePort = {machineOpen, machineClose, machineIoctl, machineMmap, machineMunmap};
const PciCommandRunner kMachineRunner = {machineProbe, machineRun};

std::atomic<const PciHelperPort*> gPort{nullptr};
std::atomic<const PciCommandRunner*> gRunner{nullptr};

}  // namespace

const VornSimMachine* VnPci_Machine() {
  const VornSimMachine* machine = gMachine.load(std::memory_order_acquire);
  if (machine != nullptr) return machine;
  std::lock_guard<std::mutex> lock(gMachineMutex);
  if (!gMachineChosen) {
    gMachine.store(loadMachine(), std::memory_order_release);
    gMachineChosen = true;
  }
  return gMachine.load(std::memory_order_acquire);
}

void VnPci_SetMachine(const VornSimMachine* machine) {
  {
    std::lock_guard<std::mutex> lock(gMachineMutex);
    gMachine.store(machine, std::memory_order_release);
    gMachineChosen = true;
  }
  VnPci_SetPort(nullptr);
  VnPci_SetRunner(nullptr);
}

std::string VnPci_SimulatedHostName() {
  const VornSimMachine* machine = VnPci_Machine();
  if (machine == nullptr) return {};
  VnPci_PlaceSimulatedProcess();
  char name[256];
  machine->hostName(name, sizeof name);
  return name;
}

void VnPci_PlaceSimulatedProcess() {
  const VornSimMachine* machine = VnPci_Machine();
  if (machine == nullptr || VornLogicalNode <= 0) return;
  if (const char* host = GetHostNameFromLogNode(VornLogicalNode)) machine->placeProcess(host);
}

const PciHelperPort* VnPci_Port() {
  const PciHelperPort* port = gPort.load(std::memory_order_acquire);
  if (port == nullptr) {
    const bool simulated = VnPci_Machine() != nullptr;
    if (simulated) VnPci_PlaceSimulatedProcess();
    port = simulated ? &kMachinePort : &kSystemPort;
    gPort.store(port, std::memory_order_release);
  }
  return port;
}

const PciCommandRunner* VnPci_Runner() {
  const PciCommandRunner* runner = gRunner.load(std::memory_order_acquire);
  if (runner == nullptr) {
    const bool simulated = VnPci_Machine() != nullptr;
    if (simulated) VnPci_PlaceSimulatedProcess();
    runner = simulated ? &kMachineRunner : &kSystemRunner;
    gRunner.store(runner, std::memory_order_release);
  }
  return runner;
}

void VnPci_SetPort(const PciHelperPort* port) { gPort.store(port, std::memory_order_release); }
void VnPci_SetRunner(const PciCommandRunner* runner) { gRunner.store(runner, std::memory_order_release); }
const PciHelperPort* VnPci_SystemPort() { return &kSystemPort; }
const PciCommandRunner* VnPci_SystemRunner() { return &kSystemRunner; }
