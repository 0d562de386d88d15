// The monitoring logger: set-up, probe registration, the machine's shared time base, stamps and
// the close (see the header).
#include "rtcore/monitoring.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtcore/node_map.h"
#include "rtcore/print.h"
#include "rtcore/run_settings.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_sys.h"

// The logger belongs to the caller and is neither allocated nor freed here. Null, or a logger with
// enabled 0, turns the functions below into near no-ops.
MonLogger* pMonLogger = nullptr;

namespace {

// A name's position is its probe id, so the order must agree with the id constants, such as
// VORN_MON_TOTAL_STEP_SIZE; VornMonitoring_RegisterInternalProbes checks that ids and positions
// match.
constexpr const char* kInternalProbes[VORN_MON_INTERNAL_PROBES] = {
    "Sync Handler Jitter",
    "Synchronized IOs",
    "Status Update",
    "Data Acquisition",
    "New Data Acquisition",
    "Signals Change",
    "User Blobs",
    "Send Status",
    "Multi-Receive",
    "Handle target requests",
    "Handle host requests",
    "Pre-execution computation time",
    "Major computation time",
    "Minor computation time",
    "Post-execution computation time",
    "Execution Cycle",
    "Total Step Size",
    "Idle wait for clock",
    "Idle wait for comm",
    "Idle wait for io",
    "Total idle",
    "Number of Overruns",
};

// A probe whose name contains this text counts as an I/O event, and the number of those is
// limited.
constexpr const char* kIoEventMarker = "ex1_wait";
// One pause of waitFor. 1000 tries of 10 ms give about 10 seconds, the extended 30000 about 300
// seconds.
constexpr int kWaitMs = 10;
constexpr int kWaitTries = 1000;
constexpr int kWaitTriesExtended = 30000;

// State of this process's monitoring that does not belong in the logger: a copy of the settings,
// the answers derived from them and the hold on the shared memory. memoryFd and memory are set
// together by mapMemory and cleared together by releaseMemory.
struct Module {
  MonLoggerSettings settings;
  bool aloneOnMachine;  // at most one subsystem of the model on this machine
  bool lone;            // at most one subsystem in the model
  bool closed;          // registration closed by FinishLoggerInit
  char memoryName[sizeof(MonLoggerSettings::modelName) + 64];
  int memoryFd;
  MonSyncShm* memory;
  bool memoryOwner;     // created here: removed by the close
};

Module gModule = {{}, false, false, false, {}, -1, nullptr, false};

uint64_t defaultCounter() { return ClockCycles(); }
VornMonitoringCounter gCounter = defaultCounter;

bool running(const MonLogger* logger) { return logger != nullptr && logger->enabled != 0; }

// Read on each wait, so the settings must be stored before the first call of waitFor.
int waitTries() { return gModule.settings.timeoutExt != 0 ? kWaitTriesExtended : kWaitTries; }

void printStartTime(int level, double offsetMs, double speed) {
  VORN_INFO(level, "Monitoring: start time = %.3f ms, using CPU speed = %.0f MHz", offsetMs, speed);
}

// Removes the name only when asked to and when this process created it; other processes that have
// it mapped keep their mapping. Clearing the fields makes a second call do nothing.
void releaseMemory(bool remove) {
  if (gModule.memory != nullptr) VornSys_Munmap(gModule.memory, sizeof(MonSyncShm));
  if (gModule.memoryFd >= 0) VornSys_Close(gModule.memoryFd);
  if (remove && gModule.memoryOwner) VornSys_ShmUnlink(gModule.memoryName);
  gModule.memory = nullptr;
  gModule.memoryFd = -1;
  gModule.memoryOwner = false;
}

// Takes over fd on success only; after a failure the caller still has to close it.
bool mapMemory(int fd) {
  void* address = VornSys_MapShared(fd, sizeof(MonSyncShm));
  if (address == MAP_FAILED) return false;
  gModule.memoryFd = fd;
  gModule.memory = static_cast<MonSyncShm*>(address);
  return true;
}

// The machine's first subsystem creates the memory, which must not exist yet.
int createMemory() {
  // O_EXCL makes an existing memory an error rather than reusing it: a leftover could carry a
  // published word of 1 and hand out an old time base.
  const int fd = VornSys_ShmOpen(gModule.memoryName, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0660);
  if (fd < 0 && errno == EEXIST) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring start: synchronization memory already exists!");
    return 7;
  }
  if (fd < 0 || VornSys_Ftruncate(fd, sizeof(MonSyncShm)) != 0 || !mapMemory(fd)) {
    // The name was created by this call, so it is removed again; left behind, it would make the
    // next start fail with EEXIST.
    if (fd >= 0) {
      VornSys_Close(fd);
      VornSys_ShmUnlink(gModule.memoryName);
    }
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Monitoring start: cannot create memory!");
    return 12;
  }
  gModule.memoryOwner = true;
  // Clears the published word as well. That cannot wipe out a publication, because the same
  // process publishes later, in VornMonitoring_StartLogger.
  std::memset(gModule.memory, 0, sizeof(MonSyncShm));
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Monitoring shmem created");
  return 0;
}

