#include "hostlink/node_registry.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtcore/print.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_comm_util.h"
#include "os/vorn_cpus.h"
#include "os/vorn_sys.h"

namespace {

constexpr char kObjectName[] = "/CORVANE";
constexpr size_t kTrailerSize = 12;

// A creator writes the version last; an opener that sees 0 gives it this long to appear.
constexpr int kVersionWaitMs = 100;
constexpr int kVersionPollMs = 5;

struct Mapping {
  NodeShMem* memory = nullptr;
  int fd = -1;
  size_t size = 0;
  int entries = 0;
};

enum MapResult { kMapped = 0, kMissing = -1, kMalformed = -2, kMapFailed = -3 };

int entriesForSize(size_t size) {
  if (size < VORN_NODE_SHMEM_FIXED + sizeof(NodeShMemEntry)) return 0;
  size_t body = size - VORN_NODE_SHMEM_FIXED;
  if (body % sizeof(NodeShMemEntry) != 0) return 0;
  return static_cast<int>(body / sizeof(NodeShMemEntry));
}

std::atomic_ref<int32_t> versionWord(NodeShMem* memory) { return std::atomic_ref<int32_t>(memory->version); }

// A creator makes the object before it sizes it: an opener that finds it empty gives the
// creator the same moment as for the version word. -1 when the object cannot be examined.
long settledSize(int fd) {
  for (int waited = 0;; waited += kVersionPollMs) {
    struct stat info;
    if (VornSys_Fstat(fd, &info) != 0) return -1;
    if (info.st_size != 0 || waited >= kVersionWaitMs) return static_cast<long>(info.st_size);
    VornClock_SleepMs(kVersionPollMs);
  }
}

int mapRegistry(Mapping* out) {
  int fd = VornSys_ShmOpen(kObjectName, O_RDWR | O_CLOEXEC, 0660);
  if (fd < 0) return kMissing;
  long settled = settledSize(fd);
  if (settled < 0) {
    VornSys_Close(fd);
    return kMissing;
  }
  size_t size = static_cast<size_t>(settled);
  int entries = entriesForSize(size);
  if (entries == 0) {
    VornSys_Close(fd);
    return kMalformed;
  }
  void* address = VornSys_MapShared(fd, size);
  if (address == MAP_FAILED) {
    VornSys_Close(fd);
    return kMapFailed;
  }
  out->memory = static_cast<NodeShMem*>(address);
  out->fd = fd;
  out->size = size;
  out->entries = entries;
  return kMapped;
}

// The version word of a registry whose size fits no layout of ours, for the refusal message.
int32_t versionOfMalformed() {
  int32_t version = -1;
  int fd = VornSys_ShmOpen(kObjectName, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return version;
  if (VornSys_PRead(fd, &version, sizeof version, 0) != static_cast<ssize_t>(sizeof version)) version = -1;
  VornSys_Close(fd);
  return version;
}

void unmap(Mapping* mapping) {
  if (mapping->memory != nullptr) VornSys_Munmap(mapping->memory, mapping->size);
  if (mapping->fd >= 0) VornSys_Close(mapping->fd);
  *mapping = Mapping{};
}

int32_t settledVersion(NodeShMem* memory) {
  int32_t version = versionWord(memory).load(std::memory_order_acquire);
  for (int waited = 0; version == 0 && waited < kVersionWaitMs; waited += kVersionPollMs) {
    VornClock_SleepMs(kVersionPollMs);
    version = versionWord(memory).load(std::memory_order_acquire);
  }
  return version;
}

// A registry whose name was removed while we waited for its lock is no longer the node's.
bool unlinked(const Mapping& mapping) {
  struct stat info;
  return VornSys_Fstat(mapping.fd, &info) != 0 || info.st_nlink == 0;
}

bool processGone(int32_t pid) { return pid == 0 || pid == -1 || testOneProc(pid) == 0; }

// The stale check of a starting subsystem reads the registry without its lock when another
// process holds it. Writers under the lock therefore publish in an order that never shows it
// more dead entries than the count, while a live one is among them: a registration writes the
// id and the count before it marks the entry in use, a removal unmarks the entry before it
// lowers the count, and the check reads the count before the entries.
std::atomic_ref<uint8_t> inUseOf(NodeShMemEntry* entry) { return std::atomic_ref<uint8_t>(entry->inUse); }
std::atomic_ref<int32_t> countOf(NodeShMem* memory) { return std::atomic_ref<int32_t>(memory->count); }

void markEntryFree(NodeShMem* memory, NodeShMemEntry* entry) {
  inUseOf(entry).store(0, std::memory_order_release);
  countOf(memory).fetch_sub(1, std::memory_order_release);
}

bool entryStale(NodeShMemEntry* entry) {
  if (inUseOf(entry).load(std::memory_order_acquire) != 1) return false;
  if (processGone(entry->pid)) return true;
  return entry->checkCompanion != 0 && processGone(entry->companionPid);
}

void zeroTrailer(const Mapping& mapping) {
  std::memset(reinterpret_cast<char*>(mapping.memory) + mapping.size - kTrailerSize, 0, kTrailerSize);
}

void copyText(char* destination, const char* source) {
  size_t length = strnlen(source, VORN_NODE_TEXT_SIZE - 1);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// The model path as the daemon expects it: a trailing backslash, and a UNC-style second
// backslash in front of a path that begins with a single one.
void copyModelPath(char* destination, const char* source) {
  const size_t room = VORN_NODE_TEXT_SIZE - 1;
  size_t used = 0;
  if (source[0] == '\\' && source[1] != '\\') destination[used++] = '\\';
  size_t length = strnlen(source, room - used);
  std::memcpy(destination + used, source, length);
  used += length;
  if ((used == 0 || destination[used - 1] != '\\') && used < room) destination[used++] = '\\';
  destination[used] = '\0';
}

// Fills the texts of a fresh entry from the loader's environment: 0, or 1 when one is missing.
int fillLoaderTexts(NodeShMemEntry* entry) {
  int result = 0;
  const char* project = std::getenv("OriginalProjectPath");
  if (project != nullptr) copyText(entry->originalProjectPath, project); else result = 1;
  const char* model = std::getenv("OriginalModelName");
  if (model != nullptr) copyText(entry->originalModelName, model); else result = 1;
  const char* path = std::getenv("OriginalModelPath");
  if (path != nullptr) copyModelPath(entry->originalModelPath, path); else result = 1;
  const char* machine = std::getenv("LastLoaderMachineName");
  copyText(entry->lastLoaderMachineName, machine != nullptr ? machine : "AUTORUN MODE");
  const char* user = std::getenv("LastLoaderUserName");
  copyText(entry->lastLoaderUserName, user != nullptr ? user : "Unknown User");
  return result;
}

// The real-time and system-control memories of a process that died without its shutdown
// ("RT_<model>_<pid>", "VN_TR_SYS_<model>_<pid>"): nobody else removes them.
void removeMemoriesOf(int32_t pid) {
  if (pid <= 0 || !processGone(pid)) return;
  DIR* directory = opendir("/dev/shm");
  if (directory == nullptr) return;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "_%d", static_cast<int>(pid));
  const size_t suffixLength = std::strlen(suffix);
  while (dirent* item = readdir(directory)) {
    const char* name = item->d_name;
    const size_t length = std::strlen(name);
    const bool ours = std::strncmp(name, "RT_", 3) == 0 || std::strncmp(name, "VN_TR_SYS_", 10) == 0;
    if (!ours || length <= suffixLength || std::strcmp(name + length - suffixLength, suffix) != 0) continue;
    char path[NAME_MAX + 2];
    std::snprintf(path, sizeof path, "/%s", name);
    if (VornSys_ShmUnlink(path) == 0) {
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Removed %s of process %d, which is gone.", name, pid);
    }
  }
  closedir(directory);
}

// Frees the entries of processes that are gone, so that crashed subsystems do not fill the
// registry, and removes what those processes left. Called with the lock held.
void reclaimStaleEntries(const Mapping& mapping) {
  NodeShMem* memory = mapping.memory;
  for (int index = 0; index < mapping.entries; ++index) {
    NodeShMemEntry* entry = NodeShMem_Entry(memory, index);
    if (!entryStale(entry)) continue;
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sub-systems at position %d released (process %d is gone).", index,
              static_cast<int>(entry->pid));
    removeMemoriesOf(entry->pid);
    if (memory->count > 0) {
      markEntryFree(memory, entry);
    } else {
      inUseOf(entry).store(0, std::memory_order_release);
    }
  }
}

void printVersionRefusal(int32_t found) {
  VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot load subsystem. One or more subsystems are");
  VORN_INFO(VORN_LEVEL_ALWAYS, "already loaded on this node. The subsystem is compiled");
  VORN_INFO(VORN_LEVEL_ALWAYS, "with a different library version (%d). Current version is %d.", static_cast<int>(found),
            static_cast<int>(VORN_NODE_SHMEM_VERSION));
}

void handOut(const Mapping& mapping, NodeShMem** memory, int* handle, VornSem** semaphore) {
  if (memory != nullptr) *memory = mapping.memory;
  if (handle != nullptr) *handle = mapping.fd;
  if (semaphore != nullptr) *semaphore = &mapping.memory->semaphore;
}

int createRegistry(Mapping* out, int version) {
  int size = 0;
  int entries = 0;
  GetCorvaneShMemSize(&size, &entries);
  int fd = VornSys_ShmOpen(kObjectName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) return errno == EEXIST ? mapRegistry(out) : kMissing;
  if (VornSys_Ftruncate(fd, size) != 0) {
    VornSys_Close(fd);
    VornSys_ShmUnlink(kObjectName);
    return kMissing;
  }
  void* address = VornSys_MapShared(fd, static_cast<size_t>(size));
  if (address == MAP_FAILED) {
    VornSys_Close(fd);
    VornSys_ShmUnlink(kObjectName);
    return kMapFailed;
  }
  *out = Mapping{static_cast<NodeShMem*>(address), fd, static_cast<size_t>(size), entries};
  NodeShMem* memory = out->memory;
  VnSemInit(&memory->semaphore, VORN_NODE_SHMEM_SEM_NAME, 0);
  while (VornSemTryWait(&memory->semaphore) == 0) {
  }
  memory->count = 0;
  for (int index = 0; index < entries; ++index) NodeShMem_Entry(memory, index)->instanceId = 0;
  VornSemPost(&memory->semaphore);
  zeroTrailer(*out);
  versionWord(memory).store(version < 0 ? VORN_NODE_SHMEM_VERSION : version, std::memory_order_release);
  return kMapped;
}

}  // namespace

