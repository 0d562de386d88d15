// Placeholder until the CPU topology module is built (it reads the shield's cpuset first):
// the processors usable by this process, from its affinity folded to 32 bits.
#pragma once

int VnGetNumCpus();
// The highest CPU number of the same mask (0 when none).
int VnHighestCpuNum();