// Another subsystem opens it once its creator has sized it.
bool openMemory() {
  const int fd = VornSys_ShmOpen(gModule.memoryName, O_RDWR | O_CLOEXEC, 0660);
  if (fd < 0) return false;
  struct stat info;
  // Between the creator's open and its ftruncate the memory has size 0, and touching a mapping
  // beyond the end raises SIGBUS. Too small a size therefore counts as not there yet, and waitFor
  // tries again.
  if (VornSys_Fstat(fd, &info) != 0 || static_cast<size_t>(info.st_size) < sizeof(MonSyncShm) || !mapMemory(fd)) {
    VornSys_Close(fd);
    return false;
  }
  return true;
}

// The published word, written last by the creator (release) and read with acquire.
int32_t* publishedWord() { return reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(gModule.memory) + 20); }

// Calls ready until it returns true, pausing between tries, and gives up early on a stop request.
// ready may have effects of its own, as openMemory does, because it is not called again after a
// success.
template <typename Ready>
bool waitFor(Ready ready) {
  const int tries = waitTries();
  for (int i = 0; i < tries; ++i) {
    if (ready()) return true;
    if (VornOs_StopRequested() != 0) return false;
    VornClock_SleepMs(kWaitMs);
  }
  // One more try, so that something that arrived during the last pause is not missed.
  return ready();
}

// On failure the old array and its contents stay valid, as realloc leaves them. A null array is
// allocated afresh, so the logger's arrays must start out null.
template <typename T>
bool grow(T** array, size_t count) {
  void* grown = std::realloc(*array, count * sizeof(T));
  if (grown == nullptr) return false;
  *array = static_cast<T*>(grown);
  return true;
}

// Setting the pointer to null lets the same array be released twice, and lets the stamp functions
// see that it is gone.
template <typename T>
void release(T** array) {
  std::free(*array);
  *array = nullptr;
}

void freeArrays(MonLogger* logger) {
  release(&logger->stamps);
  release(&logger->stampsCopy);
  release(&logger->stats);
  release(&logger->packedNames);
  release(&logger->names);
  release(&logger->acquired);
  release(&logger->selected);
  release(&logger->sendRtProbe);
  release(&logger->recvRtProbe);
  release(&logger->history);
  release(&logger->historySteps);
  // These two bound the reads of VornMonitoring_GetProbeId and VornMonitoring_NodeProbe, so they
  // must go to 0 together with the arrays.
  logger->packedNamesSize = 0;
  logger->nodeSlots = 0;
}

