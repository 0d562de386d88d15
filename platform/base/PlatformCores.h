// The platform's assignment of cores to the subsystems of one computer, which the run time's CPU
// topology asks for when it does not assign them itself. This machine's stand-in decides
// deterministically: the subsystem with index i on its computer (its position among the nodes
// of the node map "nODE_mAP_lOG_nAME" that name the same host) gets the (i mod n)-th of the n
// CPUs the process was started with, and no subsystem runs in high-performance mode unless told so. Tests replace the
// whole decision with VornPlatformCores_Override.
#pragma once

#include <cstdint>

inline constexpr int VORN_PLATFORM_CORE_SLOTS = 65;

// Assigns the cores of the computer of logicalNode: 0, or -1 when the node is not in a node map
// that is set.
int VornAssignCores(int logicalNode);
// Writes each subsystem's core into map by its index on the computer (65 entries); the mask of
// the cores assigned (0 before VornAssignCores succeeded).
uint32_t VornSetAssignedCores(int* map);
// Non-zero when this subsystem is to run in high-performance (UHP) mode.
int VornIsHighPerformanceModeEnabled();
// The number of subsystems on this computer (1 before VornAssignCores).
int VornGetLocalNodeCount();

struct VornPlatformCores {
  int result;                           // what VornAssignCores returns
  int count;                            // subsystems on the computer
  int cores[VORN_PLATFORM_CORE_SLOTS];  // by index on the computer
  int highPerformance;
};
// Replaces the stand-in's decision (copied); null restores it.
void VornPlatformCores_Override(const VornPlatformCores* cores);
