// Field: one reflected member of a class: its name, its byte offset inside an instance of the
// class, the descriptor of its type, five behaviour flags, two user-interface hints and the
// optional callbacks that replace or extend the access through the type's descriptor.
//
// A descriptor owns its fields (its `fields` map). A field owns neither its type descriptor
// (descriptors live for the whole process) nor its callbacks: those are made once by the class
// registration, shared by every copy of the field and kept until the process ends.
//
// Fields carry no lock: they are written during registration and only read afterwards.
#pragma once

#include "framework/objects/Link.h"
#include "framework/reflection/Instance.h"
#include "framework/system/InfoStatus.h"
#include "framework/system/Interface.h"
#include "platform/base/String.h"

class FieldInstance;

// ---- callback interfaces ----

// Writes value into the field of the object owner; STATUS_FAILURE on failure.
class Setter {
 public:
  virtual Status set(const Instance& owner, const Instance& value) = 0;
  virtual ~Setter() = default;
};

// Reads the field of owner into destination, converting to the destination's type.
class Getter {
 public:
  virtual Status get(const Instance& owner, const Instance& destination) = 0;
  virtual ~Getter() = default;
};

// Resolves the rest of a field path below the field and leaves the result in the cursor.
class Router : public Interface {
 public:
  virtual bool route(const String& path, FieldInstance& cursor) const = 0;
};

// Checks a field value.
class Validator {
 public:
  virtual InfoStatus validate(const Instance& generic, const Instance& candidate) = 0;
  virtual ~Validator() = default;
};

namespace FieldsInternal {

// Keeps a callback object for the rest of the process (callbacks are never deleted; keeping
// them reachable says so to leak checkers too).
void retainCallback(const void* callback);

// The descriptor of a value of type T, for the conversions of the typed callbacks.
template <class T>
const Descriptor* typeDescriptor() {
  return DescriptorHelper<T>::getDescriptor();
}

// destination's descriptor set from source (a T with its descriptor).
Status setFrom(const Instance& destination, const Instance& source);

}  // namespace FieldsInternal

// ---- member-function callbacks ----

// Reads through Status (C::*)(T&), then converts into the destination's type.
template <class T, class C>
class TypedGetter : public Getter {
 public:
  typedef Status (C::*CallType)(T&);
  explicit TypedGetter(CallType callback) : callback(callback) {}

  Status get(const Instance& owner, const Instance& destination) override {
    T value{};
    const Status status = (static_cast<C*>(owner.instance)->*callback)(value);
    if (status == STATUS_FAILURE) return status;
    return FieldsInternal::setFrom(destination, Instance(&value, FieldsInternal::typeDescriptor<T>()));
  }

  CallType callback;
};

// Passes the value on as it is: the caller guarantees that it already holds a T.
template <class T, class C>
class AlreadyTypedSetter : public Setter {
 public:
  typedef Status (C::*CallType)(const T&);
  explicit AlreadyTypedSetter(CallType callback) : callback(callback) {}

  Status set(const Instance& owner, const Instance& value) override {
    return (static_cast<C*>(owner.instance)->*callback)(*static_cast<const T*>(value.instance));
  }

  CallType callback;
};

// Converts the value into a T through T's descriptor, then calls Status (C::*)(const T&). A
// value that does not convert gives STATUS_FAILURE and the member function is not called: it
// would otherwise receive a default T as if the caller had sent it.
template <class T, class C>
class TypedSetter : public Setter {
 public:
  typedef Status (C::*CallType)(const T&);
  explicit TypedSetter(CallType callback) : callback(callback) {}

  Status set(const Instance& owner, const Instance& value) override {
    T converted{};
    if (FieldsInternal::setFrom(Instance(&converted, FieldsInternal::typeDescriptor<T>()), value) == STATUS_FAILURE) {
      return STATUS_FAILURE;
    }
    return (static_cast<C*>(owner.instance)->*callback)(converted);
  }

  CallType callback;
};

// ---- the field ----