// "Send_RT to <name>" and "Recv_RT from <name>" for a peer; a peer without a subsystem name is
// named by its node number, so two such peers do not collide.
void registerPeer(MonLogger* logger, int node) {
  // The node number indexes the two probe arrays directly; 0 is no node but the end mark of the
  // node list.
  if (node <= 0 || node >= logger->nodeSlots) return;
  char peer[VORN_MON_NAME_SIZE];
  const char* name = GetSubSysNameFromLogNode(node);
  if (name != nullptr && name[0] != '\0') {
    std::snprintf(peer, sizeof peer, "%s", name);
  } else {
    std::snprintf(peer, sizeof peer, "node %d", node);
  }
  // The longest prefix has 13 characters, so the name fits uncut; one that is too long is then
  // refused by VornMonitoring_Register instead of being shortened into a possible duplicate.
  char probe[VORN_MON_NAME_SIZE + 16];
  std::snprintf(probe, sizeof probe, "Send_RT to %s", peer);
  int id = VornMonitoring_Register(probe, 1);
  // If the registration is refused, the entry keeps the 0 from calloc, which
  // VornMonitoring_NodeProbe reports as no probe.
  if (id >= 0) {
    logger->sendRtProbe[node] = static_cast<uint16_t>(id);
    ++logger->nbCommProbes;
  }
  std::snprintf(probe, sizeof probe, "Recv_RT from %s", peer);
  id = VornMonitoring_Register(probe, 1);
  if (id >= 0) {
    logger->recvRtProbe[node] = static_cast<uint16_t>(id);
    ++logger->nbCommProbes;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up

int VornMonitoring_InitLogger(MonLoggerSettings settings) {
  // Set even when null, so that later calls find no logger and do nothing.
  pMonLogger = settings.logger;
  if (settings.logger == nullptr) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Monitoring init: please report internal initialization error 1");
    return 22;
  }
  // Lets go of a mapping from an earlier set-up before memoryName is overwritten; the name itself
  // is not removed.
  releaseMemory(false);
  gModule.settings = settings;
  gModule.settings.modelName[sizeof gModule.settings.modelName - 1] = '\0';
  gModule.aloneOnMachine = settings.subsysOnMachine <= 1;
  gModule.lone = settings.subsysOfModel <= 1;
  gModule.closed = false;
  // With a single subsystem there is nobody to share a time base with, so no memory is created or
  // looked for.
  if (gModule.lone) return 0;
  if (std::getenv("MONITORING_HARDWARE") != nullptr) {
    VORN_INFO(VORN_LEVEL_ALWAYS, "Monitoring: using VNHSDIO card to synchronize events");
  }
  // The subsystems on a machine find each other by this name alone, so they must agree on its
  // parts. Model "m" with instance 3 and load 1 gives "/VN_MONIT_m_3_1".
  std::snprintf(gModule.memoryName, sizeof gModule.memoryName, "/%s_%s_%d_%d", "VN_MONIT", gModule.settings.modelName,
                settings.instanceId, settings.loadId);
  // The first subsystem creates and the others wait for it; if it is the only one here, nobody
  // would open the memory.
  if (settings.firstOfMachine != 0) {
    if (gModule.aloneOnMachine) return 0;
    return createMemory();
  }
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Monitoring: finding synchronization data from other subsys on this machine ...");
  if (waitFor(openMemory)) return 0;
  VORN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring start: timed out waiting for synchronization data!");
  return 11;
}

int VornMonitoring_RegisterInternalProbes() {
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Registering internal probes ...");
  MonLogger* logger = pMonLogger;
  if (!running(logger)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "The Monitoring has not been initialized yet!");
    return -1;
  }
  for (int i = 0; i < VORN_MON_INTERNAL_PROBES; ++i) {
    // The id must equal the position, so this has to run before other probes are registered. The
    // total step size is registered with value 0, the others with 1.
    if (VornMonitoring_Register(kInternalProbes[i], i == VORN_MON_TOTAL_STEP_SIZE ? 0 : 1) != i) {
      VORN_ERROR(VORN_LEVEL_ALWAYS, "Please report monitoring internal error 1");
      return -2;
    }
  }
  if (logger->nbProbes != VORN_MON_INTERNAL_PROBES) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Please report monitoring internal error 1");
    return -3;
  }

  const VornLogicalNodeList nodes = GetAllLogicalNodesOfModel();
  int largest = 0;
  // The list ends at the first 0. Nodes 1, 2 and 5 give largest 5 and thus 6 slots, indexed 0 to
  // 5.
  for (int i = 0; i < VORN_NODE_LIST_MAX && nodes.node[i] != 0; ++i) largest = std::max(largest, nodes.node[i]);
  release(&logger->sendRtProbe);
  release(&logger->recvRtProbe);
  // Stays 0 until both arrays exist, so a failed allocation leaves no node that could be looked
  // up.
  logger->nodeSlots = 0;
  logger->sendRtProbe = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(largest) + 1, sizeof(uint16_t)));
  logger->recvRtProbe = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(largest) + 1, sizeof(uint16_t)));
  if (logger->sendRtProbe == nullptr || logger->recvRtProbe == nullptr) {
    release(&logger->sendRtProbe);
    release(&logger->recvRtProbe);
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Memory allocation error registering comm_rt events");
    return -4;
  }
  logger->nodeSlots = largest + 1;
  logger->nbCommProbes = 0;
  logger->nbIoEventProbes = 0;

  // A slave's first pair is the master's (the first node of the list); it is not registered twice.
  const int own = gModule.settings.logicalNode;
  // On node 3 as a slave with the list 1, 2, 3, the master's pair comes first with ids 22 and 23,
  // then node 2 gets 24 and 25; the loop skips 1 and 3.
  const int master = nodes.node[0];
  const bool slave = gModule.settings.master == 0;
  if (slave && master != own) registerPeer(logger, master);
  for (int i = 0; i < VORN_NODE_LIST_MAX && nodes.node[i] != 0; ++i) {
    const int node = nodes.node[i];
    if (node == own || (slave && node == master)) continue;
    registerPeer(logger, node);
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Done registering %d internal probes.", VORN_MON_INTERNAL_PROBES);
  return 0;
}

