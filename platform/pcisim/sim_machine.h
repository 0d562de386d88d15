// The simulated machine as the PCI access layer and the OHCI driver reach it, in place of the
// system: the calls on the helper device and "/dev/mem", the commands that load its module, the
// host's facts, and the register windows of the boards, answered by the devices on them (the OHCI
// controllers of platform/ohcisim). Its stand-in library exports one table of these under
// kVornSimMachineSymbol; a process that links the simulator installs the same table itself.
// Plain C types only: the table crosses a library boundary.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

struct VornSimMachine {
  uint32_t size;  // sizeof(VornSimMachine) of the machine's build

  // The machine's waits and time stamps take the process's monotonic clock (a library holds a
  // copy of the clock of its own otherwise).
  void (*useClock)(uint64_t (*nowNs)(), void (*sleepNs)(uint64_t ns));

  // The helper device and "/dev/mem", as open(2), close(2), ioctl(2), mmap(2) and munmap(2).
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, size_t length);
  // A shell probe and a program run, recorded instead of run (see PciCommandRunner).
  int (*probe)(const char* command, char* output, size_t size);
  int (*run)(const char* directory, const char* const argv[]);

  // This process's host: its user id, its "/proc/modules" (a file the caller closes), the I/O
  // privilege it grants (0: none).
  unsigned (*effectiveUser)();
  FILE* (*openProcModules)();
  int (*initIOAccess)();
  // Seats the process on the host of that name (unless its settings name one); the host's name
  // into name (at most size bytes with the terminating zero), its length.
  void (*placeProcess)(const char* hostName);
  size_t (*hostName)(char* name, size_t size);

  // The register window of the board whose BAR is at barPhysical on this host, null when no
  // simulated device answers there; its 32-bit register reads and writes.
  void* (*bindRegisters)(uint32_t barPhysical);
  uint32_t (*readRegister)(void* window, uint32_t offset);
  void (*writeRegister)(void* window, uint32_t offset, uint32_t value);
};

// The library's one export: a function that returns the table.
typedef const VornSimMachine* (*VornSimMachineFn)();
inline constexpr char kVornSimMachineSymbol[] = "VornSimMachine_Get";

}  // extern "C"
