/*
 * Binds the calling thread to the CPUs of a 32-bit mask and lets the participants of a start-up
 * wait for each other. VnLockMaskedCpus is the centre: it creates or opens a barrier in shared
 * memory, pre-faults memory and binds, switches interrupts and local timer, then counts itself in
 * and waits; VnUnlockMaskedCpus undoes the timer setting. Hardware access goes through the
 * gMachine table, which VnCpuMachine_Set can replace. The state kept in atomics belongs to the
 * whole process: the CPU mask once read, the CPUs already prepared and the wish to keep the I/O
 * privilege. The affinity at program start is read during static initialisation, ahead of later
 * binding.
 */
#include "os/vorn_cpus.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/PlatformLog.h"
#include "platform/base/vorn_clock.h"
#include "os/vorn_semaphores.h"
#include "os/vorn_sys.h"

namespace {

constexpr int kPageBytes = 4096;
constexpr int kBlockBytes = 65536;
constexpr int kCpuListBytes = 64;
constexpr uint64_t kPollNs = 1'000'000;
constexpr uint64_t kBarrierLimitNs = 30'000'000'000ull;
constexpr uint64_t kDebugBarrierLimitNs = 300'000'000'000ull;

// Mapped by several processes at once, so its layout is a contract between them.
struct CpuBarrier {
  std::atomic<int32_t> arrivals;
  VornSem lock;  // "VnLockSyncMaskedCpusMem"; arrivals are counted atomically
};
static_assert(sizeof(CpuBarrier) == VORN_CPU_BARRIER_SIZE);
// An atomic that is not lock-free would use a lock private to each process and would not protect
// shared memory.
static_assert(std::atomic<int32_t>::is_always_lock_free);

int systemIoPrivilege(int level) { return iopl(level); }
void systemWritePort(uint16_t port, uint8_t value) { outb(value, port); }
int systemLockMemory(int flags) { return mlockall(flags); }

const VornCpuMachine kDefaultMachine = {"/cpusets", systemIoPrivilege, systemWritePort, systemLockMemory};
// A plain pointer, so it must be exchanged while no other thread is using these functions.
const VornCpuMachine* gMachine = &kDefaultMachine;

// 0 means not read yet.
std::atomic<uint32_t> gPhysMask{0};
std::atomic<uint32_t> gPreparedCpus{0};
std::atomic<int> gKeepIoPrivilege{0};

// CPUs from 32 on share the bits of the lower ones: CPU 33 sets bit 33 % 32 = 1.
uint32_t fold(const cpu_set_t& set) {
  uint32_t mask = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask |= 1u << (cpu % 32);
  }
  return mask;
}

int highestOf(const cpu_set_t& set) {
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

int threadAffinity(uint32_t* mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int error = pthread_getaffinity_np(pthread_self(), sizeof set, &set);
  if (error != 0) return error;
  *mask = fold(set);
  return 0;
}

// The affinity of the process as it started, before start-up binds its main thread to one CPU
// (which every later read of the thread's affinity would see).
uint32_t readStartAffinity() {
  uint32_t mask = 0;
  return threadAffinity(&mask) == 0 ? mask : 0;
}
const uint32_t gStartAffinity = readStartAffinity();

int readStartHighestCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return pthread_getaffinity_np(pthread_self(), sizeof set, &set) == 0 ? highestOf(set) : -1;
}
const int gStartHighestCpu = readStartHighestCpu();
std::atomic<int> gFoldingWarned{0};

// The count of trailing zeros is undefined for 0, hence the test.
int lowestCpu(uint32_t mask) { return mask == 0 ? -1 : __builtin_ctz(mask); }

// "<root>/cpu<n>/cpuset.ltmrs_cancel" gets "1" (cancel the local timer) or "0".
void writeTimerCancel(int cpu, const char* value) {
  char path[512];
  std::snprintf(path, sizeof path, "%s/cpu%d/cpuset.ltmrs_cancel", gMachine->cpusetRoot, cpu);
  const int fd = VornSys_Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    VornPlatform::logFormatted(logWarning, "The local timer of CPU %d cannot be set to %s (%s: %s)", cpu, value, path, std::strerror(errno));
    return;
  }
  const ssize_t written = VornSys_Write(fd, value, 1);
  if (written != 1) VornPlatform::logFormatted(logWarning, "The local timer of CPU %d cannot be set to %s (%s)", cpu, value, std::strerror(errno));
  VornSys_Close(fd);
}

