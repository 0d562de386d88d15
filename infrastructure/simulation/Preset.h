// Presets: named sets of parameter values that a simulation offers, and the list of them.
#pragma once

#include "infrastructure/controls/Parametrizable.h"

class Preset : public Parametrizable {
 public:
  Preset() = default;

  const Descriptor* getDescriptor() const override;
  ~Preset() override = default;

  const String& getLabel() const { return text; }
  const Link<Parameters>& getParameters() const { return parameters; }

  // "Preset" (superclass "Parametrizable"): "text", "parameters". This "parameters" is the
  // preset's own values; it is found before the inherited field of that name.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String text;
  Link<Parameters> parameters;
};

class Presets : public Object {
 public:
  Presets() = default;

  const Descriptor* getDescriptor() const override;
  ~Presets() override = default;

  const List<Link<Preset>>& getListPresets() const { return presets; }
  List<Link<Preset>>& getListPresets() { return presets; }

  // "Presets" (superclass "Object"): "presets".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Preset>> presets;
};
