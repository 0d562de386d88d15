// The helper device, "/dev/mem" and the command runner as a process of the simulated machine
// sees them: the same calls as the system's (open, close, ioctl, mmap, munmap; a shell probe and
// a program run), answered by the world of VORN_SIM_WORLD. Every call is recorded for tests;
// commands are recorded and their effect on the helper module applied, never run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace VornSim {

int portOpen(const char* path, int flags);
int portClose(int fd);
int portIoctl(int fd, unsigned long request, void* argument);
void* portMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int portMunmap(void* address, size_t length);

// "lsmod | grep vornpci3" answers a line while the helper module is loaded on this host.
int runnerProbe(const char* command, char* output, size_t size);
// The loader, the unloader, "/sbin/rmmod" and "/sbin/insmod" change the host's module state;
// any other program only leaves its record. Exit status 0.
int runnerRun(const char* directory, const char* const argv[]);

struct PortCall {
  enum Kind { kOpen, kClose, kIoctl, kMmap, kMunmap } kind;
  std::string path;           // open
  int fd;                     // the descriptor used or returned
  unsigned long request;      // ioctl
  size_t length;              // mmap, munmap
  long long offset;           // mmap
  int result;
};
struct Command {
  std::string directory;      // empty: the current one
  std::vector<std::string> argv;  // a probe: {"sh", "-c", command}
};

// The effective user id of this host's processes and the text of its "/proc/modules".
unsigned hostUserId();
std::string hostProcModules();

std::vector<PortCall> portCalls();
std::vector<Command> commands();
void clearRecords();

}  // namespace VornSim
