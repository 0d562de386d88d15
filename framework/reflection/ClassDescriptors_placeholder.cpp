// Placeholder until the class descriptors of the framework's classes and the collection and
// link descriptors are built: "Descriptor" and "Field" register with the fields whose types
// exist ("classVersion"; "uiName", "uiParameters"); the map and link fields ("fields",
// "methods", "childTypes", "superclass"; "type") come with the collection descriptors.
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"

const Descriptor* Descriptor::getClassDescriptor() {
  static Descriptor* descriptor = nullptr;
  if (descriptor != nullptr) return descriptor;
  descriptor = Descriptors::get("Descriptor");
  if (descriptor != nullptr) return descriptor;
  descriptor = new GenericDescriptor<Descriptor, Empty>("Descriptor", Object::getClassDescriptor());
  descriptor->structureType = 1;
  descriptor->addField("classVersion", VORN_FIELD_PLACE(Descriptor, classVersion));
  return descriptor;
}

const Descriptor* Field::getClassDescriptor() {
  static Descriptor* descriptor = nullptr;
  if (descriptor != nullptr) return descriptor;
  descriptor = Descriptors::get("Field");
  if (descriptor != nullptr) return descriptor;
  descriptor = new GenericDescriptor<Field, Empty>("Field", nullptr);
  descriptor->structureType = 1;
  descriptor->addField("uiName", VORN_FIELD_PLACE(Field, uiName));
  descriptor->addField("uiParameters", VORN_FIELD_PLACE(Field, uiParameters));
  return descriptor;
}

Integer valueToString(const Field& field, String& text) {
  const Descriptor* type = Field::getClassDescriptor();
  String part;
  const Instance destination(&part, DescriptorHelper<String>::getDescriptor());
  if (type == nullptr || type->get(Instance(&field, type), destination) != STATUS_SUCCESS) {
    part = String::format("[%0]", type != nullptr ? type->getClassName() : String("Field"));
  }
  text.append(part);
  return part.getCount();
}
