#include "infrastructure/parameter_model/ParameterDefinition.h"

#include "framework/reflection/ClassDescriptor.h"

const bool ParameterDefinition::registrator = ParameterDefinition::getClassDescriptor() != nullptr;

const Descriptor* ParameterDefinition::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* ParameterDefinition::getClassDescriptor() {
  return ClassDescriptor<ParameterDefinition>::get("ParameterDefinition", &Object::getClassDescriptor,
                                                   [](Descriptor& d) {
                                                     d.addField("path", VORN_FIELD_PLACE(ParameterDefinition, path));
                                                   });
}