// Appends a probe and returns its id, which is its index in names and acquired and its place in
// packedNames; a negative result means nothing was registered. value is stored as the probe's
// acquired entry.
int VornMonitoring_Register(const char* name, int value) {
  MonLogger* logger = pMonLogger;
  if (!running(logger)) return -1;
  if (name == nullptr || name[0] == '\0') {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Invalid event name. Event names cannot be NULL or empty!");
    return -2;
  }
  // The stamp arrays have been sized by then, and a further probe would have no slots in them.
  if (gModule.closed) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Cannot register event \"%s\". It is too late!", name);
    return -3;
  }
  const bool ioEvent = std::strstr(name, kIoEventMarker) != nullptr;
  if (ioEvent && logger->nbIoEventProbes >= VORN_MON_IO_EVENT_PROBES) {
    VORN_WARNING(VORN_LEVEL_ALWAYS,
                 "Monitoring: Maximum number of event for Corvane IO event has been reached. No more registration are "
                 "allowed.");
    return -1;
  }
  for (uint32_t i = 0; i < logger->nbProbes; ++i) {
    if (std::strncmp(logger->names + static_cast<size_t>(i) * VORN_MON_NAME_SIZE, name, VORN_MON_NAME_SIZE) == 0) {
      VORN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring: event \"%s\" will be registered only once.", name);
      return -1;
    }
  }
  const size_t length = std::strlen(name);
  // The terminator has to fit in the slot too, so the longest name has VORN_MON_NAME_SIZE - 1
  // characters.
  if (length + 1 > static_cast<size_t>(VORN_MON_NAME_SIZE)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Even name \"%s\" is too long. Maximum is %d characters", name, VORN_MON_NAME_SIZE);
    return -4;
  }

  const size_t count = logger->nbProbes + 1u;
  // packedNames holds the names back to back with their terminators: "ab" and "c" take 3 + 2 = 5
  // bytes.
  const size_t packed = static_cast<size_t>(logger->packedNamesSize) + length + 1;
  // The counters change after all three arrays have grown. If one fails, those already grown are
  // merely larger than needed and the registered probes stay valid.
  if (!grow(&logger->names, count * VORN_MON_NAME_SIZE) || !grow(&logger->packedNames, packed) ||
      !grow(&logger->acquired, count)) {
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Memory allocation error while registering event \"%s\"", name);
    return -3;
  }
  char* slot = logger->names + (count - 1) * VORN_MON_NAME_SIZE;
  std::memset(slot, 0, VORN_MON_NAME_SIZE);
  std::memcpy(slot, name, length);
  std::memcpy(logger->packedNames + logger->packedNamesSize, name, length + 1);
  logger->packedNamesSize = static_cast<int32_t>(packed);
  logger->acquired[count - 1] = value;

  const int id = static_cast<int>(logger->nbProbes++);
  VORN_INFO(id < VORN_MON_INTERNAL_PROBES ? VORN_LEVEL_DEBUG_RUN : VORN_LEVEL_DEBUG_INIT, "id %2d given to event \"%s\"",
            id, name);
  if (ioEvent) logger->ioEventProbes[logger->nbIoEventProbes++] = static_cast<uint16_t>(id);
  return id;
}

