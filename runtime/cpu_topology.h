// Where this subsystem runs on its computer: its CPU, whether it runs in high-performance (UHP)
// mode, the scheduling of its main thread, and which CPUs get which shielding. Decided once by
// start-up (_set_target_topology); the shields go up when a run starts (_disable_interrupts,
// where the subsystems of the computer meet at the CPU barrier) and come down when it stops
// (_enable_interrupts). Everything runs on the communication thread.
#pragma once

#include <cstdint>

inline constexpr int VORN_CPU_MAP_SLOTS = 65;

// The CPU of each subsystem of this computer by its index there (-1: none assigned), and this
// subsystem's index.
extern int _assignedCpuMap[VORN_CPU_MAP_SLOTS];
extern int _indexAssignedToPhysNode;
extern int VornDisableInt;  // 1: this subsystem runs in UHP mode
// Flags: 1 wait for the real-time memory's ready byte before shielding and tell the host when
// UHP mode ends; 2 lock the current CPU and drop the prints while running. Both are set when
// the cores given to this computer's subsystems are all its CPUs.
extern int fullUhpOptions;
extern int UhpInitDone;  // 1 while the shields are up
// Shield options per CPU (0 to the highest CPU; null before the topology): bit 1 interrupts,
// 2 other processes, 4 the local timer. 7 marks an UHP CPU, 2 a real-time CPU.
extern int* _pShieldOptions;
extern uint32_t intShieldedCpuMask;
extern uint32_t procShieldedCpuMask;
extern uint32_t timerShieldedCpuMask;
extern uint32_t doShieldMask;  // the union of the three

// 0, or 1 when the topology cannot be used (an error code may have been raised); start-up then
// runs without UHP mode. Sets desiredAlgo and desiredPrio for the loop.
int _set_target_topology(int highestCpu);
// The assignment of NO_MULTIPLE_CORE_ASSIGNATION: fills the map and both masks (CPUs of UHP
// subsystems, CPUs assigned). 0 or 1.
int _set_subSys_cpu_affinity(int highestCpu, uint32_t* uhpMask, uint32_t* assignedMask);
// The shield options and masks from the map. 0 or 1.
int _set_shielding_options(int highestCpu);
void _disable_interrupts();
void _enable_interrupts();

// This subsystem's CPU (-1 when none is assigned).
int VornCpus_AssignedCpu();

// Test support: every variable above back to its state at process start.
void VornCpuTopology_Reset();
