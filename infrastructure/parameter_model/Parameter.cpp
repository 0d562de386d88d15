#include "infrastructure/parameter_model/Parameter.h"

#include "framework/reflection/ClassDescriptor.h"
#include "infrastructure/CollectionTypes.h"
#include "infrastructure/obsolete/Parameter_V1.h"
#include "platform/base/Log.h"

namespace {
constexpr const char* kSource = "Common/Infrastructure/Parameter";
}  // namespace

// ---- Parameter ----

const bool Parameter::registrator = Parameter::getClassDescriptor() != nullptr;

const Descriptor* Parameter::getDescriptor() const { return getClassDescriptor(); }

Status Parameter::accept(ParameterVisitor&) const { return STATUS_FAILURE; }

Status Parameter::apply(Object*) const { return STATUS_FAILURE; }

const String& Parameter::getPath() const {
  static const String empty;
  const ParameterDefinition* target = definition.get();
  return target != nullptr ? target->path : empty;
}

const Descriptor* Parameter::getClassDescriptor() {
  return ClassDescriptor<Parameter>::get("Parameter", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addObsoleteVersion(V1::Parameter::getClassDescriptor());
    d.addField("definition", VORN_FIELD_PLACE(Parameter, definition));
  });
}

// ---- ParameterGroup ----

const bool ParameterGroup::registrator = ParameterGroup::getClassDescriptor() != nullptr;

const Descriptor* ParameterGroup::getDescriptor() const { return getClassDescriptor(); }

Status ParameterGroup::accept(ParameterVisitor& visitor) const {
  for (const Link<Parameter>* i = getBegin(); i != getEnd(); ++i) {
    const Parameter* item = i->get();
    if (item == nullptr) continue;
    if (item->accept(visitor) == STATUS_FAILURE) {
      return Log::report(STATUS_FAILURE, "item->accept(visitor)", "Status ParameterGroup::accept(ParameterVisitor &) const",
                         kSource, 34);
    }
  }
  return STATUS_SUCCESS;
}

const Descriptor* ParameterGroup::getClassDescriptor() {
  return ClassDescriptor<ParameterGroup>::get("ParameterGroup", &Parameter::getClassDescriptor, [](Descriptor& d) {
    d.addField("items", VORN_FIELD_PLACE(ParameterGroup, items));
  });
}

// ---- ParameterVisitor ----

Status ParameterVisitor::aggregateValues(const TypedParameter<double>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<float>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<int>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<String>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<unsigned char>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<bool>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<List<double>>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<List<float>>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<List<int>>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<List<String>>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<List<unsigned char>>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const TypedParameter<List<bool>>&) { return STATUS_FAILURE; }
Status ParameterVisitor::aggregateValues(const ArrayTypedParameter<double>&) { return STATUS_FAILURE; }