// Walks the packed names and counts them; since they were appended in order of registration, the
// count is the id.
int VornMonitoring_GetProbeId(const char* name) {
  const MonLogger* logger = pMonLogger;
  if (name == nullptr || !running(logger) || logger->packedNames == nullptr) return VORN_MON_NO_PROBE;
  const char* at = logger->packedNames;
  const char* end = at + logger->packedNamesSize;
  for (int id = 0; at < end; ++id) {
    const size_t length = strnlen(at, static_cast<size_t>(end - at));
    // Comparing the lengths first keeps a name from matching a longer one that starts with it.
    if (length == std::strlen(name) && std::memcmp(at, name, length) == 0) return id;
    at += length + 1;
  }
  return VORN_MON_NO_PROBE;
}

// Allocates the arrays whose size depends on the final number of probes and then closes
// registration, so it belongs after the last VornMonitoring_Register.
int VornMonitoring_FinishLoggerInit() {
  MonLogger* logger = pMonLogger;
  if (!running(logger)) return 0;
  if (logger->logStep < 1) logger->logStep = 10;
  const size_t probes = logger->nbProbes;
  // Two slots for a probe, start and stop. 22 probes give 44 slots, 352 bytes of stamps and, with
  // a logStep of 10, a history of 440 values.
  const size_t slots = 2 * probes;
  logger->historyIndex = 0;
  logger->stampsSize = static_cast<int32_t>(16 * probes);
  // calloc may return null for a count of 0, which the check below would take for lack of memory.
  auto allocate = [](size_t count, size_t size) { return std::calloc(std::max<size_t>(count, 1), size); };
  logger->stamps = static_cast<double*>(allocate(slots, sizeof(double)));
  logger->stampsCopy = static_cast<double*>(allocate(slots, sizeof(double)));
  logger->history = static_cast<double*>(allocate(slots * static_cast<size_t>(logger->logStep), sizeof(double)));
  logger->historySteps = static_cast<double*>(allocate(static_cast<size_t>(logger->logStep), sizeof(double)));
  logger->selected = static_cast<uint8_t*>(allocate(probes, 1));
  logger->stats = static_cast<double*>(allocate(probes * VORN_MON_STATS, sizeof(double)));
  if (logger->stamps == nullptr || logger->stampsCopy == nullptr || logger->history == nullptr ||
      logger->historySteps == nullptr || logger->selected == nullptr || logger->stats == nullptr) {
    const size_t total = (3 * slots + slots * static_cast<size_t>(logger->logStep) + VORN_MON_STATS * probes +
                          static_cast<size_t>(logger->logStep)) * sizeof(double) + probes;
    VORN_ERROR(VORN_LEVEL_ALWAYS, "Error allocating %d bytes of memory for monitoring!", static_cast<int>(total));
    release(&logger->stamps);
    release(&logger->stampsCopy);
    release(&logger->history);
    release(&logger->historySteps);
    release(&logger->selected);
    release(&logger->stats);
    return -1;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Acq source memory created for monitoring, %d probes, %d signals",
            static_cast<int>(probes), static_cast<int>(slots));
  // Reached on success only; after a failed allocation registration stays open.
  gModule.closed = true;
  VORN_INFO(VORN_LEVEL_DEBUG_INIT, "Monitoring Logger initialization completed.");
  return 0;
}