int GetCorvaneShMemSize(int* size, int* entries) {
  int cpus = VnGetNumCpus();
  if (cpus < 1) cpus = 1;
  int count = cpus * VORN_NODE_ENTRIES_PER_CPU;
  if (size != nullptr) *size = static_cast<int>(static_cast<size_t>(cpus) * VORN_NODE_SHMEM_PER_CPU + VORN_NODE_SHMEM_FIXED);
  if (entries != nullptr) *entries = count;
  return count;
}

int CreateVornSharedMem(NodeShMem** memory, int* handle, VornSem** semaphore, int version) {
  Mapping mapping;
  if (mapRegistry(&mapping) != kMapped && createRegistry(&mapping, version) != kMapped) return -1;
  handOut(mapping, memory, handle, semaphore);
  return 0;
}

int VornSharedMem_DoExist() {
  int fd = VornSys_ShmOpen(kObjectName, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  VornSys_Close(fd);
  return 1;
}

int VornSharedMem_Open(NodeShMem** memory, int* handle, VornSem** semaphore) {
  Mapping mapping;
  int mapped = mapRegistry(&mapping);
  if (mapped == kMapFailed) return 22;
  if (mapped != kMapped) return 2;
  if (settledVersion(mapping.memory) != VORN_NODE_SHMEM_VERSION) {
    unmap(&mapping);
    return 2;
  }
  handOut(mapping, memory, handle, semaphore);
  return 0;
}

// How long the stale check waits for a lock it finds taken before it takes the holder for dead.
constexpr int kLiveHolderWaitMs = 1000;
static int checkRegistry(int holderWaitMs);

int InitVornSharedMem(NodeShMem** memory, NodeShMemEntry** entry, int* handle, VornSem** semaphore) {
  bool recreate = false;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    Mapping mapping;
    int mapped = mapRegistry(&mapping);
    if (mapped == kMissing && recreate) mapped = createRegistry(&mapping, VORN_NODE_SHMEM_VERSION);
    if (mapped == kMissing || mapped == kMapFailed) return -1;
    int32_t version = mapped == kMalformed ? versionOfMalformed() : settledVersion(mapping.memory);
    if (version != VORN_NODE_SHMEM_VERSION) {
      printVersionRefusal(version);
      unmap(&mapping);
      return 4;
    }
    NodeShMem* registry = mapping.memory;
    if (VnLocalTimeWait(&registry->semaphore, VORN_NODE_LOCK_WAIT_MS) != 0) {
      VORN_WARNING(VORN_LEVEL_DEBUG_INIT, "INIT: Timed out waiting for CORVANE Shared Memory to be unlocked");
      unmap(&mapping);
      int check = checkRegistry(0);  // the lock was waited for already
      if (check == -2 || attempt == 2) return 2;
      recreate = check == 0;
      continue;
    }
    if (unlinked(mapping)) {
      // The last subsystem left and removed the name while we waited; start over.
      VornSemPost(&registry->semaphore);
      unmap(&mapping);
      continue;
    }
    reclaimStaleEntries(mapping);
    int position = -1;
    for (int index = 0; index < mapping.entries; ++index) {
      if (NodeShMem_Entry(registry, index)->inUse != 1) {
        position = index;
        break;
      }
    }
    if (position < 0) {
      VornSemPost(&registry->semaphore);
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot load subsystem. Max number of sub-subsys");
      VORN_INFO(VORN_LEVEL_ALWAYS, "allowed on this node (=%d) is reached.", mapping.entries);
      unmap(&mapping);
      return 3;
    }
    NodeShMemEntry* own = NodeShMem_Entry(registry, position);
    std::memset(own, 0, sizeof *own);
    // The id goes in under the lock: a later registrant would take an entry without one as stale.
    own->pid = static_cast<int32_t>(getpid());
    countOf(registry).fetch_add(1, std::memory_order_release);
    inUseOf(own).store(1, std::memory_order_release);
    VornSemPost(&registry->semaphore);
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Sub-systems added at position %d.", position);
    int result = fillLoaderTexts(own);
    handOut(mapping, memory, handle, semaphore);
    if (entry != nullptr) *entry = own;
    return result;
  }
  return -1;
}