// The interrupt shield of a shielded kernel follows a change of the I/O privilege. A privilege
// that the process keeps (the timing pulses write to a port every step) is never lowered.
void toggleIoPrivilege() {
  gMachine->setIoPrivilege(3);
  // Raising and lowering again is the change that is wanted; with the privilege kept, only the
  // raise is done.
  if (gKeepIoPrivilege.load(std::memory_order_acquire) == 0) gMachine->setIoPrivilege(0);
}

// VORN_DEBUG set to "ON", in upper or lower case, stretches the wait from 30 to 300 seconds, so
// that a participant can be held in a debugger.
uint64_t barrierLimitNs() {
  const char* debug = std::getenv("VORN_DEBUG");
  return debug != nullptr && strcasecmp(debug, "ON") == 0 ? kDebugBarrierLimitNs : kBarrierLimitNs;
}

bool stopped(VornStopTest testStop) { return testStop != nullptr && testStop() != 0; }

struct BarrierHandle {
  char name[64];
  int fd = -1;
  CpuBarrier* barrier = nullptr;
};

// Also serves a handle that is only half set up, and resets it, so a second call does nothing and
// tryOpenBarrier can start again with the same handle.
void closeBarrier(BarrierHandle& handle) {
  if (handle.barrier != nullptr) VornSys_Munmap(handle.barrier, sizeof(CpuBarrier));
  if (handle.fd >= 0) VornSys_Close(handle.fd);
  handle.barrier = nullptr;
  handle.fd = -1;
}

int mapBarrier(BarrierHandle& handle) {
  void* address = VornSys_MapShared(handle.fd, sizeof(CpuBarrier));
  if (address == MAP_FAILED) return errno;
  handle.barrier = static_cast<CpuBarrier*>(address);
  return 0;
}

// The boss replaces any barrier of that name and writes the whole initialised record at once, so
// an opener that sees the object's 20 bytes sees an initialised record. 0 or errno.
int createBarrier(BarrierHandle& handle) {
  VornSys_ShmUnlink(handle.name);
  handle.fd = VornSys_ShmOpen(handle.name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0660);
  if (handle.fd < 0) return errno;
  CpuBarrier image;
  image.arrivals.store(0, std::memory_order_relaxed);
  VnSemInit(&image.lock, "VnLockSyncMaskedCpusMem", 1);
  // The write itself gives the new object its size, so no ftruncate comes first; that would show
  // openers the full size before the contents. A short write sets no errno and is reported as EIO.
  const ssize_t written = VornSys_PWrite(handle.fd, static_cast<const void*>(&image), sizeof image, 0);
  int error = written == static_cast<ssize_t>(sizeof image) ? mapBarrier(handle) : (written < 0 ? errno : EIO);
  if (error != 0) {
    closeBarrier(handle);
    VornSys_ShmUnlink(handle.name);
  }
  return error;
}

// One attempt: 0 mapped, EAGAIN not there yet (or not yet of its size), other errno failed.
int tryOpenBarrier(BarrierHandle& handle) {
  handle.fd = VornSys_ShmOpen(handle.name, O_RDWR | O_CLOEXEC, 0660);
  if (handle.fd < 0) return errno == ENOENT ? EAGAIN : errno;
  struct stat info;
  if (VornSys_Fstat(handle.fd, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(CpuBarrier))) {
    // Closed before each new try, or the polling would leave one more descriptor open every
    // millisecond.
    closeBarrier(handle);
    return EAGAIN;
  }
  const int error = mapBarrier(handle);
  if (error != 0) closeBarrier(handle);
  return error;
}

// Waits for the boss's barrier. 0, 4 stopped or timed out, or errno.
int openBarrier(BarrierHandle& handle, VornStopTest testStop, uint64_t deadlineNs) {
  for (;;) {
    // The object is tried before the stop test and the deadline, so a barrier that is already
    // there is used even if the time is up.
    const int error = tryOpenBarrier(handle);
    if (error != EAGAIN) return error;
    if (stopped(testStop)) return 4;
    if (VornClock_NowNs() >= deadlineNs) {
      VornPlatform::logFormatted(logWarning, "CPU barrier %s: its creator did not arrive in time", handle.name);
      return 4;
    }
    VornClock_SleepNs(kPollNs);
  }
}