class Field {
 public:
  enum UIParameters : I32 { DEFAULT = 0, UNVISIBLE = 0, VISIBLE = 1, READ_ONLY = 2, REQUIRED = 4 };
  typedef void (*ChangedCallback)(const Instance& owner, const Field& field);

  // Expendable and clonable, nothing else set; no name, no type, no callbacks.
  Field();
  Field(const String& name, const Descriptor* parent);
  // The same flags, hints, callbacks, offset and name; the type link is a new back-link on
  // the same type.
  Field(const Field& other);
  Field& operator=(const Field& other);
  ~Field() = default;

  // Stores the offset and points the type link at type (null empties it). The cached type is
  // null while the type is a placeholder.
  void setFieldValues(const Descriptor* type, Integer offset);

  // ---- accessors ----

  const String& getName() const { return name; }
  Integer getOffset() const { return offset; }
  // The cached type: null without one or while it is a placeholder.
  const Descriptor* getType() const;
  const Descriptor* getParent() const { return parent; }
  Setter* getSetCallback() const { return setCallback; }
  Setter* getInsertCallback() const { return insertCallback; }
  Getter* getGetCallback() const { return getCallback; }
  Router* getRouter() const { return router; }
  Validator* getFieldValidationCallback() const { return fieldValidationCallback; }
  bool hasChangedCallBack() const { return changedCallback != nullptr; }

  // ---- registration ----

  template <class T, class C>
  void setCustomGetter(Status (C::*getter)(T&)) {
    getCallback = retained(new TypedGetter<T, C>(getter));
  }
  template <class T, class C>
  void setCustomSetter(Status (C::*setter)(const T&)) {
    setCallback = retained(new TypedSetter<T, C>(setter));
  }
  template <class T, class C>
  void setInsertCallback(Status (C::*insert)(const T&)) {
    insertCallback = retained(new AlreadyTypedSetter<T, C>(insert));
  }

  // ---- type questions (false without a type) ----

  bool isArray() const;
  bool isLink() const;
  bool isPolymorphicItem() const;

  // ---- value access; owner is the instance that contains the field ----

  // The member's address inside the owner's data.
  void* getInstance(void* data) const { return static_cast<Byte*>(data) + offset; }
  // The member as an instance of the field's type.
  Instance getMemberInstance(const Instance& owner) const;
  // The member converted into the destination's type (through the getter when there is one).
  Status getInstance(const Instance& owner, const Instance& destination) const;
  // The value converted into the member (through the setter when there is one); on success the
  // changed callback runs once.
  Status setInstance(const Instance& owner, const Instance& value) const;
  // The insert callback, when there is one, with the list and the new item; its status is dropped.
  void onInsert(const Instance& list, const Instance& item) const;
  // Moves a cursor that stands on the owner into this field: through the router when there is
  // one; otherwise onto the member, then along path (an empty path ends there, true).
  bool getFieldInstance(const String& path, FieldInstance& cursor) const;

  template <class T>
  Status get(const Instance& owner, T& value) const {
    return getInstance(owner, Instance(&value, DescriptorHelper<T>::getDescriptor()));
  }
  template <class T>
  Status set(const Instance& owner, const T& value) const {
    return setInstance(owner, Instance(&value, DescriptorHelper<T>::getDescriptor()));
  }

  // ---- reflection of Field itself ----

  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----

  U8 expendable : 1;
  U8 clonable : 1;
  U8 transient : 1;
  U8 confidential : 1;
  U8 shadow : 1;
  String uiName;
  I32 uiParameters;
  Setter* setCallback;
  Setter* insertCallback;
  Getter* getCallback;
  Router* router;
  const Descriptor* parent;
  Link<Descriptor> type;
  I32 offset;
  String name;
  Validator* fieldValidationCallback;
  ChangedCallback changedCallback;

 private:
  template <class C>
  static C* retained(C* callback) {
    FieldsInternal::retainCallback(callback);
    return callback;
  }
};

// The field's reflected text appended to text; "[Field]" when it cannot be produced. The
// length of the appended part.
Integer valueToString(const Field& field, String& text);
