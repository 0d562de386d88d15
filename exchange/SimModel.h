// Sim::Model: the model that a simulation core steps between its inputs and its outputs, and
// the data points it offers to the core's manager. Reflected as "Sim::Model" (no fields).
#pragma once

#include "exchange_types/QueryResult.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "platform/base/String.h"

namespace Sim {

class Model {
 public:
  Model() : timeStep(0.0f) {}
  Model(const Model&) = default;
  Model& operator=(const Model&) = default;

  // ---- virtual operations, in slot order ----

  virtual ~Model() = default;
  // One step of the model; nothing by default.
  virtual void step();
  // The model's data point of that id: by default none (no instance, one element).
  virtual Vorn::DataPoint::QueryResult getDataPoint(const String& id, Vorn::InOrOut::Type direction);

  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const bool registrator;

  float timeStep;
};

}  // namespace Sim
