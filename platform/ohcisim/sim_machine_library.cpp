// The simulated machine as a library of its own (libvornsim.so), for processes that do not link
// the simulator: the PCI access layer loads it from the path VORN_SIM_LIBRARY names. Everything
// but the table's function stays hidden.
#include "platform/ohcisim/ohci_sim.h"
#include "platform/pcisim/sim_machine.h"

extern "C" __attribute__((visibility("default"))) const VornSimMachine* VornSimMachine_Get() { return VornSim::machine(); }
