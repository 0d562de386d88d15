// Vorn::AcquisitionSink: what a consumer of acquisition data wants to receive: an identifier,
// an index of its owner's, a number of points (0 every sample, 1 the last one only, any other
// value a min/max decimated stream) and the time span those points cover, in microseconds.
// Consumers fill the fields directly or through reflection.
#pragma once

#include "framework/objects/Object.h"

namespace Vorn {

class AcquisitionSink : public Object {
 public:
  AcquisitionSink() = default;
  AcquisitionSink(const String& sinkId, int sinkIndex, int sinkLength) : id(sinkId), index(sinkIndex), length(sinkLength) {}
  AcquisitionSink(const AcquisitionSink& other) = default;
  AcquisitionSink& operator=(const AcquisitionSink& other) = default;

  const Descriptor* getDescriptor() const override;
  ~AcquisitionSink() override = default;

  // "Vorn::AcquisitionSink" (superclass "Object"): "id", "index", "length", "timeLength".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String id;
  I32 index = 0;
  I32 length = 0;
  F64 timeLength = 0.0;
};

}  // namespace Vorn
