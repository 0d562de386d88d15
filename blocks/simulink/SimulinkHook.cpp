#include "blocks/simulink/SimulinkHook.h"

#include "blocks/simulink/SimulinkBlock.h"
#include "framework/reflection/System.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/Globals.h"
#include "platform/base/ProcessModule.h"

namespace {

// The tool side's root under its name, made once. A root that the process published already
// (one of its own, or one a block made) is the tool's too: a second GlobalRoot would stop the
// process, as only one root may be published. A root whose session does not start is kept under
// the name all the same, unpublished, so no later call makes another.
void makeToolRoot() {
  Globals* const globals = Globals::getInstance();
  if (globals->get(kSimulinkGlobalRootName) != nullptr) return;
  if (BaseGlobalRoot::getGlobalData()->mHandle.load(std::memory_order_acquire) != nullptr) return;
  // Lives for the process, under its name, as every named global does.
  GlobalRoot* const root = new GlobalRoot(0);
  (void)globals->set(kSimulinkGlobalRootName, root);
}

template <class Function>
Function entryPoint(const Posix::Lib& lib, const char* name) {
  return reinterpret_cast<Function>(lib.getProc(name));
}

}  // namespace

SimulinkHook& SimulinkHook::get() { return g_simulinkHook; }

void SimulinkHook::initialize(getSimulinkInterfaceFuncPtr factory) {
  if (initialized) return;
  initialized = true;
  getSimulinkFunc = factory;
}

Simulink* SimulinkHook::getSimulinkInterface(void* S) const {
  return getSimulinkFunc != nullptr ? getSimulinkFunc(S) : nullptr;
}

const Path& SimulinkHook::getModulePath() const {
  static const Path none;
  return modulePath.has_value() ? *modulePath : none;
}

Posix::Lib& SimulinkHook::library() {
  if (!lib.has_value()) lib.emplace();
  return *lib;
}

Status SimulinkHook::loadLibrary(const String& version) {
  if (isLibraryLoaded()) return STATUS_SUCCESS;
  // The name is fixed but for the version, which must not lead out of the module's folder.
  for (const char* c = version.get(); *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') return STATUS_FAILURE;
  }
  if (getModulePath().isEmpty()) modulePath = ProcessModule::getPath();
  // Without the folder the name would be looked up from the file system's root.
  if (modulePath->isEmpty()) return STATUS_FAILURE;
  const String file = String::format("%0/Simulink-%1.dll", *modulePath, version);
  return library().load(Path(file));
}

void SimulinkHook::takeEntryPoints() {
  if (!isLibraryLoaded()) {
    mexFunc = nullptr;
    getSimulinkFunc = nullptr;
    setCurrentSimulinkBlockFunc = nullptr;
    return;
  }
  mexFunc = entryPoint<mexFunctionFuncPtr>(*lib, "mexFunction");
  getSimulinkFunc = entryPoint<getSimulinkInterfaceFuncPtr>(*lib, "getSimulinkInterface");
  setCurrentSimulinkBlockFunc = entryPoint<setCurrentSimulinkBlockFuncPtr>(*lib, "setCurrentSimulinkBlock");
}

void* SimulinkHook::runMexFunction(int resultCount, double** results, int argumentCount, const double** arguments,
                                   const SimulinkBlock* block) {
  if (!initialized && !isLibraryLoaded()) {
    modulePath = ProcessModule::getPath();
    (void)loadLibrary(String());  // a failure leaves the entry points null; the next call tries again
    takeEntryPoints();
    (void)System::initialize();
    makeToolRoot();
  }
  if (setCurrentSimulinkBlockFunc == nullptr || mexFunc == nullptr) return nullptr;
  (void)setCurrentSimulinkBlockFunc(block);
  return mexFunc(resultCount, results, argumentCount, arguments);
}
