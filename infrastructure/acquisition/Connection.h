// Vorn::DataAcquisition::Connection carries the samples of one acquisition source to one sink
// through one transmitter, the output channel that the service plug-in supplies. From the
// sink's length it delivers the last sample, every sample, or min/max pairs: every f samples
// of the source become (first time, min) and (first time, max), f being the sink's time span
// per point over the source's sample period. Samples a decimation has not used yet wait in
// pendingData for the next update.
//
// Threads: the plug-in's reader calls update after the source's fillUserBuffer, never while it
// runs, and never two updates of one connection at once. No lock; update copies samples and may
// allocate.
#pragma once

#include "framework/objects/Link.h"
#include "infrastructure/acquisition/AcquisitionSink.h"
#include "infrastructure/acquisition/AcquisitionSource.h"

namespace Vorn {
namespace DataAcquisition {

class Transmitter : public Object {
 public:
  Transmitter() = default;
  Transmitter(const Transmitter& other) = default;
  Transmitter& operator=(const Transmitter& other) = default;

  const Descriptor* getDescriptor() const override;
  ~Transmitter() override = default;
  // Delivers samples for sink; -1 here, nothing sent.
  virtual Status transmit(const AcquisitionSink& sink, const List<AcquisitionSample<double>>& samples);

  // "Vorn::DataAcquisition::Transmitter" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

class Connection : public Object {
 public:
  Connection() = default;
  Connection(const Connection& other);
  // The Object state, the three links re-pointed at the other's targets, and the pending samples.
  Connection& operator=(const Connection& other);

  const Descriptor* getDescriptor() const override;
  ~Connection() override = default;

  // One delivery to the transmitter of what the source's last fillUserBuffer left in its
  // userBuffer, shaped by the sink's length: the transmitter's status. -1, logged, nothing
  // delivered and nothing pending changed, without a transmitter, a source or a sink. The
  // transmitter is called also with an empty list; what it refuses is not kept for a retry.
  Status update();
  // Takes samples into pendingData and leaves in samples what is to be delivered now: nothing
  // while fewer than 3 (or fewer than f) are pending, everything when f is below 10, else two
  // samples per whole group of f, the rest staying pending.
  void applyDecimation(List<AcquisitionSample<double>>& samples);

  // "Vorn::DataAcquisition::Connection" (superclass "Object"): "source", "sink".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<AcquisitionSource> source;
  Link<AcquisitionSink> sink;
  Link<Transmitter> transmitter;   // not reflected
  List<UserSample> pendingData;    // not reflected; oldest first
};

}  // namespace DataAcquisition
}  // namespace Vorn
