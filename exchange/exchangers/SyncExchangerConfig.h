// The settings an exchanger receives in initialize: Vorn::SyncExchangerConfig, decoded from the
// exchanger's configuration file into this class or a class of the exchanger kind derived from
// it, and Vorn::ExecutionMode, where the exchanger asks to run.
#pragma once

#include "exchange/ThreadMode.h"
#include "framework/objects/Object.h"
#include "platform/base/Delegate.h"
#include "platform/base/Path.h"

class Field;
class Instance;

namespace Vorn {

class ExecutionMode {
 public:
  enum ExecutionHost {
    // In the manager's stepping thread, pacing it: the exchanger becomes the manager's clock
    // exchanger (one per manager).
    DRIVE_PROCESS_THREAD = 0,
    RUN_IN_PROCESS_THREAD = 1,
    // In a slave thread of its own, with a manager of its own.
    RUN_IN_SEPARATE_TASK = 2
  };
  // Only looked at with RUN_IN_SEPARATE_TASK.
  enum TimingMode {
    // The slave thread linked to the manager synchronously (link key "slave").
    SYNCHRONOUS_WITH_MAIN_PROCESS = 0,
    // Linked asynchronously ("slave_async"); the exchanger paces the slave's manager.
    AS_FAST_AS_POSSIBLE = 1
  };

  ExecutionMode() : host(RUN_IN_PROCESS_THREAD), timing(SYNCHRONOUS_WITH_MAIN_PROCESS), threadMode() {}
  ExecutionMode(ExecutionHost host, TimingMode timing, const ThreadMode& threadMode)
      : host(host), timing(timing), threadMode(threadMode) {}

  // "Vorn::ExecutionMode", no base and no fields.
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const bool registrator;

  ExecutionHost host;
  TimingMode timing;
  // The slave thread's mode and processor; only used with RUN_IN_SEPARATE_TASK.
  ThreadMode threadMode;
};

class SyncExchangerConfig : public Object {
 public:
  SyncExchangerConfig() : isValid(false) {}

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~SyncExchangerConfig() override = default;
  // Nothing here.
  virtual void fillDefaultValues();
  // 0.
  virtual Status initialize();
  // {RUN_IN_PROCESS_THREAD, SYNCHRONOUS_WITH_MAIN_PROCESS, {UNKNOWN, 0}}.
  virtual ExecutionMode getDesiredExecutionMode() const;
  // false.
  virtual bool needToBeConnectedForPropertyTree() const;

  // True when a field of the configuration's own class has a change callback.
  bool isDynamicPropertyTreeChanger() const;
  // Replaces the callback that a change of such a field calls.
  void setPropertyTreeFieldChangedCallback(const Delegate<Status()>& callback);
  // The change callback that configuration classes attach to their reflected fields: calls the
  // configuration's callback when instance is a configuration with data and the callback is
  // bound; field is not looked at.
  static void propertyModifierChanged(const Instance& instance, const Field& field);

  // "Vorn::SyncExchangerConfig" (superclass "Object"): "isValid".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order after Object's ----

  bool isValid;
  Delegate<Status()> mPropertyModifierFieldChanged;
  Path configFile;
};

}  // namespace Vorn