// Counts this participant in and waits for the others. 0, 4 stopped or timed out, or errno.
int meet(BarrierHandle& handle, int count, VornStopTest testStop, uint64_t deadlineNs) {
  handle.barrier->arrivals.fetch_add(1, std::memory_order_acq_rel);
  for (;;) {
    // With a count of 3 the participants raise arrivals to 1, 2 and 3, and all are let go once it
    // reads 3. Nobody counts back down, so one barrier serves one meeting; the next needs a new
    // one.
    if (handle.barrier->arrivals.load(std::memory_order_acquire) >= count) return 0;
    if (stopped(testStop)) return 4;
    if (VornClock_NowNs() >= deadlineNs) {
      VornPlatform::logFormatted(logWarning, "CPU barrier %s: %d of %d participants arrived in time", handle.name,
           handle.barrier->arrivals.load(std::memory_order_acquire), count);
      return 4;
    }
    VornClock_SleepNs(kPollNs);
  }
}

// Pre-faults the memory and binds the calling thread, once per CPU and process.
int prepareCpus(uint32_t mask) {
  // fetch_or returns the bits from before, so of several threads that come with the same mask just
  // one does the work. A single common bit is enough to skip it: with CPU 1 prepared (0x2), mask
  // 0x6 returns 0 without binding.
  if ((gPreparedCpus.fetch_or(mask, std::memory_order_acq_rel) & mask) != 0) return 0;
  page_all(kBlockBytes, kBlockBytes);
  return VnAssignCpuMask(mask);
}

}  // namespace

const VornCpuMachine* VnCpuMachine_Default() { return &kDefaultMachine; }

void VnCpuMachine_Set(const VornCpuMachine* machine) {
  gMachine = machine != nullptr ? machine : &kDefaultMachine;
  // The mask in store was read under the old root, so it has to be read again.
  gPhysMask.store(0, std::memory_order_release);
}

// Reads lists such as "0-2,5", which gives bits 0, 1, 2 and 5, or 0x27. The text need not be
// terminated, since length bounds it. The first malformed or too large entry ends the reading and
// what came before it is kept: "0,40" gives 1.
uint32_t VnParseCpuList(const char* text, int length) {
  uint32_t mask = 0;
  int i = 0;
  // Stops taking digits once the value is above 1000, so a long run of digits cannot overflow;
  // such a value is over 31 and ends the list anyway.
  auto number = [&](long* value) {
    if (i >= length || text[i] < '0' || text[i] > '9') return false;
    long v = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9' && v <= 1000) v = v * 10 + (text[i++] - '0');
    *value = v;
    return true;
  };
  while (i < length && text[i] != '\0' && text[i] != '\n') {
    long first = 0;
    if (!number(&first)) break;
    long last = first;
    if (i < length && text[i] == '-') {
      ++i;
      if (!number(&last)) break;
    }
    if (last < first || last > 31) break;
    for (long cpu = first; cpu <= last; ++cpu) mask |= 1u << cpu;
    if (i < length && text[i] == ',') ++i;
  }
  return mask;
}

uint32_t VnGetPhysCpuMask(uint32_t* mask) {
  uint32_t physical = gPhysMask.load(std::memory_order_relaxed);
  if (physical == 0) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/cpuset.cpus", gMachine->cpusetRoot);
    char text[kCpuListBytes] = {};
    const int fd = VornSys_Open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t got = VornSys_Read(fd, text, sizeof text);
      VornSys_Close(fd);
      if (got > 0) physical = VnParseCpuList(text, static_cast<int>(got));
    }
    if (physical != 0) {
      // Only a mask from the cpuset file is stored. The fallback is worked out anew at each call,
      // so a file that appears later is still picked up.
      gPhysMask.store(physical, std::memory_order_relaxed);
    } else {
      // The affinity at start comes first, because the current one may already be narrowed to a
      // single CPU by VnAssignCpuMask.
      physical = gStartAffinity != 0 ? gStartAffinity : readStartAffinity();
    }
  }
  if (mask != nullptr) *mask = physical;
  return physical;
}