// Takes the time reference on the machine's first subsystem, and on a lone one. The others do
// nothing here and get theirs in VornMonitoring_StartLogger.
int VornMonitoring_SyncLogger() {
  MonLogger* logger = pMonLogger;
  if (!running(logger)) return 0;
  if (gModule.lone) {
    logger->cpuRef = gCounter();
    return 0;
  }
  if (gModule.settings.firstOfMachine != 0) {
    logger->cpuMHz = gModule.settings.cpuMhz;
    logger->startOffset = 0.0;
    logger->cpuRef = gCounter();
    printStartTime(VORN_LEVEL_ALWAYS, 0.0, logger->cpuMHz);
  }
  return 0;
}

// The first subsystem publishes the reference it took in VornMonitoring_SyncLogger, so that call
// must come before this one; the others wait for it and work out how much later they started.
int VornMonitoring_StartLogger() {
  MonLogger* logger = pMonLogger;
  if (!running(logger)) return 0;
  if (gModule.lone) {
    logger->cpuMHz = gModule.settings.cpuMhz;
    logger->startOffset = 0.0;
    logger->cpuRef = gCounter();
    printStartTime(VORN_LEVEL_DEBUG_RUN, 0.0, logger->cpuMHz);
    return 0;
  }
  if (gModule.settings.firstOfMachine != 0) {
    if (!gModule.aloneOnMachine && gModule.memory != nullptr) {
      gModule.memory->reference = logger->cpuRef;
      gModule.memory->speedMhz = logger->cpuMHz;
      // Written last with release order: a reader that sees 1 with its acquire load also sees the
      // reference and the speed stored above.
      __atomic_store_n(publishedWord(), 1, __ATOMIC_RELEASE);
    }
    return 0;
  }
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Monitoring: finding synchronization data from other subsys on this machine ...");
  const bool found = gModule.memory != nullptr &&
                     waitFor([] { return __atomic_load_n(publishedWord(), __ATOMIC_ACQUIRE) == 1; });
  if (!found) {
    VORN_WARNING(VORN_LEVEL_ALWAYS, "Monitoring start: timed out waiting for synchronization data!");
    return 11;
  }
  const uint64_t now = gCounter();
  const uint64_t reference = gModule.memory->reference;
  // The creator's speed is used, not this subsystem's own setting, so that both convert ticks in
  // the same way.
  const double speed = gModule.memory->speedMhz;
  logger->cpuRef = now;
  logger->cpuMHz = speed;
  // The signed conversion turns a counter slightly behind the reference into a small negative
  // number instead of a huge one.
  const double ticks = static_cast<double>(static_cast<int64_t>(now - reference));
  // Ticks divided by MHz are microseconds: 3000000 ticks at 3000 MHz give 1000, printed below as
  // 1.000 ms. A speed of 0 gives offset 0 instead of a division by zero.
  logger->startOffset = speed > 0.0 ? std::trunc(ticks / speed) : 0.0;
  VORN_INFO(VORN_LEVEL_DEBUG_RUN, "Monitoring: synchronization data found.");
  printStartTime(VORN_LEVEL_ALWAYS, logger->startOffset / 1000.0, speed);
  return 0;
}

int VornMonitoring_CheckLogger() { return 0; }

// Frees the arrays but not the logger, which pMonLogger still points to. With null arrays and zero
// counts, a late stamp stores nothing.
void VornMonitoring_CloseLogger() {
  // The machine memory goes whatever became of the logger: a set-up that turned monitoring off
  // after creating it would otherwise leave it for the next run to trip over.
  releaseMemory(gModule.settings.firstOfMachine != 0 && !gModule.aloneOnMachine);
  gModule.closed = false;
  MonLogger* logger = pMonLogger;
  if (logger == nullptr) return;
  freeArrays(logger);
  logger->nbProbes = 0;
  logger->nbCommProbes = 0;
  logger->nbIoEventProbes = 0;
  logger->stampsSize = 0;
}

// ---------------------------------------------------------------------------------------------
// Stamps

