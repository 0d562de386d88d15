/*
 * Builds qualified names for nested types and carries the String branches of the generic
 * descriptors' get and set to the JSON conversions.
 */
#include "framework/reflection/GenericDescriptor.h"

String GenericDescriptorBase::buildName(const Descriptor* outer, const String& name) {
  if (outer == nullptr) return name;
  String qualified = outer->name.getBaseName();
  qualified.append("::");
  // With an outer class whose base name is Pump, both "Valve" and "Pump::Valve" give
  // "Pump::Valve", so qualifying twice does no harm.
  if (name.beginsWith(qualified)) return name;
  qualified.append(name);
  return qualified;
}

bool GenericDescriptorBase::isText(const Instance& value) {
  return value.descriptor->isADescriptor(DescriptorHelper<String>::getDescriptor());
}

Status GenericDescriptorBase::writeText(const Instance& instance, const Instance& value) {
  if (!isText(value)) return STATUS_FAILURE;
  instanceToString(instance, *static_cast<String*>(value.instance));
  return STATUS_SUCCESS;
}

Status GenericDescriptorBase::readText(const String& text, const Instance& target) {
  if (text.isEmpty()) return STATUS_SUCCESS;
  StringStream stream(&text, 1024);
  return InstanceTextInternal::loadJsonValue(&stream, target);
}