int VornSharedMem_ClaimSubsystem(NodeShMem* memory, int handle, NodeShMemEntry* own, int32_t logicalNode,
                                 int32_t instanceId, int32_t loadId, const char* subsystemName, int32_t* holderPid) {
  if (memory == nullptr || own == nullptr || subsystemName == nullptr) return 2;
  const int entries = VornSharedMem_EntryCount(handle);
  if (VnLocalTimeWait(&memory->semaphore, VORN_NODE_LOCK_WAIT_MS) != 0) return 2;
  for (int index = 0; index < entries; ++index) {
    NodeShMemEntry* entry = NodeShMem_Entry(memory, index);
    if (entry == own || inUseOf(entry).load(std::memory_order_acquire) != 1 || entryStale(entry)) continue;
    if (entry->logicalNode == logicalNode && entry->runInstanceId == instanceId && entry->loadId == loadId &&
        strncmp(entry->subsystemName, subsystemName, VORN_NODE_TEXT_SIZE) == 0) {
      if (holderPid != nullptr) *holderPid = entry->pid;
      VornSemPost(&memory->semaphore);
      return 1;
    }
  }
  own->logicalNode = logicalNode;
  own->runInstanceId = instanceId;
  own->loadId = loadId;
  copyText(own->subsystemName, subsystemName);
  VornSemPost(&memory->semaphore);
  return 0;
}

