// Vorn::DataAcquisition::AcquisitionCommand: work that a user of the acquisition service hands
// to the real-time step thread, which runs at most one command per step (Acquisition.h).
// autoDelete says who deletes the command once it ran: the service (true) or the user who
// queued it and takes it back (false).
#pragma once

#include "infrastructure/processing/ProcessingItem.h"

namespace Vorn {
namespace DataAcquisition {

class AcquisitionCommand : public SynchronousProcessingItem {
 public:
  AcquisitionCommand() = default;
  // A new pending command with the other's autoDelete.
  AcquisitionCommand(const AcquisitionCommand& other) = default;
  // Object state and autoDelete; the run state (execution lock, done, aborted) stays this
  // command's own, as for every synchronous item, so that isDone() never answers for a run
  // whose waiters were not released.
  AcquisitionCommand& operator=(const AcquisitionCommand& other) = default;

  const Descriptor* getDescriptor() const override;
  ~AcquisitionCommand() override = default;

  // "Vorn::DataAcquisition::AcquisitionCommand" (superclass "Vorn::SynchronousProcessingItem"):
  // no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  bool autoDelete = true;
};

}  // namespace DataAcquisition
}  // namespace Vorn
