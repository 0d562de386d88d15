// ObjectPtrLocal: the implementation of ObjectPtr::Interface for an object of this process. It
// holds a back-link to the object, so it reads invalid once the object is deleted; a pointer made
// on a placeholder is invalid from the start and stays so. Fields are read and written through
// Object::getFieldInstance and setFieldInstance (a write goes to the object ready for writing,
// its next version when it is frozen); methods are called on this thread, the async form too.
//
// The local push connections write pushed values straight into the field that was found when the
// connection was opened (PushConnectionLocalDirect), or through the field's setter
// (PushConnectionLocalSet); neither runs the changed callback. They hold a link to the object and
// answer -1 once it is gone.
#pragma once

#include "framework/objects/Link.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/pointers/PushConnection.h"
#include "framework/reflection/Instance.h"

class Setter;

class ObjectPtrLocal : public ObjectPtr::Interface {
 public:
  explicit ObjectPtrLocal(const Object* object);
  ~ObjectPtrLocal() override = default;

  const Object* getLocalReference() const override;
  explicit operator bool() const override { return getLocalReference() != nullptr; }
  // The object's name; the empty name once it is gone.
  const Name& getName() const override;
  Status getValue(const String& field, const Instance& value) override;
  Status setValue(const String& field, const Instance& value) override;
  // Only for the field's own type (the same descriptor, no conversion, no subclass).
  PushConnection* openPushConnection(const String& field, const Descriptor* type) override;
  void selectInterface(ObjectPtr::SelectorInterface* selector) override;
  // -1 for an invalid pointer and a method the object's class does not have.
  Status callMethod(const String& name, const List<const Argument*>& arguments) override;
  Status callMethodAsync(const String& name, const List<const Argument*>& arguments) override;

  Link<Object> object;

 private:
  bool mBound;  // made on a real object
};

class PushConnectionLocalDirect : public PushConnection {
 public:
  PushConnectionLocalDirect(const Instance& target, const Object* owner) : mTarget(target), mOwner(owner) {}

  Instance mTarget;  // the field's value: its place in the object and its type

 protected:
  Status pushData(const InstanceList& data) override;

 private:
  Link<Object> mOwner;
};

class PushConnectionLocalSet : public PushConnection {
 public:
  PushConnectionLocalSet(const Instance& target, Setter* setter, const Object* owner)
      : mTarget(target), mSetter(setter), mOwner(owner) {}

  Instance mTarget;  // the instance that holds the field
  Setter* mSetter;   // the field's set callback, not owned

 protected:
  Status pushData(const InstanceList& data) override;

 private:
  Link<Object> mOwner;
};