int CheckVornSharedMem() { return checkRegistry(kLiveHolderWaitMs); }

static int checkRegistry(int holderWaitMs) {
  Mapping mapping;
  if (mapRegistry(&mapping) != kMapped) return 1;
  NodeShMem* registry = mapping.memory;
  bool took = VornSemTryWait(&registry->semaphore) == 0;
  const int32_t count = countOf(registry).load(std::memory_order_acquire);
  int stale = 0;
  for (int index = 0; index < mapping.entries; ++index) {
    if (entryStale(NodeShMem_Entry(registry, index))) ++stale;
  }
  if (stale >= 1 && stale >= count) {
    // Every registered process is dead. The registry is cleared and kept, under its lock (a
    // dead holder's lock is freed first): removing it here would pull it away from a subsystem
    // that is just entering itself, or that has just created it.
    // A live subsystem that is clearing dead entries or entering itself holds the lock before
    // it is counted: it lets go within moments, a dead holder never does.
    if (!took && holderWaitMs > 0) took = VnLocalTimeWait(&registry->semaphore, holderWaitMs) == 0;
    if (!took) {
      VornSemPost(&registry->semaphore);
      VORN_WARNING(VORN_LEVEL_DEBUG_INIT, "CORVANE Shared Memory unlocked (post)");
      took = VornSemTryWait(&registry->semaphore) == 0;
    }
    if (took) {
      reclaimStaleEntries(mapping);
      VORN_INFO(VORN_LEVEL_DEBUG_INIT, "CORVANE Shared Memory of dead subsystems cleared");
      VornSemPost(&registry->semaphore);
    }
    unmap(&mapping);
    return 0;
  }
  if (took) {
    VornSemPost(&registry->semaphore);
    VORN_WARNING(VORN_LEVEL_DEBUG_INIT, "CORVANE Shared Memory unlocked (post)");
  }
  unmap(&mapping);
  return -2;
}

