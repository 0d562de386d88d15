/*
 * Registers the descriptors of Variable and Variables during static initialisation, since setting
 * each registrator calls getClassDescriptor. Each descriptor exposes one field, through which
 * reflection reaches the definition link or the list. A derived variable overrides accept to hand
 * its value to the visitor.
 */
#include "infrastructure/parameter_model/Variable.h"

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"

// ---- Variable ----

const bool Variable::registrator = Variable::getClassDescriptor() != nullptr;

const Descriptor* Variable::getDescriptor() const { return getClassDescriptor(); }

Status Variable::accept(VariableVisitor&) const { return STATUS_FAILURE; }

// The fallback text is static because the result is a reference; otherwise the path belongs to the
// definition and lasts no longer than it does.
const String& Variable::getPath() const {
  static const String empty;
  const ParameterDefinition* target = definition.get();
  return target != nullptr ? target->path : empty;
}

const Descriptor* Variable::getClassDescriptor() {
  return ClassDescriptor<Variable>::get("Variable", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("definition", VORN_FIELD_PLACE(Variable, definition));
  });
}

// ---- Variables ----

const bool Variables::registrator = Variables::getClassDescriptor() != nullptr;

const Descriptor* Variables::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Variables::getClassDescriptor() {
  return ClassDescriptor<Variables>::get("Variables", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("variables", VORN_FIELD_PLACE(Variables, variables));
  });
}
