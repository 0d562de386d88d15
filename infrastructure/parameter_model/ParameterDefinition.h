// ParameterDefinition: where a parameter's value goes in the object it is applied to: a
// '/'-separated path of field names, list indexes and map keys, as FieldInstance walks it.
// Parameters and variables link to a definition, so several of them can share one path.
#pragma once

#include "framework/objects/Object.h"
#include "platform/base/String.h"

class ParameterDefinition : public Object {
 public:
  ParameterDefinition() = default;
  ParameterDefinition(const ParameterDefinition&) = default;
  ParameterDefinition& operator=(const ParameterDefinition&) = default;

  const Descriptor* getDescriptor() const override;
  ~ParameterDefinition() override = default;

  // "ParameterDefinition" (superclass "Object"): "path".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String path;
};
