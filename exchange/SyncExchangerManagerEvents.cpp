// The manager's events, its run state and step time, and what peers ask of it by name.
#include <new>

#include "exchange/SyncExchangerManager.h"
#include "exchange/Slave.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/ValueDescriptors.h"
#include "platform/base/Log.h"

namespace {

String shortTypeName(const Descriptor* type) {
  return type != nullptr ? type->name.getShortName() : String("void");
}

}  // namespace

Vorn::SharedPtr<SyncExchangerManager::CallbackList> SyncExchangerManager::registerEvent(const String& event_name,
                                                                                        const Descriptor* payload_type) {
  // Raising reads the map under the same lock, from any thread.
  LockHolder held(mCommandsLock);
  const auto found = mCallbacks.findItem(event_name);
  if (found == mCallbacks.getEnd()) {
    void* const memory = createNew(sizeof(CallbackList), 1, "CallbackList", "Common/SimCoreLib/SyncExchangerManager",
                                   __LINE__);
    if (memory == nullptr) return Vorn::SharedPtr<CallbackList>();
    CallbackList* const list = new (memory) CallbackList();
    list->payload_type = payload_type;
    const Vorn::SharedPtr<CallbackList> shared(list);
    mCallbacks.insertItem(event_name, shared);
    return shared;
  }
  if (found->value->payload_type == payload_type) return found->value;
  const String registered = shortTypeName(found->value->payload_type);
  const String requested = shortTypeName(payload_type);
  const StringizerOf<String> name{event_name};
  const StringizerOf<String> forced{registered};
  const StringizerOf<String> incompatible{requested};
  const Stringizer* const arguments[] = {&name, &forced, &incompatible};
  Log::logFormat(Log::ERROR, "Sync Exchanger callback registration failed for %0, \n\t %1 is forced payload type, %2 is incompatible",
                 3, arguments);
  return Vorn::SharedPtr<CallbackList>();
}

Status SyncExchangerManager::raiseEvent(const String& evt, const String& payload) {
  LockHolder held(mCommandsLock);
  Status result = STATUS_SUCCESS;
  const auto found = mCallbacks.findItem(evt);
  if (found != mCallbacks.getEnd()) {
    // The manager keeps the list as long as it lives, and a command does not outlive it: the
    // command holds the callbacks without a reference of its own, so the step takes no lock.
    const CallbackList* const list = found->value.get();
    Vorn::SyncExchangerRaiseEventCommand* const command = Vorn::newCommand<Vorn::SyncExchangerRaiseEventCommand>(
        "raise event rt command", __LINE__, &list->callbacks, list->payload_type,
        Instance(&payload, DescriptorHelper<String>::getDescriptor()));
    if (command == nullptr) {
      Log::error("SyncExchangerManager : no memory to raise %0", evt);
      result = STATUS_FAILURE;
    } else if (!command->isReady()) {
      Log::error("SyncExchangerManager : the payload of %0 is not a %1: \"%2\"", evt,
                 shortTypeName(list->payload_type), payload);
      delete command;
      result = STATUS_FAILURE;
    } else if (queueRTCommandAsync(command) != STATUS_SUCCESS) {
      result = STATUS_FAILURE;
    }
  }
  for (Sim::Slave** slave = mSlaveTasks.getBegin(); slave != mSlaveTasks.getEnd(); ++slave) {
    // Each slave's manager answers for its own subscribers.
    (void)(*slave)->getSyncExchangerManager()->raiseEvent(evt, payload);
  }
  return result;
}

void SyncExchangerManager::setRunning(bool running) {
  mRunning = running ? 1 : 0;
  const String event(running ? SimEvents::ModelResumed_t::key : SimEvents::ModelPaused_t::key);
  (void)raiseEvent(event, String());  // a failure is logged where it happens
  // Nobody steps while paused: the pause is delivered now, not at the resume.
  if (!running) runWhenPaused();
}

void SyncExchangerManager::setStepTime(NanoSeconds stepTime) { setStepTime(stepTime, stepTime); }

void SyncExchangerManager::setStepTime(NanoSeconds stepTime, NanoSeconds simulationTime) {
  mSimulationState.stepTime = stepTime;
  mSimulationState.simulationTime = simulationTime;
  StepTimings timings;
  timings.stepTime = stepTime;
  timings.simulationTime = simulationTime;
  String text;
  instanceToString(Instance(&timings, StepTimings::getClassDescriptor()), text);
  (void)raiseEvent(String(SimEvents::TimeStepChanged_t::key), text);  // a failure is logged where it happens
  runWhenPaused();
}

Status SyncExchangerManager::getCurrentThreadMode(ThreadModes* mode) {
  if (mode == nullptr) return STATUS_FAILURE;
  *mode = mThreadMode.mMode;
  return STATUS_SUCCESS;
}

SyncExchangerManager::ExchangerId SyncExchangerManager::getExchangerID(const String& id) {
  ExchangerId items;
  if (id.splitString(';', items) != STATUS_SUCCESS) items.clear();
  return items;
}
