// Vorn::AcquisitionSource: the base of every acquisition source, a named object of the tree that
// the acquisition service updates once per real-time step with the step time, and from which
// the service's readers take the acquired samples as doubles. The typed stream and memory
// sources override the operations below; a plain source never samples and refuses a capacity.
#pragma once

#include "framework/objects/Object.h"
#include "platform/base/Delegate.h"

namespace Vorn {

class AcquisitionSource : public Object {
 public:
  AcquisitionSource() = default;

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

  // "Vorn::AcquisitionSource" (superclass "Object").
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

}  // namespace Vorn
