/*
 * Answers device and command calls out of the world the process has joined. portOpen hands out
 * duplicates of the world's own file descriptor and notes in gFds which device each stands for;
 * portIoctl, portMmap and portClose refuse descriptors that are not in that table. The table and
 * the two logs belong to the process and are guarded by gMutex, while module state and module
 * lists belong to the host in the world, where runnerRun changes them under World::Guard. gMutex
 * is released before the world is called or its guard taken, so the two locks never nest here.
 */
#include "platform/pcisim/pci_sim_port.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/pcisim/pci_world.h"

namespace VornSim {

namespace {

enum class FdKind { kHelper, kMemory };

std::mutex gMutex;
std::map<int, FdKind> gFds;
std::vector<PortCall> gCalls;
std::vector<Command> gCommands;

// Takes gMutex itself, and the mutex is not recursive, so callers must have released it. Recording
// may allocate and disturb errno, which is why the port calls set errno after it.
void record(PortCall call) {
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.push_back(std::move(call));
}

// Leaves *kind unset when the descriptor is unknown, so callers test the result first.
bool fdKind(int fd, FdKind* kind) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto found = gFds.find(fd);
  if (found == gFds.end()) return false;
  *kind = found->second;
  return true;
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int portOpen(const char* path, int flags) {
  (void)flags;
  World* world = processWorld();
  int fd = -1;
  int error = 0;
  const std::string name = path != nullptr ? path : "";
  SimHost* host = world != nullptr ? world->host(processHost()) : nullptr;
  if (host == nullptr) {
    error = ENODEV;
  } else if (name == "/dev/vornpci3" && host->helperMissing != 0) {
    error = ENOENT;
  } else if (name == "/dev/vornpci3" || name == "/dev/mem") {
    // Every open gets a descriptor number of its own, so closing one leaves the world's descriptor
    // and other opens usable.
    fd = dup(world->fd());
    if (fd < 0) {
      error = errno;
    } else {
      std::lock_guard<std::mutex> lock(gMutex);
      gFds[fd] = name == "/dev/mem" ? FdKind::kMemory : FdKind::kHelper;
    }
  } else {
    error = ENOENT;
  }
  record({PortCall::kOpen, name, fd, 0, 0, 0, fd});
  if (fd < 0) errno = error;
  return fd;
}

int portClose(int fd) {
  int result;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // The entry goes before the number is released: once close returns, another thread's dup may
    // get the same number and register it anew.
    result = gFds.erase(fd) == 1 ? close(fd) : -1;
  }
  record({PortCall::kClose, "", fd, 0, 0, 0, result});
  if (result < 0) errno = EBADF;
  return result;
}

int portIoctl(int fd, unsigned long request, void* argument) {
  FdKind kind;
  int result;
  World* world = processWorld();
  if (!fdKind(fd, &kind) || kind != FdKind::kHelper || world == nullptr) {
    result = -ENOTTY;
  } else {
    // The world answers with a negative errno value. A result of -ENOTTY, for example, is logged
    // as -1 and reaches the caller as -1 with errno set to ENOTTY.
    result = world->request(processHost(), request, argument);
  }
  record({PortCall::kIoctl, "", fd, request, 0, 0, result < 0 ? -1 : result});
  if (result < 0) {
    errno = -result;
    return -1;
  }
  return result;
}

void* portMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  FdKind kind;
  void* map = MAP_FAILED;
  int error = EINVAL;
  World* world = processWorld();
  // These bounds make the 32-bit casts below lossless; anything outside them fails with EINVAL.
  if (fdKind(fd, &kind) && world != nullptr && length > 0 && length <= UINT32_MAX && offset >= 0 &&
      offset <= static_cast<off_t>(UINT32_MAX)) {
    const auto physical = static_cast<uint32_t>(offset);
    int64_t fileOffset = world->fileOffsetOf(physical, static_cast<uint32_t>(length));
    // mmap needs a page-aligned file offset. A negative one means the range has no place in the
    // world's file, which only a /dev/mem descriptor may still map, as anonymous memory.
    if (fileOffset >= 0 && fileOffset % kPageSize == 0) {
      map = mmap(address, length, protection, flags, world->fd(), fileOffset);
      error = errno;
    } else if (kind == FdKind::kMemory && physical % kPageSize == 0) {
      // Memory outside the arena (a board's register window) reads as zeros; the device models
      // answer register accesses themselves.
      map = mmap(address, length, protection, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
      error = errno;
    }
  }
  record({PortCall::kMmap, "", fd, 0, length, static_cast<long long>(offset), map == MAP_FAILED ? -1 : 0});
  if (map == MAP_FAILED) errno = error;
  return map;
}

int portMunmap(void* address, size_t length) {
  int result = munmap(address, length);
  record({PortCall::kMunmap, "", -1, 0, length, 0, result});
  return result;
}

int runnerProbe(const char* command, char* output, size_t size) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gCommands.push_back({"", {"sh", "-c", command != nullptr ? command : ""}});
  }
  if (size > 0) output[0] = '\0';
  World* world = processWorld();
  SimHost* host = world != nullptr ? world->host(processHost()) : nullptr;
  if (host == nullptr) return -1;
  const bool loaded = __atomic_load_n(&host->moduleLoaded, __ATOMIC_ACQUIRE) != 0;
  if (loaded && command != nullptr && std::strstr(command, "vornpci3") != nullptr && size > 0) {
    std::snprintf(output, size, "vornpci3               45056  0\n");
  }
  // Success even when the module is not loaded; the caller tells the difference by the empty
  // output.
  return 0;
}

