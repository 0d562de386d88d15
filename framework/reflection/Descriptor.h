// Descriptor: the run-time type record of the object framework's reflection. Every type that
// the framework can hold in an Instance (natives, strings and the other value types, reflected
// classes, enumerations, bits, containers) has one descriptor. A descriptor is an Object named
// by its type name, and it enters the registry Descriptors under that name while it is
// constructed (before the constructor of a derived descriptor runs).
//
// The base class holds what every type may have (own fields and methods, named child types, a
// superclass, older versions of the class) and answers every virtual operation with "not
// supported": false, zero, no instance, or STATUS_FAILURE, with no log entry. The descriptor
// families override what applies to them.
//
// A descriptor owns its Field and Method records and its link records, not the descriptors it
// links to. Descriptors live until the process ends (only Descriptors::remove deletes one).
//
// No lock: descriptors are built and extended during start-up, then only read, from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/Field.h"
#include "framework/reflection/Instance.h"
#include "framework/reflection/Method.h"
#include "framework/system/Enumerable.h"
#include "framework/system/InfoStatus.h"
#include "framework/system/ListMap.h"
#include "framework/system/ListSet.h"

class Reader;
class Writer;

class Descriptor : public Object {
 public:
  typedef ListMap<String, Field, LessThan<String>> FieldMap;
  typedef ListMap<String, Method, LessThan<String>> MethodMap;
  typedef ListMap<String, Link<Descriptor>, LessThan<String>> ChildTypeMap;
  typedef ListSet<Link<Descriptor>, LessThan<Link<Descriptor>>> VersionSet;

  // Walks the fields of a descriptor and then of each superclass in turn, each map in name
  // order; descriptors without fields are skipped. `item` is null at the end.
  class Accessor {
   public:
    Accessor() : i(0), item(nullptr) {}
    explicit Accessor(const Descriptor* start);

    const Field* operator*() const { return &item->fields.getValueAt(i); }
    const Field* operator->() const { return operator*(); }
    Accessor& operator++();
    bool operator!=(const Accessor& other) const { return item != other.item || (item != nullptr && i != other.i); }
    bool operator==(const Accessor& other) const { return !(*this != other); }
    void moveNext();

    Integer i;
    const Descriptor* item;
  };

  // Named and registered under name.
  explicit Descriptor(const String& name);
  Descriptor(const String& name, const Descriptor* superclass);
  // Unnamed and not registered: the blank instance of the reflected class Descriptor.
  Descriptor();
  Descriptor(const Descriptor&) = delete;
  // Copies the reflected state (the Object part, fields, methods, child types, superclass,
  // obsolete versions, version and flags); the registry is not touched.
  Descriptor& operator=(const Descriptor& other);

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Descriptor() override;

  // A new value of the type; null when the type makes none.
  virtual void* createInstance() const;
  // Frees a value made by createInstance.
  virtual void deleteInstance(void* instance) const;
  // A field's value as text, and from text.
  virtual Status getValue(const Field* field, void* instance, String& text) const;
  virtual Status setValue(const Field* field, void* instance, const String& text) const;
  virtual bool isArray() const;
  virtual bool isMapArray() const;
  // Fills the enumerator with an enumerable over a container instance's items.
  virtual void getEnumerable(StoredEnumerator<Instance>& enumerator, const Instance& instance) const;
  virtual bool isLink() const;
  virtual bool isPolymorphicItem() const;
  virtual bool isPointer() const;
  virtual bool isNative() const;
  virtual bool isNumeric() const;
  virtual bool isEnum() const;
  virtual bool canBinarize() const;
  virtual MemSize getTypeSize() const;
  // Converts source (a value of this type) into destination's type.
  virtual Status get(const Instance& source, const Instance& destination) const;
  // Sets destination (a value of this type) from a source of any type.
  virtual Status set(const Instance& destination, const Instance& source) const;
  // The value's text into the caller's buffer of size bytes; length the characters written.
  virtual Status getAsStringRT(const Instance& instance, Integer size, char* buffer, Integer& length) const;
  virtual Status binarize(const Instance& instance, Writer* writer) const;
  virtual Status unbinarize(Reader* reader, const Instance& instance) const;
  // The instance that a serializer writes in place of in.
  virtual void getSerializableCandidate(const Instance& in, Instance& out) const;
  // A reflected-class descriptor (GenericDescriptor).
  virtual bool isGenericDescriptor() const;

  // ---- queries ----

