/*
 * Resolves a field of an object into a typed reference; a null owner or field leaves it empty.
 */
#include "framework/reflection/Instance.h"

#include "framework/reflection/Field.h"

Instance::Instance(Object* owner, const Field* field) : instance(nullptr), descriptor(nullptr) {
  if (owner == nullptr || field == nullptr) return;
  instance = field->getInstance(static_cast<void*>(owner));
  descriptor = field->getType();
}
