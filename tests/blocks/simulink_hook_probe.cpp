// A program that enters the block library as the modelling tool does, in a process of its own
// (the hook loads its adapter once per process). It runs from a folder that the test made, beside
// the adapter variant under test, calls mexFunction as often as asked and prints what it saw, one
// fact a line ("key value"), for the test to read.
//
//   --size-wrapper    a block's size call installs the target's factory first
//   --publish-root    the process publishes a root of its own first
//   --bind            after the calls, a VnConnect block is made from the record and bound
//   --calls N         mexFunction calls (2)
//   --place FILE      after the first call, FILE is copied beside the program as the adapter
//   --load VERSION    loadLibrary(VERSION) first
//   --mkdir NAME      a folder NAME is made beside the program first
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "blocks/simulink/BlockEntry.h"
#include "blocks/simulink/SimulinkBlock.h"
#include "blocks/simulink/SimulinkHook.h"
#include "infrastructure/GlobalRoot.h"
#include "platform/base/Globals.h"
#include "tests/support/private_network.h"

namespace {

Simulink* targetFactory(void*) { return nullptr; }

void* adapterSymbol(const char* name) {
  const std::string path = std::string(SimulinkHook::get().getModulePath().get()) + "/Simulink-.dll";
  void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return handle != nullptr ? dlsym(handle, name) : nullptr;
}

const char* namePointer(const void* pointer, const char* answerSymbol) {
  if (pointer == nullptr) return "null";
  void* (*answer)() = reinterpret_cast<void* (*)()>(adapterSymbol(answerSymbol));
  return answer != nullptr && answer() == pointer ? "adapter" : "other";
}

void fact(const char* key, const std::string& value) { std::printf("%s %s\n", key, value.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  if (geteuid() == 0) (void)VornTest::enterPrivateLoopback();  // the root's fixed ports are this process's own
  bool sizeWrapper = false, publishRoot = false, bind = false;
  int calls = 2;
  std::string place;
  const char* version = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--size-wrapper") sizeWrapper = true;
    if (option == "--publish-root") publishRoot = true;
    if (option == "--bind") bind = true;
    if (option == "--calls" && i + 1 < argc) calls = std::atoi(argv[++i]);
    if (option == "--place" && i + 1 < argc) place = argv[++i];
    if (option == "--load" && i + 1 < argc) version = argv[++i];
    if (option == "--mkdir" && i + 1 < argc) {
      std::filesystem::create_directory(std::filesystem::path(argv[0]).parent_path() / argv[++i]);
    }
  }
  SimulinkHook& hook = SimulinkHook::get();
  if (sizeWrapper) hook.initialize(&targetFactory);
  if (version != nullptr) {
    fact("load", std::to_string(hook.loadLibrary(version)));
    fact("loadedFirst", hook.isLibraryLoaded() ? "1" : "0");
  }
  Vorn::SharedPtr<BaseGlobalRoot> own;
  if (publishRoot) own = GlobalRoot::initialize();
  Root* const published = GlobalRoot::get();

  double result = 7.5, argument = 1.25;
  double* results[] = {&result};
  const double* arguments[] = {&argument, &argument};
  for (int call = 1; call <= calls; ++call) {
    void* const answer = hook.runMexFunction(1, results, 2, arguments, &simulinkBlock);
    fact(("result" + std::to_string(call)).c_str(), namePointer(answer, "simulinkAdapterAnswer"));
    if (call == 1 && !place.empty()) {
      std::filesystem::copy_file(place, std::string(hook.getModulePath().get()) + "/Simulink-.dll");
    }
  }
  mexFunction(1, results, 2, arguments);  // the library's own entry, result dropped

  fact("loaded", hook.isLibraryLoaded() ? "1" : "0");
  fact("modulePath", hook.getModulePath().get());
  const char* (*recorded)() = reinterpret_cast<const char* (*)()>(adapterSymbol("simulinkAdapterCalls"));
  fact("calls", recorded != nullptr ? recorded() : "-");
  fact("factory", hook.getSimulinkFunc == &targetFactory
                      ? "target"
                      : namePointer(reinterpret_cast<const void*>(hook.getSimulinkFunc != nullptr
                                                                      ? hook.getSimulinkInterface(nullptr)
                                                                      : nullptr),
                                    "simulinkAdapterInterface"));
  auto* const toolRoot = static_cast<GlobalRoot*>(Globals::getInstance()->get(kSimulinkGlobalRootName));
  fact("toolRoot", toolRoot == nullptr ? "none" : (toolRoot->isInitialized() ? "initialized" : "uninitialized"));
  Root* const now = GlobalRoot::get();
  fact("processRoot", now == nullptr ? "none"
                                     : (published != nullptr && now == published
                                            ? "own"
                                            : (toolRoot != nullptr && now == toolRoot->getAsRoot() ? "tool" : "other")));
  if (bind) {
    Simulink::Function* const block = simulinkBlock.createBlock();
    block->initializeSimulink(nullptr);
    fact("bound", namePointer(block->getSimulink(), "simulinkAdapterInterface"));
    // The block holds the adapter's stand-in pointer, never a Simulink: it is left undestroyed.
  }
  std::fflush(stdout);
  // The roots live until the process ends; their threads are not taken down one by one.
  _exit(0);
}
