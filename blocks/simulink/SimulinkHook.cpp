#include "blocks/simulink/SimulinkHook.h"

SimulinkHook& SimulinkHook::get() { return g_simulinkHook; }

void SimulinkHook::initialize(getSimulinkInterfaceFuncPtr factory) {
  if (initialized) return;
  initialized = true;
  getSimulinkFunc = factory;
}

Simulink* SimulinkHook::getSimulinkInterface(void* S) const {
  return getSimulinkFunc != nullptr ? getSimulinkFunc(S) : nullptr;
}
