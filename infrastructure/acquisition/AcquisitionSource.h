// Vorn::AcquisitionSource: the base of every acquisition source, a named object of the tree that
// the acquisition service updates once per real-time step with the step time, and from which
// the service's readers take the acquired samples as doubles. The typed stream and memory
// sources override the operations below; a plain source never samples and refuses a capacity.
#pragma once

#include <atomic>

#include "framework/objects/Object.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "infrastructure/acquisition/AcquisitionSample.h"
#include "platform/base/Delegate.h"
#include "platform/base/List.h"

namespace Vorn {

class AcquisitionSource : public Object {
 public:
  typedef ListMap<String, String, LessThan<String>> MementoMap;

  AcquisitionSource() = default;
  // The Object state and the readers' samples; never the service's activation flag.
  AcquisitionSource(const AcquisitionSource& other);
  AcquisitionSource& operator=(const AcquisitionSource& other);

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~AcquisitionSource() override = default;
  // Whether the source samples at every step (memory sources) rather than on demand; false here.
  virtual bool isPeriodic();
  // Called on the step thread, once per step, with the step time in microseconds; -1 here.
  virtual Status update(const unsigned long long& time);
  virtual Status addCallback(Delegate<Status(AcquisitionSource&)>& callback);  // -1 here
  // Sizes the sample buffer; -1 here.
  virtual Status setCapacity(int capacity);
  // Samples waiting in the sample buffer; 0 here.
  virtual int getCount() const;
  // Moves the waiting samples to the readers' buffer; -1 here.
  virtual Status fillUserBuffer();
  // The source's current value; -1 here, value unchanged.
  virtual Status getLastSample(double& value);

  // ---- reflected read-only views ("value", "memento", "handlerMemento") ----

  // The service plug-in's "getLastSourceValue" for this source; -1, value unchanged, without
  // a service of the acquisition class or without that method.
  Status getLastValue(double& value);
  // Adds "type", "path", "id" and "direction"; keys already in memento keep their values. 0.
  Status getMemento(MementoMap& memento);
  // Adds the service's reflected "memento"; without a service memento stays as it is. 0.
  Status getHandlerMemento(MementoMap& memento);

  // ---- activation in the service ----

  // Set by the service while the source is among its active sources: the step thread then
  // updates it, so copies into it and decodes into it are refused.
  void setActiveInService(bool active) { mActiveInService.store(active, std::memory_order_release); }
  bool isActiveInService() const { return mActiveInService.load(std::memory_order_acquire); }

  // "Vorn::AcquisitionSource" (superclass "Object"): the shadow fields "memento",
  // "handlerMemento" and "value", read through getters only.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // What the last fillUserBuffer took out of the sample buffer, oldest first. No lock: its
  // writer and its readers run on one thread, in turn.
  List<UserSample> userBuffer;

 private:
  std::atomic<bool> mActiveInService{false};
};

}  // namespace Vorn
