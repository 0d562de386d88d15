// ObjectPtr: the shared handle to an object of the framework wherever it lives: in this process
// (ObjectPtrLocal), in another process over HTTP or over shared memory. Every kind is used
// through one reference-counted implementation, ObjectPtr::Interface: read or write a field by
// name, call a reflected method by name, open a push connection to a field, ask for the name.
// A handle is empty, valid (its implementation reports valid) or held but invalid (for example a
// local pointer whose object was deleted or is a placeholder).
//
// ObjectRef is the same handle known to be valid: making one from an invalid pointer stops the
// process ("other"). Code that turns outside names into pointers tests operator bool first.
//
// Handles may be copied across threads (the count is atomic); what they reach is not locked here.
#pragma once

#include <cstddef>
#include <type_traits>

#include "framework/reflection/Argument.h"
#include "framework/system/SharedPtr.h"
#include "platform/base/List.h"
#include "platform/base/Name.h"

class Descriptor;
class Instance;
class Object;
class PushConnection;

class ObjectPtr {
 public:
  // Acts on the kind of a pointer: each implementation calls the operation that names it.
  class SelectorInterface {
   public:
    virtual void onLocal() = 0;
    virtual void onSharedMemory() = 0;
    virtual void onHttp() = 0;
    virtual ~SelectorInterface() = default;
  };

  // What a handle reaches an object through.
  class Interface : public Vorn::RefCounted {
   public:
    ~Interface() override = default;
    // The object of this process, null for the others.
    virtual const Object* getLocalReference() const { return nullptr; }
    virtual explicit operator bool() const { return true; }
    virtual const Name& getName() const = 0;
    // The named field read into value / written from it.
    virtual Status getValue(const String& field, const Instance& value) = 0;
    virtual Status setValue(const String& field, const Instance& value) = 0;
    // A new push connection to the named field for values of type (owned by the caller through
    // its reference count), or null.
    virtual PushConnection* openPushConnection(const String& field, const Descriptor* type) = 0;
    virtual void selectInterface(SelectorInterface* selector) = 0;
    // The named reflected method called with the arguments (the caller keeps them); the async
    // form may return before the method ran where the transport allows.
    virtual Status callMethod(const String& name, const List<const Argument*>& arguments) = 0;
    virtual Status callMethodAsync(const String& name, const List<const Argument*>& arguments) = 0;
  };

  ObjectPtr() = default;
  ObjectPtr(std::nullptr_t) {}
  // Shares the implementation from now on.
  explicit ObjectPtr(Interface* implementation) : ptrInterface(implementation) {}
  // What the pointer manager finds for the name through every protocol (empty when nothing).
  explicit ObjectPtr(const String& url);
  // A local pointer to the object; empty for null. A placeholder gives a pointer that reports
  // not valid and has no local reference.
  ObjectPtr(const Object* object);
  ObjectPtr(const ObjectPtr&) = default;
  ObjectPtr& operator=(const ObjectPtr&) = default;
  ~ObjectPtr() = default;

  // An implementation is held and it reports valid.
  explicit operator bool() const { return ptrInterface && static_cast<bool>(*ptrInterface); }
  // False when other is empty or invalid; else whether the two objects' names differ. This
  // pointer must be valid.
  bool operator!=(const ObjectPtr& other) const;

  Vorn::SharedPtr<Interface> ptrInterface;
};

class ObjectCallsAccess;

class ObjectRef : public ObjectPtr {
 public:
  // A local reference to the object.
  explicit ObjectRef(const Object& object);
  // Shares other's implementation; other is valid by construction.
  ObjectRef(const ObjectRef& other);
  ObjectRef& operator=(const ObjectRef&) = default;

  const Name& getName() const { return ptrInterface->getName(); }

  // Calls the reflected method with the values: one wrapping argument per parameter (a value
  // argument on the caller's value, a pointer argument on the caller's pointer), deleted after
  // the call. The method's status; -1 when it does not exist or the object is of another class.
  template <class... P>
  Status call(const String& methodName, const P&... values) const {
    const Argument* storage[sizeof...(P) > 0 ? sizeof...(P) : 1];
    List<const Argument*> arguments;
    ArgumentsInternal::useStorage(arguments, storage, static_cast<int>(sizeof...(P)));
    (arguments.pushBackItem(ArgumentsInternal::wrap(values)), ...);
    return callMethod(methodName, arguments);
  }
  // The named field read into value through the implementation.
  template <class T>
  Status get(const String& field, T& value) const;

 private:
  friend ObjectRef operator*(const ObjectPtr& pointer);
  friend class Object;
  friend class ObjectCallsAccess;

  ObjectRef() = default;
  // Stops the process ("other") when other is not valid.
  explicit ObjectRef(const ObjectPtr& other);

  // The implementation's call; then every argument is deleted and the list emptied, whatever
  // the status.
  Status callMethod(const String& methodName, List<const Argument*>& arguments) const;
  Status callMethodAsync(const String& methodName, List<const Argument*>& arguments) const;
  // Deletes the arguments and empties the list, calling nothing.
  void cleanup(List<const Argument*>& arguments) const;
};

// The reference to the pointer's object; stops the process ("other") when it is not valid.
ObjectRef operator*(const ObjectPtr& pointer);

#include "framework/reflection/Instance.h"

template <class T>
Status ObjectRef::get(const String& field, T& value) const {
  return ptrInterface->getValue(field, Instance(&value, DescriptorHelper<T>::getDescriptor()));
}
