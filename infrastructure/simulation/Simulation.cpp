#include "infrastructure/simulation/Simulation.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/parameter_model/TypedParameter.h"
#include "infrastructure/simulation/Run.h"

const bool Simulation::registrator = Simulation::getClassDescriptor() != nullptr;

const Descriptor* Simulation::getDescriptor() const { return getClassDescriptor(); }

Run* Simulation::run(const Simulation*, const Object*, const String&, Result*, Parameters*, const Preset*) const {
  return nullptr;
}
Status Simulation::start(bool) const { return STATUS_FAILURE; }
Status Simulation::startStep(int) const { return STATUS_FAILURE; }
Status Simulation::startTest() const { return STATUS_FAILURE; }
Status Simulation::stop() const { return STATUS_FAILURE; }
Status Simulation::openEditor() const { return STATUS_FAILURE; }
Status Simulation::setParameters(const Parameters*) const { return STATUS_FAILURE; }
void Simulation::onPostSimulation() const {}
Status Simulation::updateVariables(const Variables*) const { return STATUS_FAILURE; }

F64 Simulation::getAcquisitionDelay() const {
  const Object* owner = getParent();
  const Simulation* outer = owner != nullptr ? owner->getAs<Simulation>() : nullptr;
  return outer != nullptr ? outer->getAcquisitionDelay() : acquisitionDelay;
}

F64 Simulation::getDuration() const {
  const Parameter* linked = durationParameter.get();
  const auto* typed = linked != nullptr ? linked->getAs<TypedParameter<double>>() : nullptr;
  return typed != nullptr ? typed->value : duration;
}

String Simulation::getText() const { return text.isEmpty() ? getName().getShortName() : text; }

const Descriptor* Simulation::getClassDescriptor() {
  return ClassDescriptor<Simulation>::get("Simulation", &Parametrizable::getClassDescriptor, [](Descriptor& d) {
    d.addField("result", VORN_FIELD_PLACE(Simulation, result));
    d.addField("duration", VORN_FIELD_PLACE(Simulation, duration));
    d.addField("acquisitionDelay", VORN_FIELD_PLACE(Simulation, acquisitionDelay));
    d.addField("stimuliDelay", VORN_FIELD_PLACE(Simulation, stimuliDelay));
    d.addField("irregular", VORN_FIELD_PLACE(Simulation, irregular));
    d.addField("presetParameters", VORN_FIELD_PLACE(Simulation, presetParameters));
    d.addField("postParameters", VORN_FIELD_PLACE(Simulation, postParameters));
    d.addField("durationParameter", VORN_FIELD_PLACE(Simulation, durationParameter));
    d.addField("measurements", VORN_FIELD_PLACE(Simulation, measurements));
    d.addField("variables", VORN_FIELD_PLACE(Simulation, variables));
    d.addField("text", VORN_FIELD_PLACE(Simulation, text));
    d.addField("vistrelPath", VORN_FIELD_PLACE(Simulation, vistrelPath));
    if (Field* field = d.addField("ioEnabled", VORN_FIELD_PLACE(Simulation, ioEnabled))) field->transient = 1;
  });
}
