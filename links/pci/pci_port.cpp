#include "links/pci/pci_port.h"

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

#include "platform/pcisim/pci_sim_port.h"
#include "platform/pcisim/pci_world.h"
#include "rtcore/command_line.h"
#include "rtcore/node_map.h"

namespace {

int systemOpen(const char* path, int flags) { return ::open(path, flags); }
int systemClose(int fd) { return ::close(fd); }
int systemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
void* systemMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int systemMunmap(void* address, size_t length) { return ::munmap(address, length); }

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
  if (pipe2(channel, O_CLOEXEC) != 0) return -1;
  int ready[2];  // tells the parent whether execv worked
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(channel[0]);
    close(channel[1]);
    return -1;
  }
  pid_t child = fork();
  if (child < 0) {
    int saved = errno;
    close(channel[0]);
    close(channel[1]);
    close(ready[0]);
    close(ready[1]);
    errno = saved;
    return -1;
  }
  if (child == 0) {
    dup2(channel[1], STDOUT_FILENO);
    dup2(channel[1], STDERR_FILENO);
    int error = 0;
    if (directory != nullptr && chdir(directory) != 0) {
      error = errno;
    } else {
      execv(argv[0], const_cast<char* const*>(argv));
      error = errno;
    }
    ssize_t ignored = write(ready[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(channel[1]);
  close(ready[1]);
  char chunk[256];
  while (true) {
    ssize_t n = read(channel[0], chunk, sizeof chunk);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    break;
  }
  close(channel[0]);
  int error = 0;
  ssize_t got = read(ready[0], &error, sizeof error);
  close(ready[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    errno = error;
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const PciHelperPort kSystemPort = {systemOpen, systemClose, systemIoctl, systemMmap, systemMunmap};
const PciCommandRunner kSystemRunner = {systemProbe, systemRun};
const PciHelperPort kSimPort = {VornSim::portOpen, VornSim::portClose, VornSim::portIoctl, VornSim::portMmap,
                                VornSim::portMunmap};
const PciCommandRunner kSimRunner = {VornSim::runnerProbe, VornSim::runnerRun};

std::atomic<const PciHelperPort*> gPort{nullptr};
std::atomic<const PciCommandRunner*> gRunner{nullptr};

bool simulated() {
  const char* world = std::getenv("VORN_SIM_WORLD");
  return world != nullptr && world[0] != '\0';
}

}  // namespace

std::string VnPci_SimulatedHostName() {
  if (!simulated()) return {};
  VnPci_PlaceSimulatedProcess();
  return VornSim::processHostName();
}

void VnPci_PlaceSimulatedProcess() {
  if (std::getenv("VORN_SIM_HOST") != nullptr || VornLogicalNode <= 0) return;
  if (const char* host = GetHostNameFromLogNode(VornLogicalNode)) VornSim::placeProcess(host);
}

const PciHelperPort* VnPci_Port() {
  const PciHelperPort* port = gPort.load(std::memory_order_acquire);
  if (port == nullptr) {
    if (simulated()) VnPci_PlaceSimulatedProcess();
    port = simulated() ? &kSimPort : &kSystemPort;
    gPort.store(port, std::memory_order_release);
  }
  return port;
}

const PciCommandRunner* VnPci_Runner() {
  const PciCommandRunner* runner = gRunner.load(std::memory_order_acquire);
  if (runner == nullptr) {
    if (simulated()) VnPci_PlaceSimulatedProcess();
    runner = simulated() ? &kSimRunner : &kSystemRunner;
    gRunner.store(runner, std::memory_order_release);
  }
  return runner;
}

void VnPci_SetPort(const PciHelperPort* port) { gPort.store(port, std::memory_order_release); }
void VnPci_SetRunner(const PciCommandRunner* runner) { gRunner.store(runner, std::memory_order_release); }
const PciHelperPort* VnPci_SystemPort() { return &kSystemPort; }
const PciCommandRunner* VnPci_SystemRunner() { return &kSystemRunner; }