int VnGetNumCpus() { return __builtin_popcount(VnGetPhysCpuMask(nullptr)); }

int VnHighestCpuNum() {
  const uint32_t mask = VnGetPhysCpuMask(nullptr);
  // Mask 0x27 has 26 leading zeros, so the result is 5. An empty mask gives 0, the same as CPU 0
  // alone.
  return mask == 0 ? 0 : 31 - __builtin_clz(mask);
}

// Not folded, so it can be above 31, unlike VnHighestCpuNum; -1 if the affinity could not be read
// at start.
int VnHighestSystemCpuNum() { return gStartHighestCpu; }

void VnWarnFoldedCpus(int highestCpu) {
  // The exchange lets one caller through until VnCpus_Reset. For highest CPU 39 the message names
  // CPUs 32 to 39 and 0 to 7; from 63 on the second range stays at 0 to 31.
  if (highestCpu < 32 || gFoldingWarned.exchange(1) != 0) return;
  VornPlatform::logFormatted(logWarning,
                             "CPU %d is the highest of this machine: CPU masks hold 32 CPUs, so CPU n takes the bit "
                             "of CPU n mod 32 and CPUs 32 to %d are not told apart from CPUs 0 to %d",
                             highestCpu, highestCpu, highestCpu - 32 < 31 ? highestCpu - 32 : 31);
}

int VnGetAssignedCpuMask(uint32_t* mask) {
  uint32_t folded = 0;
  const int error = threadAffinity(&folded);
  if (error == 0 && mask != nullptr) *mask = folded;
  return error;
}

int VnAssignCpuMask(uint32_t mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Bit n stands for CPU n alone here, so CPUs from 32 on cannot be chosen.
  for (int cpu = 0; cpu < 32; ++cpu) {
    if ((mask & (1u << cpu)) != 0) CPU_SET(cpu, &set);
  }
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return 22;
  uint32_t actual = 0;
  const int error = threadAffinity(&actual);
  if (error != 0) return error;
  // The kernel accepts a set if at least one of its CPUs is allowed and silently drops the others,
  // so success is known only after reading back. On a mismatch the thread stays bound to the CPUs
  // that were taken.
  return actual == mask ? 0 : 22;
}

// The participants find each other by this name alone, so they must pass the same instanceId. The
// slash that shared memory needs is put in front by VnLockMaskedCpus.
void VnCpuBarrierName(unsigned long instanceId, char* name, unsigned size) {
  std::snprintf(name, size, "VN_CPUU_SYNC_%d", static_cast<int>(instanceId));
}

// Exactly one participant must come as boss, and count includes it. The result is 0, 4 for stopped
// or timed out, or an error number, where a failed binding takes precedence over a failed meeting.
int VnLockMaskedCpus(int count, uint32_t mask, unsigned long instanceId, VornStopTest testStop, int isBoss,
                     uint32_t /*shieldMask*/, uint32_t /*procMask*/, uint32_t intMask, uint32_t timerMask) {
  BarrierHandle handle;
  handle.name[0] = '/';
  VnCpuBarrierName(instanceId, handle.name + 1, sizeof handle.name - 1);
  // One deadline for both waits: time spent waiting for the boss is missing later for the meeting.
  const uint64_t deadline = VornClock_NowNs() + barrierLimitNs();
  int result = isBoss != 0 ? createBarrier(handle) : openBarrier(handle, testStop, deadline);
  if (result != 0) return result;

  // A subsystem without an assigned CPU has nothing to bind or shield, but still meets the others.
  if (mask != 0) {
    result = prepareCpus(mask);
    // The whole mask has to be inside intMask: for mask 0x6, an intMask of 0xE switches and 0x4
    // does not. The timer is cancelled under the same rule, but only for the lowest CPU of the
    // mask.
    if (result == 0 && (intMask & mask) == mask) toggleIoPrivilege();
    if (result == 0 && (timerMask & mask) == mask) writeTimerCancel(lowestCpu(mask), "1");
  }
  // A participant that could not bind still arrives: the others would wait in vain otherwise.
  const int met = meet(handle, count, testStop, deadline);
  if (result == 0) result = met;

  closeBarrier(handle);
  // Only the creator removes the name: a slow participant of this meeting must not remove the
  // barrier that the boss has already created for the next one.
  if (isBoss != 0) VornSys_ShmUnlink(handle.name);
  return result;
}

