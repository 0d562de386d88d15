/*
 * Works out which CPU each subsystem of this computer gets and answers questions about the result.
 * VornAssignCores must run first: it fills gState from the override or the node map, and the other
 * queries read gState, falling back to defaults while nothing is assigned. No lock guards this
 * state.
 */
#include "platform/base/PlatformCores.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct CoreState {
  bool assigned;
  VornPlatformCores cores;
};

CoreState gState = {};
bool gOverridden = false;
VornPlatformCores gOverride = {};

// One "node host" pair of the node map; false at the end of the list.
bool nextPair(const char*& cursor, int* node, const char** host, size_t* hostLength) {
  // From "1 hosta 2 hostb" the first call gives node 1 with "hosta" and leaves cursor before " 2".
  // The host points into the map without a terminator, hence the separate length. A node number of
  // 0 ends the list.
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(cursor, &end, 10);
  if (end == cursor || value == 0 || errno != 0) return false;
  cursor = end;
  while (*cursor == ' ' || *cursor == '\t' || *cursor == '\n') ++cursor;
  *host = cursor;
  while (*cursor != '\0' && *cursor != ' ' && *cursor != '\t' && *cursor != '\n') ++cursor;
  *hostLength = static_cast<size_t>(cursor - *host);
  *node = static_cast<int>(value);
  return true;
}

// The host of the node, or null when it is not listed.
const char* hostOf(const char* map, int logicalNode, size_t* length) {
  const char* cursor = map;
  int node = 0;
  const char* host = nullptr;
  while (nextPair(cursor, &node, &host, length)) {
    if (node == logicalNode) return host;
  }
  return nullptr;
}

// The CPUs the process was started with, folded to 32 bits: the platform's own view of the node.
uint32_t startAffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1u;
  uint32_t mask = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // CPU 35 folds onto bit 3, sharing it with CPU 3.
    if (CPU_ISSET(cpu, &set)) mask |= 1u << (cpu % 32);
  }
  // The mask is never 0, so the division by the CPU count in VornAssignCores is always defined.
  return mask != 0 ? mask : 1u;
}
// Taken during static initialization, so affinity changes made later do not alter the assignment.
const uint32_t gUsableCpus = startAffinity();

int nthUsableCpu(uint32_t mask, int n) {
  for (int cpu = 0; cpu < 32; ++cpu) {
    // n drops at each set bit: mask 0x24 with n = 1 passes CPU 2 and returns CPU 5.
    if ((mask & (1u << cpu)) != 0 && n-- == 0) return cpu;
  }
  return 0;
}

}  // namespace

int VornAssignCores(int logicalNode) {
  if (gOverridden) {
    // A negative result in the override leaves the state unassigned, as a real failure does.
    gState = {gOverride.result >= 0, gOverride};
    return gOverride.result;
  }
  gState = {};
  const uint32_t usable = gUsableCpus;
  const int cpus = __builtin_popcount(usable);
  const char* map = std::getenv("nODE_mAP_lOG_nAME");
  if (map == nullptr) {
    gState.cores.count = 1;
    gState.cores.cores[0] = nthUsableCpu(usable, 0);
    gState.assigned = true;
    return 0;
  }
  size_t ownLength = 0;
  const char* own = hostOf(map, logicalNode, &ownLength);
  if (own == nullptr || logicalNode < 1) return -1;
  const char* cursor = map;
  int node = 0;
  const char* host = nullptr;
  size_t length = 0;
  int index = 0;
  while (index < VORN_PLATFORM_CORE_SLOTS && nextPair(cursor, &node, &host, &length)) {
    // Lengths are compared first so that "node1" does not match "node10". For the map "1 a 2 b 3
    // a" and node 3, entries 1 and 3 match and get indices 0 and 1.
    if (length != ownLength || std::strncmp(host, own, length) != 0) continue;
    gState.cores.cores[index] = nthUsableCpu(usable, index % cpus);
    ++index;
  }
  gState.cores.count = index;
  gState.assigned = true;
  return 0;
}

uint32_t VornSetAssignedCores(int* map) {
  if (!gState.assigned) return 0;
  uint32_t mask = 0;
  for (int i = 0; i < gState.cores.count && i < VORN_PLATFORM_CORE_SLOTS; ++i) {
    const int core = gState.cores.cores[i];
    if (map != nullptr) map[i] = core;
    if (core >= 0 && core < 32) mask |= 1u << core;
  }
  return mask;
}

int VornIsHighPerformanceModeEnabled() { return gState.assigned ? gState.cores.highPerformance : 0; }

int VornGetLocalNodeCount() { return gState.assigned && gState.cores.count > 0 ? gState.cores.count : 1; }

void VornPlatformCores_Override(const VornPlatformCores* cores) {
  gOverridden = cores != nullptr;
  gOverride = cores != nullptr ? *cores : VornPlatformCores{};
  // Drops the earlier assignment; VornAssignCores has to be called again before the new decision
  // shows.
  gState = {};
}
