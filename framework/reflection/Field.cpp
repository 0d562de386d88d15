#include "framework/reflection/Field.h"

#include "framework/reflection/Descriptor.h"
#include "platform/base/Mutex.h"

// ---- construction and copy ----

Field::Field()
    : expendable(1),
      clonable(1),
      transient(0),
      confidential(0),
      shadow(0),
      uiParameters(DEFAULT),
      setCallback(nullptr),
      insertCallback(nullptr),
      getCallback(nullptr),
      router(nullptr),
      parent(nullptr),
      offset(0),
      fieldValidationCallback(nullptr),
      changedCallback(nullptr) {}

Field::Field(const String& fieldName, const Descriptor* owner) : Field() {
  name = fieldName;
  parent = owner;
}

Field::Field(const Field& other)
    : expendable(other.expendable),
      clonable(other.clonable),
      transient(other.transient),
      confidential(other.confidential),
      shadow(other.shadow),
      uiName(other.uiName),
      uiParameters(other.uiParameters),
      setCallback(other.setCallback),
      insertCallback(other.insertCallback),
      getCallback(other.getCallback),
      router(other.router),
      parent(other.parent),
      type(other.type),
      offset(other.offset),
      name(other.name),
      fieldValidationCallback(other.fieldValidationCallback),
      changedCallback(other.changedCallback) {}

Field& Field::operator=(const Field& other) {
  if (this == &other) return *this;
  expendable = other.expendable;
  clonable = other.clonable;
  transient = other.transient;
  confidential = other.confidential;
  shadow = other.shadow;
  uiName = other.uiName;
  uiParameters = other.uiParameters;
  setCallback = other.setCallback;
  insertCallback = other.insertCallback;
  getCallback = other.getCallback;
  router = other.router;
  parent = other.parent;
  type = other.type;
  offset = other.offset;
  name = other.name;
  fieldValidationCallback = other.fieldValidationCallback;
  changedCallback = other.changedCallback;
  return *this;
}

void Field::setFieldValues(const Descriptor* fieldType, Integer fieldOffset) {
  offset = fieldOffset;
  type = fieldType;
}

const Descriptor* Field::getType() const { return type.get(); }

Instance Field::getMemberInstance(const Instance& owner) const { return Instance(getInstance(owner.instance), getType()); }

// ---- type questions ----

bool Field::isArray() const { return getType() != nullptr && getType()->isArray(); }
bool Field::isLink() const { return getType() != nullptr && getType()->isLink(); }
bool Field::isPolymorphicItem() const { return getType() != nullptr && getType()->isPolymorphicItem(); }

// ---- value access ----

Status Field::getInstance(const Instance& owner, const Instance& destination) const {
  if (getCallback != nullptr) return getCallback->get(owner, destination);
  const Descriptor* fieldType = getType();
  if (fieldType == nullptr) return STATUS_FAILURE;
  return fieldType->get(getMemberInstance(owner), destination);
}

Status Field::setInstance(const Instance& owner, const Instance& value) const {
  Status status = STATUS_FAILURE;
  if (setCallback != nullptr) {
    status = setCallback->set(owner, value);
  } else if (const Descriptor* fieldType = getType()) {
    status = fieldType->set(getMemberInstance(owner), value);
  }
  if (status == STATUS_FAILURE) return status;
  if (changedCallback != nullptr) changedCallback(owner, *this);
  return status;
}

void Field::onInsert(const Instance& list, const Instance& item) const {
  if (insertCallback != nullptr) (void)insertCallback->set(list, item);
}

// ---- callbacks ----

namespace FieldsInternal {

void retainCallback(const void* callback) {
  struct Retained {
    Posix::Mutex lock;
    List<const void*> callbacks;
  };
  // Never destroyed: the callbacks stay for the rest of the process.
  static Retained* const retained = new Retained;
  (void)retained->lock.acquire();
  retained->callbacks.pushBackItem(callback);
  retained->lock.release();
}

Status setFrom(const Instance& destination, const Instance& source) {
  if (destination.descriptor == nullptr) return STATUS_FAILURE;
  return destination.descriptor->set(destination, source);
}

}  // namespace FieldsInternal
