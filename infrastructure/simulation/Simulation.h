// Simulation: what is simulated (duration, delays, presets, parameters, measurements, variables,
// the result it writes to). The operations that start, step, test, stop, edit, parametrize or
// read back a simulation belong to a concrete simulation class and fail here.
#pragma once

#include "infrastructure/controls/Measurements.h"
#include "infrastructure/controls/Parametrizable.h"
#include "infrastructure/parameter_model/Variable.h"
#include "infrastructure/simulation/Preset.h"
#include "infrastructure/simulation/Result.h"

class Run;

class Simulation : public Parametrizable {
 public:
  Simulation() = default;
  explicit Simulation(const String& text) : Parametrizable(text) {}

  // ---- virtual operations, in slot order after Parametrizable's ----

  const Descriptor* getDescriptor() const override;
  ~Simulation() override = default;
  // A new run of test for owner; null here.
  virtual Run* run(const Simulation* test, const Object* owner, const String& comment, Result* result,
                   Parameters* parameters, const Preset* preset) const;
  virtual Status start(bool flag) const;
  virtual Status startStep(int step) const;
  virtual Status startTest() const;
  virtual Status stop() const;
  virtual Status openEditor() const;
  virtual Status setParameters(const Parameters* parameters) const;
  // Nothing here.
  virtual void onPostSimulation() const;
  virtual Status updateVariables(const Variables* variables) const;

  // The delay of the outermost simulation of a chain of nested ones.
  F64 getAcquisitionDelay() const;
  // The value of durationParameter when it is a TypedParameter<double>; else duration.
  F64 getDuration() const;
  // text, or the short name when text is empty.
  String getText() const;
  void setText(const String& value) { text = value; }

  // "Simulation" (superclass "Parametrizable"): "result", "duration", "acquisitionDelay",
  // "stimuliDelay", "irregular", "presetParameters", "postParameters", "durationParameter",
  // "measurements", "variables", "text", "vistrelPath", "ioEnabled" (transient).
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<Presets> presetParameters;
  Link<Parameters> postParameters;
  Link<Parameter> durationParameter;
  List<Link<Measurement>> measurements;
  Link<Variables> variables;
  String vistrelPath;
  bool ioEnabled = false;
  bool irregular = false;
  String text;
  F64 duration = 0;
  F64 acquisitionDelay = 0;
  F64 stimuliDelay = 0;
  Link<Result> result;
};
