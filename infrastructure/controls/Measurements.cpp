#include "infrastructure/controls/Measurements.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "platform/base/Log.h"

namespace {
const char kUpdatorSource[] = "Common/Infrastructure/MeasurementsUpdator";
}  // namespace

// ---- Measurement ----

const bool Measurement::registrator = Measurement::getClassDescriptor() != nullptr;

const Descriptor* Measurement::getDescriptor() const { return getClassDescriptor(); }

Status Measurement::update() { return STATUS_FAILURE; }

F64 Measurement::getValue() const { return 0; }

const Descriptor* Measurement::getClassDescriptor() {
  return ClassDescriptor<Measurement>::get("Measurement", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("title", VORN_FIELD_PLACE(Measurement, title));
    d.addField("unit", VORN_FIELD_PLACE(Measurement, unit));
  });
}

// ---- EmptyMeasurement ----

const bool EmptyMeasurement::registrator = EmptyMeasurement::getClassDescriptor() != nullptr;

const Descriptor* EmptyMeasurement::getDescriptor() const { return getClassDescriptor(); }

Status EmptyMeasurement::update() { return STATUS_SUCCESS; }

F64 EmptyMeasurement::getValue() const { return 0; }

const Descriptor* EmptyMeasurement::getClassDescriptor() {
  return ClassDescriptor<EmptyMeasurement>::get("EmptyMeasurement", &Measurement::getClassDescriptor,
                                                [](Descriptor&) {});
}

// ---- MeasurementControl ----

const bool MeasurementControl::registrator = MeasurementControl::getClassDescriptor() != nullptr;

const Descriptor* MeasurementControl::getDescriptor() const { return getClassDescriptor(); }

void MeasurementControl::setMeasurement(const Link<Measurement>& m) { setMeasurement(m.get()); }

void MeasurementControl::setMeasurement(const Measurement* m) {
  measurement = m;
  if (m == nullptr || m->getAs<EmptyMeasurement>() != nullptr) {
    text.clear();
    unit.clear();
    visible = false;
  } else {
    text = m->title;
    unit = m->unit;
    visible = true;
  }
  value = 0;
}

Status MeasurementControl::setUpdate(const bool& flag) {
  if (flag) value = measurement.get() != nullptr ? measurement->getValue() : 0;
  return STATUS_SUCCESS;
}

const Descriptor* MeasurementControl::getClassDescriptor() {
  return ClassDescriptor<MeasurementControl>::get("MeasurementControl", &Control::getClassDescriptor, [](Descriptor& d) {
    if (Field* field = d.addField("update", VORN_FIELD_PLACE(MeasurementControl, update))) {
      field->transient = 1;
      field->setCustomSetter<bool, MeasurementControl>(&MeasurementControl::setUpdate);
    }
    d.addField("measurement", VORN_FIELD_PLACE(MeasurementControl, measurement))->transient = 1;
    d.addField("unit", VORN_FIELD_PLACE(MeasurementControl, unit))->transient = 1;
    d.addField("value", VORN_FIELD_PLACE(MeasurementControl, value))->transient = 1;
  });
}

// ---- MeasurementsUpdator ----

const bool MeasurementsUpdator::registrator = MeasurementsUpdator::getClassDescriptor() != nullptr;

const Descriptor* MeasurementsUpdator::getDescriptor() const { return getClassDescriptor(); }

Status MeasurementsUpdator::setUpdate(const bool& flag) {
  if (flag) VORN_CHECK_STATUS(updateValues(), kUpdatorSource);
  return STATUS_SUCCESS;
}

Status MeasurementsUpdator::updateValues() {
  for (Integer i = 0; i < measurements.getCount(); ++i) {
    Measurement* measurement = measurements[i].edit();
    if (measurement == nullptr) continue;
    VORN_CHECK_STATUS(measurement->update(), kUpdatorSource);
  }
  for (Integer i = 0; i < measurementControls.getCount(); ++i) {
    MeasurementControl* control = measurementControls[i].edit();
    if (control == nullptr) continue;
    const Measurement* measurement = control->measurement.get();
    control->value = measurement != nullptr ? measurement->getValue() : 0;
  }
  return STATUS_SUCCESS;
}

const Descriptor* MeasurementsUpdator::getClassDescriptor() {
  return ClassDescriptor<MeasurementsUpdator>::get(
      "MeasurementsUpdator", &Object::getClassDescriptor, [](Descriptor& d) {
        if (Field* field = d.addField("update", VORN_FIELD_PLACE(MeasurementsUpdator, update))) {
          field->transient = 1;
          field->setCustomSetter<bool, MeasurementsUpdator>(&MeasurementsUpdator::setUpdate);
        }
        d.addField("measurements", VORN_FIELD_PLACE(MeasurementsUpdator, measurements))->transient = 1;
        d.addField("measurementControls", VORN_FIELD_PLACE(MeasurementsUpdator, measurementControls))->transient = 1;
      });
}