int CloseVornSharedMem(int pid, int, int companionPid) {
  Mapping mapping;
  if (mapRegistry(&mapping) != kMapped) return 1;
  NodeShMem* registry = mapping.memory;
  bool locked = VnLocalTimeWait(&registry->semaphore, VORN_NODE_LOCK_WAIT_MS) == 0;
  if (!locked) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "CLOSE: Timed out waiting for CORVANE Shared Memory to be unlocked");
  }
  auto matches = [&](const NodeShMemEntry* entry) {
    return (pid != 0 && pid != -1 && entry->pid == pid) ||
           (companionPid != 0 && companionPid != -1 && entry->companionPid == companionPid);
  };
  // An entry in use wins over an older, already removed one of a recycled process id.
  int found = -1;
  for (int index = 0; index < mapping.entries && found < 0; ++index) {
    NodeShMemEntry* entry = NodeShMem_Entry(registry, index);
    if (entry->inUse == 1 && matches(entry)) found = index;
  }
  int result = 2;
  if (found >= 0) {
    VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Subsystem at position %d (total = %d) has been deleted.", found,
              static_cast<int>(registry->count));
    markEntryFree(registry, NodeShMem_Entry(registry, found));
    if (registry->count > 0) {
      result = 0;
    } else {
      zeroTrailer(mapping);
      VornSys_ShmUnlink(kObjectName);
    }
  } else {
    for (int index = 0; index < mapping.entries; ++index) {
      if (matches(NodeShMem_Entry(registry, index))) {
        VORN_WARNING(VORN_LEVEL_ALWAYS, "Subsystem at position %d (total = %d) has already been deleted.", index,
                     static_cast<int>(registry->count));
        break;
      }
    }
    if (registry->count <= 0) zeroTrailer(mapping);
  }
  if (locked) VornSemPost(&registry->semaphore);
  unmap(&mapping);
  return result;
}

int findSubsysCorvane(int pid, NodeShMemEntry** entry, char* name, NodeShMem** memory, int* handle) {
  if (name != nullptr) std::strcpy(name, VORN_NODE_SHMEM_NAME);
  Mapping mapping;
  if (mapRegistry(&mapping) != kMapped) return -1;
  for (int index = 0; index < mapping.entries; ++index) {
    NodeShMemEntry* candidate = NodeShMem_Entry(mapping.memory, index);
    if (candidate->inUse == 1 && candidate->pid == pid) {
      if (entry != nullptr) *entry = candidate;
      handOut(mapping, memory, handle, nullptr);
      return 0;
    }
  }
  unmap(&mapping);
  return 1;
}

void VornSharedMem_Unmap(NodeShMem* memory, int handle) {
  struct stat info;
  if (memory != nullptr && handle >= 0 && VornSys_Fstat(handle, &info) == 0) {
    VornSys_Munmap(memory, static_cast<size_t>(info.st_size));
  }
  if (handle >= 0) VornSys_Close(handle);
}

int VornSharedMem_EntryCount(int handle) {
  struct stat info;
  if (handle < 0 || VornSys_Fstat(handle, &info) != 0) return 0;
  return entriesForSize(static_cast<size_t>(info.st_size));
}

int VornSharedMem_Remove() { return VornSys_ShmUnlink(kObjectName); }
