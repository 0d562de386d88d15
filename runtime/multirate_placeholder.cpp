// Placeholder until the multirate memory and clock election are built: the status period they
// derive (declared in multirate.h), 1 until then.
#include "runtime/multirate.h"

int VornStatusDecimation = 1;

void TrigSubSys() {}
void VornWaitForShMem() {}
