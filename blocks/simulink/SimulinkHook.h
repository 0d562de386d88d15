// SimulinkHook: the process's one hook that holds the factory turning a block's record into its
// Simulink object. On the target every block's size call installs getSimulinkInterface here; the
// first factory installed stays, so every block of the process is bound the same way.
//
// Not locked: factories are installed while the model registers its blocks, on one thread,
// before any step runs.
#pragma once

class Simulink;

typedef Simulink* (*getSimulinkInterfaceFuncPtr)(void* S);

class SimulinkHook {
 public:
  constexpr SimulinkHook() = default;
  SimulinkHook(const SimulinkHook&) = delete;
  SimulinkHook& operator=(const SimulinkHook&) = delete;

  // The process's hook, g_simulinkHook.
  static SimulinkHook& get();

  // Keeps the factory unless one was installed already.
  void initialize(getSimulinkInterfaceFuncPtr factory);
  // The factory applied to S; null when there is no factory.
  Simulink* getSimulinkInterface(void* S) const;

  bool initialized = false;  // a factory was installed
  getSimulinkInterfaceFuncPtr getSimulinkFunc = nullptr;
};

// Made before any dynamic initialisation runs (constant-initialised), so a block created during
// another unit's start-up finds it.
extern constinit SimulinkHook g_simulinkHook;
