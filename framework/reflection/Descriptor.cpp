#include "framework/reflection/Descriptor.h"

#include <cstdint>

#include "framework/reflection/Descriptors.h"
#include "platform/base/Log.h"

// ---- field iteration ----

Descriptor::Accessor::Accessor(const Descriptor* start) : i(0), item(start) { moveNext(); }

void Descriptor::Accessor::moveNext() {
  while (item != nullptr && i >= item->fields.getCount()) {
    item = item->getSuperclass();
    i = 0;
  }
}

Descriptor::Accessor& Descriptor::Accessor::operator++() {
  ++i;
  moveNext();
  return *this;
}

// ---- construction ----

Descriptor::Descriptor()
    : classVersion(1), autoVersioning(0), copyInstanceOnWrite(0), hasFieldWithValidationCallBack(0), structureType(0) {
  shareLinks();
  superclass.setOwner(this);
}

Descriptor::Descriptor(const String& typeName)
    : Object(typeName),
      classVersion(1),
      autoVersioning(0),
      copyInstanceOnWrite(0),
      hasFieldWithValidationCallBack(0),
      structureType(0) {
  shareLinks();  // links to a type are made on every thread
  superclass.setOwner(this);
  registerUnder(typeName);
}

Descriptor::Descriptor(const String& typeName, const Descriptor* base)
    : Object(typeName),
      classVersion(1),
      autoVersioning(0),
      copyInstanceOnWrite(0),
      hasFieldWithValidationCallBack(0),
      structureType(0) {
  shareLinks();  // links to a type are made on every thread
  superclass.setOwner(this);
  superclass = base;
  registerUnder(typeName);
}

// The members go in reverse order: obsolete versions, superclass, child types, methods, fields;
// then the Object base nulls every link that still points here.
Descriptor::~Descriptor() = default;

Descriptor& Descriptor::operator=(const Descriptor& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  fields = other.fields;
  methods = other.methods;
  childTypes = other.childTypes;
  superclass = other.superclass;
  obsoleteVersions = other.obsoleteVersions;
  classVersion = other.classVersion;
  autoVersioning = other.autoVersioning;
  copyInstanceOnWrite = other.copyInstanceOnWrite;
  hasFieldWithValidationCallBack = other.hasFieldWithValidationCallBack;
  structureType = other.structureType;
  return *this;
}

void Descriptor::registerUnder(const String& registeredName) { Descriptors::add(registeredName, this); }

// ---- default virtual operations: "not supported" ----

const Descriptor* Descriptor::getDescriptor() const { return getClassDescriptor(); }
void* Descriptor::createInstance() const { return nullptr; }
void Descriptor::deleteInstance(void*) const {}
Status Descriptor::getValue(const Field*, void*, String&) const { return STATUS_FAILURE; }
Status Descriptor::setValue(const Field*, void*, const String&) const { return STATUS_FAILURE; }
bool Descriptor::isArray() const { return false; }
bool Descriptor::isMapArray() const { return false; }
void Descriptor::getEnumerable(StoredEnumerator<Instance>&, const Instance&) const {}
bool Descriptor::isLink() const { return false; }
bool Descriptor::isPolymorphicItem() const { return false; }
bool Descriptor::isPointer() const { return false; }
bool Descriptor::isNative() const { return false; }
bool Descriptor::isNumeric() const { return false; }
bool Descriptor::isEnum() const { return false; }
bool Descriptor::canBinarize() const { return false; }
MemSize Descriptor::getTypeSize() const { return 0; }
Status Descriptor::get(const Instance&, const Instance&) const { return STATUS_FAILURE; }
Status Descriptor::set(const Instance&, const Instance&) const { return STATUS_FAILURE; }
Status Descriptor::getAsStringRT(const Instance&, Integer, char*, Integer&) const { return STATUS_FAILURE; }
Status Descriptor::binarize(const Instance&, Writer*) const { return STATUS_FAILURE; }
Status Descriptor::unbinarize(Reader*, const Instance&) const { return STATUS_FAILURE; }
void Descriptor::getSerializableCandidate(const Instance& in, Instance& out) const { out = in; }
bool Descriptor::isGenericDescriptor() const { return false; }

// ---- queries ----

const Field* Descriptor::getField(const String& fieldName) const {
  for (const Descriptor* d = this; d != nullptr; d = d->getSuperclass()) {
    const Integer i = d->fields.findIndexOf(fieldName);
    if (i >= 0) return &d->fields.getValueAt(i);
  }
  return nullptr;
}

const Method* Descriptor::getMethod(const String& methodName) const {
  for (const Descriptor* d = this; d != nullptr; d = d->getSuperclass()) {
    const Integer i = d->methods.findIndexOf(methodName);
    if (i >= 0) return &d->methods.getValueAt(i);
  }
  return nullptr;
}

namespace {

// Name equality, with the cheap tests first: type names of one length mostly differ in their
// first or last character ("I16", "I32"), and the full compare is a library call.
bool sameTypeName(const String& one, const String& other) {
  const Integer n = one.getCount();
  if (n != other.getCount()) return false;
  if (n == 0) return true;
  const char* a = one.get();
  const char* b = other.get();
  if (a[0] != b[0] || a[n - 1] != b[n - 1]) return false;
  return one == other;
}

}  // namespace

