// The seams of the PCI access layer: every call on the helper device and "/dev/mem" goes
// through one port, and every command the layer starts through one runner. The system's
// versions are the default; a process on the simulated machine uses the machine's port and its
// recording runner, and nothing else. The machine is installed by the process's set-up (a test
// that links the simulator), or it is the stand-in library that VORN_SIM_LIBRARY names, loaded
// at first use like the SCI library: an absolute path without "..", the library and its folder
// owned by root or by this process's user and writable by nobody else.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/pcisim/sim_machine.h"

struct PciHelperPort {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
};

struct PciCommandRunner {
  // Runs a shell pipeline and reads its output (at most size - 1 bytes, zero-terminated);
  // 0, or -1 with errno when it cannot be started.
  int (*probe)(const char* command, char* output, size_t size);
  // Runs argv[0] with its arguments (no shell) in directory (null: the current one), its output
  // and error output read and discarded, and waits for its end: the exit status, or -1 with
  // errno when it cannot be started.
  int (*run)(const char* directory, const char* const argv[]);
};

// The simulated machine this process runs on; null on a real target.
const VornSimMachine* VnPci_Machine();
// Installs a machine (null: the system's) before the layer is used; the port and runner are
// chosen again at their next use.
void VnPci_SetMachine(const VornSimMachine* machine);

// A process of the simulated machine runs on the host its node map gives its logical node (unless
// its settings name another).
void VnPci_PlaceSimulatedProcess();
// The host of a process of the simulated machine, empty on a real target. The fake hosts share
// this machine's shared memory, so what is local to a host carries the host's name there.
std::string VnPci_SimulatedHostName();

// The port and runner in use (chosen at first use: the machine's, or the system's).
const PciHelperPort* VnPci_Port();
const PciCommandRunner* VnPci_Runner();
// Install another port or runner (null: choose again at next use).
void VnPci_SetPort(const PciHelperPort* port);
void VnPci_SetRunner(const PciCommandRunner* runner);
// The system's own.
const PciHelperPort* VnPci_SystemPort();
const PciCommandRunner* VnPci_SystemRunner();
