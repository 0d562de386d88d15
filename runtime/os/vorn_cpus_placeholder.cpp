// Placeholder until the CPU topology module is built.
#include "runtime/os/vorn_cpus_placeholder.h"

#include <cstdint>
#include <sched.h>

namespace {
uint32_t affinityMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  uint32_t mask = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // CPU 33 shares bit 1 with CPU 1, so VnGetNumCpus counts the pair once.
    if (CPU_ISSET(cpu, &set)) mask |= 1u << (cpu % 32);
  }
  return mask;
}
}  // namespace

int VnGetNumCpus() { return __builtin_popcount(affinityMask()); }

int VnHighestCpuNum() {
  const uint32_t mask = affinityMask();
  // __builtin_clz is undefined for 0. Mask 0x0A gives 31 - 28 = 3.
  return mask == 0 ? 0 : 31 - __builtin_clz(mask);
}
