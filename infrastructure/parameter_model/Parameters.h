// Parameters: an ordered list of links to parameters that other objects point to (the
// parameters of a parametrizable object, of a preset, the merged parameters of a run).
#pragma once

#include "infrastructure/parameter_model/Parameter.h"

class Parameters : public Object {
 public:
  typedef List<Link<Parameter>> ParameterList;

  Parameters() = default;
  Parameters(const Parameters&) = default;
  Parameters& operator=(const Parameters&) = default;

  const Descriptor* getDescriptor() const override;
  ~Parameters() override = default;

  // Appends an entry on the link's target (the entry has no owner object).
  void addItem(const Link<Parameter>& link) { parameters.pushBackItem(link); }
  const ParameterList& getListParameters() const { return parameters; }
  ParameterList& getListParameters() { return parameters; }

  // "Parameters" (superclass "Object"): "parameters".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  ParameterList parameters;
};
