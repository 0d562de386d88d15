#include "infrastructure/parameter_model/Parameters.h"

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

const bool Parameters::registrator = Parameters::getClassDescriptor() != nullptr;

const Descriptor* Parameters::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Parameters::getClassDescriptor() {
  return ClassDescriptor<Parameters>::get("Parameters", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("parameters", VORN_FIELD_PLACE(Parameters, parameters));
  });
}