namespace {

// The stamp of a running logger, out of line: the hooks with the logger off (every step of a run
// without monitoring, several times a step) return without the frame this one needs.
[[gnu::noinline]] uint64_t storeProbeStamp(MonLogger* logger, int probe, uint32_t side) {
  // Read first, so that the checks below do not add to the stamp.
  const uint64_t now = gCounter();
  const uint32_t id = static_cast<uint16_t>(probe);
  // Probe 3 has its start in slot 6 and its stop in slot 7. An unknown id stores nothing, but the
  // counter value is still returned. A double holds counts exactly up to 2 to the power of 53.
  if (logger->stamps != nullptr && id < logger->nbProbes) logger->stamps[2 * id + side] = static_cast<double>(now);
  return now;
}

}  // namespace

uint64_t VornMonitoring_LogStart(int probe) {
  MonLogger* logger = pMonLogger;
  // A return of 0 tells the caller that the logger is off.
  if (logger == nullptr || logger->enabled == 0) return 0;
  return storeProbeStamp(logger, probe, 0);
}

uint64_t VornMonitoring_LogStop(int probe) {
  MonLogger* logger = pMonLogger;
  if (logger == nullptr || logger->enabled == 0) return 0;
  return storeProbeStamp(logger, probe, 1);
}

// Takes a slot, not a probe id: twice the id for the start, one more for the stop.
void VornMonitoring_StoreStamp(int slot) {
  MonLogger* logger = pMonLogger;
  if (logger == nullptr || logger->enabled == 0 || logger->stamps == nullptr) return;
  // Negative slots are refused before the cast, which would turn them into large unsigned numbers.
  if (slot < 0 || static_cast<uint32_t>(slot) >= 2 * logger->nbProbes) return;
  logger->stamps[slot] = static_cast<double>(gCounter());
}

// Like VornMonitoring_StoreStamp, but for a number the caller supplies instead of a counter
// reading.
void VornMonitoring_StoreValue(int slot, double value) {
  MonLogger* logger = pMonLogger;
  if (logger == nullptr || logger->enabled == 0 || logger->stamps == nullptr) return;
  if (slot < 0 || static_cast<uint32_t>(slot) >= 2 * logger->nbProbes) return;
  logger->stamps[slot] = value;
}

uint16_t VornMonitoring_NodeProbe(int node, bool receive) {
  const MonLogger* logger = pMonLogger;
  if (!running(logger) || node < 0 || node >= logger->nodeSlots) return VORN_MON_NO_PROBE;
  const uint16_t* probes = receive ? logger->recvRtProbe : logger->sendRtProbe;
  // 0 can mark an unregistered node because id 0 belongs to the first internal probe and not to a
  // peer.
  return probes != nullptr && probes[node] > 0 ? probes[node] : VORN_MON_NO_PROBE;
}

uint64_t VornMonitoring_ReadCpuClock() { return gCounter(); }
uint64_t VornMonitoring_ReadCounter() { return 0; }
MonLogger* VornMonitoring_GetLogger() { return pMonLogger; }

// Replaces the counter behind stamps and time references alike; change it before
// VornMonitoring_SyncLogger, or ticks of two counters get mixed. Null brings back the default.
void VornMonitoring_SetCounter(VornMonitoringCounter counter) { gCounter = counter != nullptr ? counter : defaultCounter; }

int VornMonitoring_DisplayOnPause() {
  const MonLogger* logger = pMonLogger;
  return running(logger) && logger->displayOnPause != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Counter test

void MON_LOG_TEST() {
  // An unknown speed becomes 1, which avoids a division by zero and makes the second number equal
  // the ticks.
  const double speed = cpuSpeedMhz > 0 ? static_cast<double>(cpuSpeedMhz) : 1.0;
  VornPrint("Cpu speed MHz = %.3f\n", speed);
  for (int i = 0; i < 50; ++i) {
    // Two readings back to back show what one reading costs. 60 ticks at 3000 MHz are 0.02
    // microseconds and print as 0.
    const uint64_t first = gCounter();
    const uint64_t second = gCounter();
    const uint64_t ticks = second - first;
    VornPrint("%3d - duree = %d, (%d) (%d)\n", i, static_cast<int>(ticks), static_cast<int>(static_cast<double>(ticks) / speed),
              0);
  }
}