bool Descriptor::isADescriptorByName(const Descriptor* other) const {
  const String& wanted = other->name.toString();
  for (const Descriptor* d = this; d != nullptr; d = d->getSuperclass()) {
    if (sameTypeName(d->name.toString(), wanted)) return true;
  }
  return false;
}

bool Descriptor::getHaveFields() const { return structureType != 0 || getBegin() != getEnd(); }

bool Descriptor::hasFieldWithChangeCallback() const {
  for (Integer i = 0; i < fields.getCount(); ++i) {
    if (fields.getValueAt(i).hasChangedCallBack()) return true;
  }
  return false;
}

InfoStatus Descriptor::validateInstance(Instance instance) const {
  InfoStatus result(STATUS_SUCCESS);
  if (hasFieldWithValidationCallBack == 0) return result;
  for (Integer i = 0; i < fields.getCount(); ++i) {
    const Field& field = fields.getValueAt(i);
    Validator* validator = field.getFieldValidationCallback();
    if (validator == nullptr) continue;
    const Descriptor* type = field.getType();
    if (field.getGetCallback() == nullptr) {
      // Without a getter the value is the member itself, read in place.
      const Instance value = field.getMemberInstance(instance);
      const InfoStatus checked = validator->validate(value, value);
      if (checked.isFailed()) result.appendStatus(checked);
      continue;
    }
    // With a getter the value is read into a temporary of the field's type.
    void* storage = type != nullptr ? type->createInstance() : nullptr;
    const Instance value(storage, type);
    if (storage == nullptr || field.getGetCallback()->get(instance, value) == STATUS_FAILURE) {
      result.appendStatus(InfoStatus(STATUS_FAILURE, String::format("field %0: the value cannot be read", field.getName())));
    } else {
      const InfoStatus checked = validator->validate(value, value);
      if (checked.isFailed()) result.appendStatus(checked);
    }
    if (storage != nullptr) type->deleteInstance(storage);
  }
  return result;
}

// ---- modifiers ----

Field* Descriptor::addFieldOfType(const String& fieldName, const Descriptor* type, Integer offset) {
  Pair<String, Field>* entry = fields.insertItem(fieldName, Field(fieldName, this));
  if (entry == nullptr) return nullptr;
  entry->value.setFieldValues(type, offset);
  return &entry->value;
}

Field* Descriptor::addTypedField(const String& fieldName, TypeGetter getType, Integer offset) {
  if (fields.insertItem(fieldName, Field(fieldName, this)) == nullptr) return nullptr;
  const Descriptor* type = getType();
  // Making the type may have added fields to this descriptor and moved the entries.
  Pair<String, Field>* entry = fields.findItem(fieldName);
  if (entry == fields.getEnd()) return nullptr;
  entry->value.setFieldValues(type, offset);
  return &entry->value;
}

Method* Descriptor::addMethod(const String& methodName, const MethodBuilder& builder) {
  Pair<String, Method>* entry = methods.insertItem(methodName, Method(methodName, builder.signature, builder.caller, this));
  return entry != nullptr ? &entry->value : nullptr;
}

void Descriptor::addChildType(const String& childName, const Descriptor* type) { childTypes[childName] = type; }

namespace {

// The n of a version prefix "V<n>::": the characters after 'V' up to the first ':' (or the
// end) as a decimal integer; false when they are not one.
bool parseVersionNumber(const String& text, Integer& n) {
  Integer end = text.indexOf(':');
  if (end < 0) end = text.getCount();
  Integer i = 1;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= end) return false;
  S64 value = 0;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 0x7fffffffLL) return false;
  }
  n = static_cast<Integer>(negative ? -value : value);
  return true;
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void Descriptor::addObsoleteVersion(const Descriptor* older) {
  if (older == nullptr) return;
  const String baseName = older->name.getBaseName();
  if (baseName.getCount() < 1 || baseName[0] != 'V') return;
  if (baseName.getCount() >= 2 && isLetter(baseName[1])) return;
  Integer n = 0;
  if (!parseVersionNumber(baseName, n) || n == 0) return;
  classVersion = n + 1;
  obsoleteVersions.insertItem(Link<Descriptor>(older));
}

Validator* Descriptor::getFieldValidationCallBack(const String& fieldName) {
  if (hasFieldWithValidationCallBack == 0) return nullptr;
  const Integer i = fields.findIndexOf(fieldName);
  return i >= 0 ? fields.getValueAt(i).getFieldValidationCallback() : nullptr;
}

// ---- link order against a bare descriptor (as LinkNode::operator<) ----

namespace {

bool linkOrderLess(const Object* one, const Object* other) {
  if (one == nullptr) return other != nullptr;
  if (other == nullptr) return false;
  const bool unnamed = one->name.isEmpty();
  const bool otherUnnamed = other->name.isEmpty();
  if (unnamed != otherUnnamed) return unnamed;
  if (unnamed) return reinterpret_cast<std::uintptr_t>(one) < reinterpret_cast<std::uintptr_t>(other);
  return one->name < other->name;
}

}  // namespace

bool operator<(const LinkNode& link, const Descriptor* descriptor) { return linkOrderLess(link.hook, descriptor); }

bool operator<(const Descriptor* descriptor, const LinkNode& link) { return linkOrderLess(descriptor, link.hook); }
