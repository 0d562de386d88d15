// SimulinkHook: the process's one hook that holds the factory turning a block's record into its
// Simulink object. On the target every block's size call installs getSimulinkInterface here; the
// first factory installed stays, so every block of the process is bound the same way.
//
// In the modelling tool the block library is entered through mexFunction instead: the hook loads
// the tool's adapter library from the folder of the module that holds the library, by its one
// fixed name ("Simulink-.dll"), takes the adapter's factory and entry points, and forwards each
// call, handing the adapter the current block record first. The search path is never used: a
// library of that name anywhere else is never loaded. A load that failed is tried again on the
// next call; one that succeeded is kept for the process (even with an entry point missing).
//
// Not locked: factories are installed while the model registers its blocks, on one thread,
// before any step runs; the tool calls mexFunction on its one calling thread.
#pragma once

#include <optional>

#include "platform/base/Path.h"
#include "platform/base/Posix.h"

class Simulink;
class SimulinkBlock;

// The name under which the tool side keeps the root it makes (the global gGlobalRoot).
inline constexpr char kSimulinkGlobalRootName[] = "SimulinkGlobalRoot";

typedef Simulink* (*getSimulinkInterfaceFuncPtr)(void* S);
typedef void* (*mexFunctionFuncPtr)(int resultCount, double** results, int argumentCount, const double** arguments);
typedef Simulink* (*setCurrentSimulinkBlockFuncPtr)(const SimulinkBlock* block);

class SimulinkHook {
 public:
  constexpr SimulinkHook() = default;
  SimulinkHook(const SimulinkHook&) = delete;
  SimulinkHook& operator=(const SimulinkHook&) = delete;
  // Leaves the adapter loaded: objects the tool holds may still call into it at exit.
  ~SimulinkHook() = default;

  // The process's hook, g_simulinkHook.
  static SimulinkHook& get();

  // Keeps the factory unless one was installed already.
  void initialize(getSimulinkInterfaceFuncPtr factory);
  // The factory applied to S; null when there is no factory.
  Simulink* getSimulinkInterface(void* S) const;

  // Loads "<module folder>/Simulink-<version>.dll" into lib; takes no entry point. A library
  // loaded already is kept (its entry points stay valid). STATUS_FAILURE when it cannot be
  // loaded, when the module's folder is unknown, or when version names another folder (holds a
  // '/' or '\').
  Status loadLibrary(const String& version);
  // The modelling tool's call: on the first call (and after each failed load), while no block's
  // size call has installed a factory, loads the adapter, takes its entry points (its factory
  // replaces this hook's), runs the framework's start-up and makes the tool side's root; then,
  // with both entry points there, hands the adapter block and returns what its mexFunction
  // returns. Null, calling nothing, without them.
  void* runMexFunction(int resultCount, double** results, int argumentCount, const double** arguments,
                       const SimulinkBlock* block);

  // The folder of the module that holds the library, as the last load attempt found it (empty
  // before); whether the adapter is loaded.
  const Path& getModulePath() const;
  bool isLibraryLoaded() const { return lib.has_value() && lib->isLoaded(); }

  // ---- members, in this order ----

  bool initialized = false;  // a factory was installed through initialize
  mexFunctionFuncPtr mexFunc = nullptr;
  getSimulinkInterfaceFuncPtr getSimulinkFunc = nullptr;
  setCurrentSimulinkBlockFuncPtr setCurrentSimulinkBlockFunc = nullptr;

 private:
  void takeEntryPoints();
  Posix::Lib& library();

  // Made at the first load attempt: their constructors cannot run before the dynamic
  // initialisation the hook must precede.
  std::optional<Path> modulePath;
  std::optional<Posix::Lib> lib;  // the adapter
};

// Made before any dynamic initialisation runs (constant-initialised), so a block created during
// another unit's start-up finds it.
extern constinit SimulinkHook g_simulinkHook;

// The block library's entry for the modelling tool: runMexFunction with the library's record of
// VnConnect; the result is dropped.
extern "C" void mexFunction(int resultCount, double** results, int argumentCount, const double** arguments);
