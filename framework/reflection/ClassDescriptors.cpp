// The class descriptors of the reflection core's own classes: "Descriptor", "Field", "Method",
// "SerializableInstance" and "Settings", and the text forms of fields and methods.
#include "framework/collections/LinkDescriptor.h"
#include "framework/collections/ListMapDescriptor.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/Settings.h"
#include "framework/reflection/ValueDescriptors.h"

namespace {

// A holder reads text as the object it decodes (and then owns), and takes another holder's
// object as it is: both hold one object. Deleting a holder deletes only an object it owns.
class SerializableInstanceDescriptor : public GenericDescriptor<SerializableInstance, Empty> {
 public:
  SerializableInstanceDescriptor(const String& name, const Descriptor* base) : GenericDescriptor(name, base) {}

  Status set(const Instance& holder, const Instance& value) const override {
    SerializableInstance& target = *static_cast<SerializableInstance*>(holder.instance);
    if (Collections::isText(value)) {
      SerializableInstance loaded;
      stringToInstance(*static_cast<const String*>(value.instance), loaded);
      target.hold(loaded.object, true);
      return STATUS_SUCCESS;
    }
    if (Collections::isOfType(value, this)) {
      target.hold(static_cast<const SerializableInstance*>(value.instance)->object, false);
      return STATUS_SUCCESS;
    }
    return STATUS_FAILURE;
  }
};

}  // namespace

const Descriptor* Descriptor::getClassDescriptor() {
  return ClassDescriptor<Descriptor>::get("Descriptor", &Object::getClassDescriptor, [](Descriptor& d) {
    d.addField("classVersion", VORN_FIELD_PLACE(Descriptor, classVersion));
    d.addField("fields", VORN_FIELD_PLACE(Descriptor, fields));
    d.addField("methods", VORN_FIELD_PLACE(Descriptor, methods));
    d.addField("childTypes", VORN_FIELD_PLACE(Descriptor, childTypes));
    d.addField("superclass", VORN_FIELD_PLACE(Descriptor, superclass));
  });
}

const Descriptor* Field::getClassDescriptor() {
  return ClassDescriptor<Field>::get("Field", nullptr, [](Descriptor& d) {
    d.addField("type", VORN_FIELD_PLACE(Field, type));
    d.addField("uiName", VORN_FIELD_PLACE(Field, uiName));
    d.addField("uiParameters", VORN_FIELD_PLACE(Field, uiParameters));
  });
}

const Descriptor* Method::getClassDescriptor() {
  return ClassDescriptor<Method>::get("Method", nullptr,
                                      [](Descriptor& d) { d.addField("name", VORN_FIELD_PLACE(Method, name)); });
}

const Descriptor* SerializableInstance::getClassDescriptor() {
  return ClassDescriptor<SerializableInstance, Empty, SerializableInstanceDescriptor>::get("SerializableInstance",
                                                                                         nullptr, nullptr);
}

const Descriptor* Settings::getClassDescriptor() {
  return ClassDescriptor<Settings>::get("Settings", nullptr,
                                        [](Descriptor& d) { d.addField("root", VORN_FIELD_PLACE(Settings, root)); });
}

Integer valueToString(const Field& field, String& text) {
  return Collections::appendText(Field::getClassDescriptor(), &field, text);
}

Integer valueToString(const Method& method, String& text) {
  return Collections::appendText(Method::getClassDescriptor(), &method, text);
}