  // The type name (type names hold no version, so the base name is the whole name).
  const String& getClassName() const { return name.toString(); }
  Integer getClassVersion() const { return classVersion; }
  const FieldMap& getFields() const { return fields; }
  FieldMap& getFields() { return fields; }
  const ChildTypeMap& getChildTypes() const { return childTypes; }
  ChildTypeMap& getChildTypes() { return childTypes; }
  const MethodMap& getMethods() const { return methods; }
  const VersionSet& getObsoleteVersions() const { return obsoleteVersions; }
  const Descriptor* getSuperclass() const { return superclass.get(); }
  // Own fields and methods first, then up the superclass chain: a derived name hides a base one.
  const Field* getField(const String& fieldName) const;
  const Method* getMethod(const String& methodName) const;
  // Whether this type is other or derives from it, by type name (two descriptors with one
  // name are one type).
  bool isADescriptor(const Descriptor* other) const {
    for (const Descriptor* d = this; d != nullptr; d = d->getSuperclass()) {
      if (d == other) return true;
    }
    return other != nullptr && isADescriptorByName(other);
  }
  // A structure (written with a header and a body of fields): structureType, or any field in
  // the chain.
  bool getHaveFields() const;
  // An own field with a changed callback.
  bool hasFieldWithChangeCallback() const;
  Accessor getBegin() const { return Accessor(this); }
  Accessor getEnd() const { return Accessor(); }
  // Runs the validation callbacks of the own fields.
  InfoStatus validateInstance(Instance instance) const;

  // ---- modifiers (registration) ----

  typedef const Descriptor* (*TypeGetter)();

  // A field of type T at the member's place (member: the place as from VORN_FIELD_PLACE).
  // An existing field of that name stays; only its type and offset are set again. The field is
  // stored before T's descriptor is asked for, so a type whose creation looks at the class
  // being described finds the field (without type yet). When the type cannot be made the field
  // stays without type. The result points into the field map: it is valid until the next field
  // is added.
  template <class T>
  Field* addField(const String& fieldName, const T* member) {
    return addTypedField(fieldName, &DescriptorHelper<T>::getDescriptor, placeOffset(member));
  }
  Field* addTypedField(const String& fieldName, TypeGetter getType, Integer offset);
  Field* addFieldOfType(const String& fieldName, const Descriptor* type, Integer offset);
  // The stored method; an existing method of that name stays and is returned.
  Method* addMethod(const String& methodName, const MethodBuilder& builder);
  // Points the child type name at type (null empties the link); replaces an existing one.
  void addChildType(const String& childName, const Descriptor* type);
  // Records an earlier version named 'V', the version number, "::" and the class name
  // ("V1::Parameter"); classVersion becomes that number plus one. Other names change nothing.
  void addObsoleteVersion(const Descriptor* older);
  // The validation callback of the own field name; null when validation is off or no such field.
  Validator* getFieldValidationCallBack(const String& fieldName);

  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----

  FieldMap fields;
  MethodMap methods;
  ChildTypeMap childTypes;
  Link<Descriptor> superclass;
  VersionSet obsoleteVersions;
  Integer classVersion;
  U8 autoVersioning : 1;
  U8 copyInstanceOnWrite : 1;
  U8 hasFieldWithValidationCallBack : 1;
  U8 structureType : 1;

 private:
  void registerUnder(const String& registeredName);
  bool isADescriptorByName(const Descriptor* other) const;
  template <class T>
  static Integer placeOffset(const T* member) {
    return static_cast<Integer>(reinterpret_cast<std::intptr_t>(member));
  }
};

// The place of a member as addField takes it: the member's offset inside Class, carried as a
// pointer of the member's type. Reflected classes are not standard-layout, which makes
// offsetof conditionally supported; the compiler supports it for classes without virtual bases.
#define VORN_FIELD_PLACE(Class, member)                                                   \
  ([]() {                                                                                 \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
    constexpr std::size_t place = offsetof(Class, member);                                \
    _Pragma("GCC diagnostic pop")                                                         \
    return reinterpret_cast<const decltype(Class::member)*>(place);                       \
  }())

// The order of links in sorted containers, with a bare descriptor on one side: a lookup keyed
// by a descriptor compares as a link to it would, without making one (making a link would join
// the descriptor's ring, a write).
bool operator<(const LinkNode& link, const Descriptor* descriptor);
bool operator<(const Descriptor* descriptor, const LinkNode& link);
