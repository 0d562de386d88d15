// The block framework's registration at load, in its order. An entry that joins the framework is
// added at its place below, replacing the comment that holds its place.
#include <vector>

#include "blocks/StartupRegistration.h"
#include "blocks/async_device/AsyncBlock.h"
#include "blocks/pinout/Pinout.h"
#include "blocks/simulink/LogSimulink.h"
#include "blocks/simulink/SimulinkHook.h"
#include "framework/system/Global.h"
#include "infrastructure/GlobalRoot.h"

// 1. The root that the modelling tool's side makes for its blocks, under "SimulinkGlobalRoot";
// only the name until that side asks for it (the target never does).
Global<GlobalRoot> gGlobalRoot(kSimulinkGlobalRootName);
// 2. The hook, empty.
constinit SimulinkHook g_simulinkHook;
// 3. The asynchronous device object's class, before any device class of a plug-in names it.
// 4. The pin-out's empty connection group: no exchanger ever runs it.
Vorn::ConnectionGroup Pin::dummyGroup;
// 5. The pin-out's classes, registered in registerAtLoad below.
// 6. The list of log forwarders: only the name until the first forwarder is registered.
Global<LogSimulink::Delegates> LogSimulinkDelegates("LogSimulinkDelegates");

namespace BlocksStartup {
namespace {

std::vector<Registration> gRegistered;

void note(const char* name, Registration::Kind kind, bool done, const Descriptor* (*describe)() = nullptr) {
  Registration entry{name, kind, describe};
  entry.registered = done;
  gRegistered.push_back(entry);
}

bool registerAtLoad() {
  note(kSimulinkGlobalRootName, Registration::Kind::NamedGlobal, true);
  SimulinkHook& hook = SimulinkHook::get();
  note("g_simulinkHook", Registration::Kind::StaticObject, &hook == &g_simulinkHook && !hook.initialized);
  note("AsyncBlock", Registration::Kind::ReflectedClass, AsyncBlock::getClassDescriptor() != nullptr,
       &AsyncBlock::getClassDescriptor);
  note("Pin::dummyGroup", Registration::Kind::StaticObject,
       Pin::dummyGroup.mConnectionsCount == 0 && Pin::dummyGroup.mProcessedCount == 0 &&
           Pin::dummyGroup.mSyncExchanger == nullptr);
  note("Pin", Registration::Kind::ReflectedClass, Pin::getClassDescriptor() != nullptr, &Pin::getClassDescriptor);
  note("Pins", Registration::Kind::ReflectedClass, Pins::getClassDescriptor() != nullptr, &Pins::getClassDescriptor);
  note("Pinout", Registration::Kind::ReflectedClass, Pinout::getClassDescriptor() != nullptr,
       &Pinout::getClassDescriptor);
  note("Block", Registration::Kind::ReflectedClass, Block::getClassDescriptor() != nullptr,
       &Block::getClassDescriptor);
  note("LogSimulinkDelegates", Registration::Kind::NamedGlobal, true);
  return true;
}

const bool gRegisteredAtLoad = registerAtLoad();

}  // namespace

std::span<const Registration> getFrameworkRegistrations() { return gRegistered; }

}  // namespace BlocksStartup