int runnerRun(const char* directory, const char* const argv[]) {
  Command command{directory != nullptr ? directory : "", {}};
  for (int i = 0; argv != nullptr && argv[i] != nullptr; ++i) command.argv.emplace_back(argv[i]);
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gCommands.push_back(command);
  }
  World* world = processWorld();
  SimHost* host = world != nullptr ? world->host(processHost()) : nullptr;
  if (host == nullptr || command.argv.empty()) {
    errno = ENOENT;
    return -1;
  }
  const std::string program = baseName(command.argv[0]);
  World::Guard guard(*world);
  if (program == "vorn_load_module") {
    host->moduleLoaded = 1;
  } else if (program == "vorn_unload_module" || command.argv[0] == "/sbin/rmmod") {
    host->moduleLoaded = 0;
  } else if (command.argv[0] == "/sbin/insmod" && command.argv.size() > 1) {
    std::string module = baseName(command.argv[1]);
    // "/lib/foo.ko" has become "foo.ko" and is stored as "foo"; a name of just ".ko" stays whole.
    if (module.size() > 3 && module.compare(module.size() - 3, 3, ".ko") == 0) module.resize(module.size() - 3);
    for (auto& slot : host->modules) {
      if (module == slot) break;
      // The strict comparison leaves room for the terminating NUL. A name already listed ends the
      // loop earlier, and one that fits no free slot is dropped while the command still succeeds.
      if (slot[0] == '\0' && module.size() < sizeof slot) {
        std::memcpy(slot, module.c_str(), module.size() + 1);
        break;
      }
    }
  }
  return 0;
}

unsigned hostUserId() {
  World* world = processWorld();
  SimHost* host = world != nullptr ? world->host(processHost()) : nullptr;
  return host != nullptr ? static_cast<unsigned>(host->userId) : 0;
}

std::string hostProcModules() {
  World* world = processWorld();
  SimHost* host = world != nullptr ? world->host(processHost()) : nullptr;
  if (host == nullptr) return "";
  World::Guard guard(*world);
  // The length is bounded because the text may fill the array without a NUL; the copy is made
  // while the guard is held.
  return std::string(host->procModules, strnlen(host->procModules, sizeof host->procModules));
}

std::vector<PortCall> portCalls() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCalls;
}

std::vector<Command> commands() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gCommands;
}

void clearRecords() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCalls.clear();
  gCommands.clear();
}

}  // namespace VornSim
