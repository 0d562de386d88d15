/*
 * Registers the event "_overrun" on a manager and points the notifier's raiser at the callback
 * list that the manager keeps for it. Later raises walk that list directly, so initialize has to
 * succeed before a raise reaches a subscriber.
 */
#include "exchange/clocks/OverrunNotifier.h"

#include "exchange/SyncExchangerManager.h"
#include "framework/reflection/ClassDescriptor.h"

const Descriptor* OverrunNotifier::Stats::getClassDescriptor() {
  return ClassDescriptor<Stats>::get("OverrunNotifier::Stats", nullptr, [](Descriptor& d) {
    d.addField("overrun", VORN_FIELD_PLACE(Stats, overrun));
    d.addField("correcting", VORN_FIELD_PLACE(Stats, correcting));
  });
}

// Initialising this constant is what makes the descriptor.
const bool OverrunNotifier::Stats::registrator = OverrunNotifier::Stats::getClassDescriptor() != nullptr;

const String& OverrunNotifier::getEventName() {
  static const String name("_overrun");
  return name;
}

Status OverrunNotifier::initialize(SyncExchangerManager& manager) {
  const Vorn::SharedPtr<SyncExchangerManager::CallbackList> list =
      manager.registerEvent(getEventName(), Stats::getClassDescriptor());
  if (!list) return STATUS_FAILURE;
  // The manager's table keeps the list: no share of our own.
  mEventRaiser.callbacks = &list->callbacks;
  return STATUS_SUCCESS;
}