int VnUnlockMaskedCpus(uint32_t /*shieldMask*/, uint32_t /*procMask*/, uint32_t intMask, uint32_t timerMask) {
  uint32_t affinity = 0;
  // Goes by the CPUs the thread is really bound to. Here one common CPU is enough, while locking
  // asks for the whole mask. The binding itself stays.
  if (threadAffinity(&affinity) != 0) return 14;
  if ((timerMask & affinity) != 0) writeTimerCancel(lowestCpu(timerMask & affinity), "0");
  if ((intMask & affinity) != 0) toggleIoPrivilege();
  return 0;
}

int VnUhpOnOff(int /*on*/) { return 0; }

// Writes to the pages of a stack area and of some heap blocks, so that their page faults happen
// now and not in time-critical code. One block more than heapBytes fills is taken: 65536 bytes
// give 65536 / 65536 + 1 = 2. The result is 0, 22 for too many blocks for the stack size, or 12
// for lack of memory.
int page_all(int stackBytes, int heapBytes) {
  if (stackBytes <= 0) stackBytes = kBlockBytes;
  if (heapBytes < 0) heapBytes = 0;
  const int blocks = heapBytes / kBlockBytes + 1;
  if (blocks > stackBytes / 4) return 22;

  // volatile keeps the compiler from dropping writes whose values are never read.
  volatile unsigned char* stack = static_cast<volatile unsigned char*>(__builtin_alloca(static_cast<size_t>(stackBytes)));
  for (int offset = 0; offset < stackBytes; offset += kPageBytes) stack[offset] = 0;
  // The area need not start on a page boundary, so its end can lie in a page that the steps of
  // 4096 did not reach.
  stack[stackBytes - 1] = 0;

  // The blocks are chained through their first word, so nothing else is allocated.
  void* chain = nullptr;
  int result = 0;
  // The blocks are all held until the end; freed one by one, malloc could return the same memory
  // each time.
  for (int i = 0; i < blocks; ++i) {
    auto* block = static_cast<volatile unsigned char*>(std::malloc(kBlockBytes));
    if (block == nullptr) {
      result = 12;
      break;
    }
    for (int offset = 0; offset < kBlockBytes; offset += kPageBytes) block[offset] = 1;
    *reinterpret_cast<void* volatile*>(block) = chain;
    chain = const_cast<unsigned char*>(block);
  }
  while (chain != nullptr) {
    // Read before the free, because the link lies inside the block.
    void* next = *static_cast<void**>(chain);
    std::free(chain);
    chain = next;
  }
  return result;
}

int lock_all(int stackBytes, int heapBytes) {
  // MCL_FUTURE also locks pages mapped later, so what page_all touches afterwards stays in memory.
  // If locking is refused, nothing is touched and errno is returned.
  if (gMachine->lockMemory(MCL_CURRENT | MCL_FUTURE) != 0) return errno;
  return page_all(stackBytes, heapBytes);
}

// Has to succeed before VnWritePort is used on the default machine, where a port write without the
// privilege kills the process. On Linux the level belongs to the thread and is inherited by
// threads it creates afterwards.
int VnInitIOAccess() { return gMachine->setIoPrivilege(3) != 0 ? -1 : 0; }

// To be set before VnLockMaskedCpus or VnUnlockMaskedCpus in a process that writes to ports, since
// both can otherwise leave the privilege at 0.
void VnKeepIOPrivilege(int keep) { gKeepIoPrivilege.store(keep != 0 ? 1 : 0, std::memory_order_release); }

int VnInitPortAccess() { return 0; }

void VnWritePort(uint16_t port, uint8_t value) { gMachine->writePort(port, value); }

// Allows CPUs to be prepared and the folding warning to be given again. The machine table and the
// values read at program start are kept.
void VnCpus_Reset() {
  gFoldingWarned.store(0);
  gPhysMask.store(0);
  gPreparedCpus.store(0);
  gKeepIoPrivilege.store(0);
}
