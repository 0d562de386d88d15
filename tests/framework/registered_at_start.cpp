// A reflected class that nothing outside this unit names: only its registrator, run by the
// unit's static initialisation, puts its descriptor into the registry.
#include "framework/reflection/Descriptors.h"
#include "framework/reflection/GenericDescriptor.h"

class RegisteredAtStart : public Object {
 public:
  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  I32 count = 0;
};

const Descriptor* RegisteredAtStart::getClassDescriptor() {
  static Descriptor* descriptor = nullptr;
  if (descriptor != nullptr) return descriptor;
  descriptor = Descriptors::get("RegisteredAtStart");
  if (descriptor != nullptr) return descriptor;
  descriptor = new GenericDescriptor<RegisteredAtStart, Empty>("RegisteredAtStart", Object::getClassDescriptor());
  descriptor->structureType = 1;
  descriptor->addField("count", VORN_FIELD_PLACE(RegisteredAtStart, count));
  return descriptor;
}

const bool RegisteredAtStart::registrator = RegisteredAtStart::getClassDescriptor() != nullptr;
