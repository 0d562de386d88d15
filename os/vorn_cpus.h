// CPU masks, the CPU barrier that shields the CPUs of a run, memory pre-faulting and locking,
// and the I/O privilege. CPU masks are 32-bit: bit i is CPU i; an operating-system CPU set
// folds CPU i onto bit i mod 32.
//
// The shielded kernel's cpuset tree, the I/O privilege, port writes and memory locking are
// reached through one replaceable machine record, so that tests point the cpuset root at a
// temporary folder and observe the privileged calls.
#pragma once

#include <cstdint>

struct VornCpuMachine {
  const char* cpusetRoot;                           // "/cpusets"
  int (*setIoPrivilege)(int level);                 // iopl: 0, or -1 with errno
  void (*writePort)(uint16_t port, uint8_t value);  // one byte out to an I/O port
  int (*lockMemory)(int flags);                     // mlockall: 0, or -1 with errno
};

const VornCpuMachine* VnCpuMachine_Default();
// Null restores the default machine. Forgets the cached physical mask.
void VnCpuMachine_Set(const VornCpuMachine* machine);

// The target's usable CPUs: the shield's cpuset list ("<root>/cpuset.cpus"), kept once it gives
// a non-zero mask; without it, the affinity the process started with (not kept). Also stored
// through mask when it is not null.
uint32_t VnGetPhysCpuMask(uint32_t* mask);
int VnGetNumCpus();     // set bits of the physical mask
int VnHighestCpuNum();  // its highest set bit, 0 when none
// The highest CPU of the process's affinity as it started, not folded (-1 when it cannot be read).
int VnHighestSystemCpuNum();
// Warns once per process when highestCpu is 32 or more: such CPUs share the bits of CPUs 0 to
// 31 in every mask. Start-up calls it with VnHighestSystemCpuNum().
void VnWarnFoldedCpus(int highestCpu);
// Parses a cpuset CPU list ("0-3,6"); stops at the first bad item, keeping the bits set so far.
uint32_t VnParseCpuList(const char* text, int length);

// The calling thread's affinity, folded: 0 or the errno of the read.
int VnGetAssignedCpuMask(uint32_t* mask);
// Binds the calling thread to the CPUs of the mask: 0, 22 when the affinity is refused or reads
// back different, or the errno of the read.
int VnAssignCpuMask(uint32_t mask);

using VornStopTest = int (*)();

// The CPU barrier of the computer's participants (subsystems, or the rate threads of one
// subsystem) in the shared memory "/VN_CPUU_SYNC_<instanceId>". The boss creates it (replacing
// a barrier left by a dead run); the others wait for it. The CPUs of the mask are prepared once
// per process (memory pre-faulted, the calling thread bound to them); the interrupt and timer
// masks shield them; then every participant waits for `count` arrivals. Waits poll every 1 ms
// and end on the stop test or after 30 s (300 s with VORN_DEBUG "ON"). shieldMask and procMask
// are not used on this platform. 0, 4 stopped or timed out, 22 the binding failed, or an errno.
int VnLockMaskedCpus(int count, uint32_t mask, unsigned long instanceId, VornStopTest testStop, int isBoss,
                     uint32_t shieldMask, uint32_t procMask, uint32_t intMask, uint32_t timerMask);
// Removes the shields of the calling thread's CPUs: 0, or 14 when the affinity cannot be read.
int VnUnlockMaskedCpus(uint32_t shieldMask, uint32_t procMask, uint32_t intMask, uint32_t timerMask);
// The barrier record in shared memory: the arrivals and a process-shared semaphore.
inline constexpr unsigned VORN_CPU_BARRIER_SIZE = 20;
// The barrier's shared-memory name for an instance (without the leading '/').
void VnCpuBarrierName(unsigned long instanceId, char* name, unsigned size);

// Locking the current CPU in high-performance mode: nothing to do on this platform. 0.
int VnUhpOnOff(int on);

// Touches stackBytes of stack (65 536 when 0) and heapBytes / 65 536 + 1 heap blocks of 64 KiB,
// page by page, so that the run takes no page faults. 0, 22 when the blocks are more than a
// quarter of the stack bytes, 12 when a block cannot be allocated.
int page_all(int stackBytes, int heapBytes);
// The same after locking current and future pages: the errno of the lock, or page_all's result.
int lock_all(int stackBytes, int heapBytes);

// Raises the process's I/O privilege to 3: 0, or -1 (errno kept).
int VnInitIOAccess();
// While kept (the timing pulses are on), the shields' raise-and-lower of the privilege leaves it raised.
void VnKeepIOPrivilege(int keep);
int VnInitPortAccess();  // nothing to do: 0
void VnWritePort(uint16_t port, uint8_t value);

// Test support: the cached mask, the prepared CPUs, the kept privilege and the folding warning
// forgotten.
void VnCpus_Reset();
