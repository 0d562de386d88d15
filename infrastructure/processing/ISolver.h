// ISolver: what the network blocks drive of a solver that a plug-in service supplies. The pin-out
// block calls setNbPartitions, setNetworkName, setExportAdmittanceStatus, then prepare(step)
// (a failure fails its initialisation); the phasor-solver block calls start() when the model
// starts and solve() at every output step.
#pragma once

#include "framework/objects/Object.h"
#include "platform/base/String.h"

// Seconds spent in the phases of the last solve, as the solver measured them.
struct SolverTimings {
  F64 total;
  F64 groups;
  F64 gatherI;
  F64 total_solve;
  F64 klu_refactorize;
  F64 klu_solve;
  F64 scatterV;
};
static_assert(sizeof(SolverTimings) == 7 * sizeof(F64), "seven doubles, no padding");

class ISolver : public Object {
 public:
  enum ExportStatus : I32 { EXPORTON = 0, EXPORTOFF = 1 };

  ISolver() = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~ISolver() override = default;
  // 0 here: a solver with nothing to prepare is ready.
  virtual Status prepare(F64 timeStep);
  virtual void setNbPartitions(Integer partitions);
  virtual void setExportAdmittanceStatus(ExportStatus status);
  virtual void setNetworkName(const String& name);
  virtual void start();
  virtual void solve();
  // The timings of the last solve; null here (none measured).
  virtual const SolverTimings* getTimings();

  // "ISolver" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};
