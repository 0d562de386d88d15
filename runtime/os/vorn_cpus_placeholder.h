// Placeholder until the CPU topology module is built (it reads the shield's cpuset first):
// the processors usable by this process, from its affinity folded to 32 bits.
#pragma once

int VnGetNumCpus();
