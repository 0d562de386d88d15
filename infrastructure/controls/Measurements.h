// Measurements shown on a form: a measurement gives a title, a unit and a value; a measurement
// control shows one and is hidden while it has none (or an empty one); an updator refreshes a
// set of measurements and then their controls.
#pragma once

#include "infrastructure/controls/Control.h"

class Measurement : public Object {
 public:
  Measurement() = default;
  const Descriptor* getDescriptor() const override;
  ~Measurement() override = default;
  // Takes a new value; -1 here.
  virtual Status update();
  // The last value; 0 here.
  virtual F64 getValue() const;

  // "Measurement" (superclass "Object"): "title", "unit".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String title;
  String unit;
};

// A measurement that stands for none: it updates and reads 0.
class EmptyMeasurement : public Measurement {
 public:
  EmptyMeasurement() = default;
  const Descriptor* getDescriptor() const override;
  ~EmptyMeasurement() override = default;
  Status update() override;
  F64 getValue() const override;

  // "EmptyMeasurement" (superclass "Measurement"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

class MeasurementControl : public Control {
 public:
  MeasurementControl() { visible = false; }
  const Descriptor* getDescriptor() const override;
  ~MeasurementControl() override = default;

  // Links the measurement and shows its title and unit, or hides the control with an empty
  // label and unit for none or an EmptyMeasurement; the value becomes 0.
  void setMeasurement(const Link<Measurement>& m);
  void setMeasurement(const Measurement* m);
  // A command: with flag set, the value becomes the measurement's (0 without one); the
  // measurement is not updated and the member never stored. 0.
  Status setUpdate(const bool& flag);

  // "MeasurementControl" (superclass "Control"): "update" (setter setUpdate), "measurement",
  // "unit", "value", all transient.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<Measurement> measurement;
  bool update = false;
  String unit;
  F64 value = 0;
};

class MeasurementsUpdator : public Object {
 public:
  MeasurementsUpdator() = default;
  const Descriptor* getDescriptor() const override;
  ~MeasurementsUpdator() override = default;
  // With flag set, updateValues(); its failure is logged and returned. 0 otherwise.
  virtual Status setUpdate(const bool& flag);
  // Every measurement updated in order, the first failure logged and returned with no control
  // touched; then every control takes its measurement's value (0 without one). 0.
  virtual Status updateValues();

  // "MeasurementsUpdator" (superclass "Object"): "update" (setter setUpdate), "measurements",
  // "measurementControls", all transient.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  List<Link<Measurement>> measurements;
  List<Link<MeasurementControl>> measurementControls;
  bool update = false;
};
