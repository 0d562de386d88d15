/*
 * Builds handles from a name, a local object or another handle, and passes reflected calls on to
 * the implementation they share. A name is resolved by the pointer manager, while an object gets a
 * new ObjectPtrLocal.
 */
#include "framework/pointers/ObjectPtr.h"

#include "framework/pointers/ObjectPtrLocal.h"
#include "framework/pointers/ObjectPtrsManager.h"
#include "platform/base/Check.h"

#define VORN_OBJECTREF_SOURCE "Common/Framework/ObjectRef"

ObjectPtr::ObjectPtr(const String& url)
    : ObjectPtr(ObjectPtrsManager::getPointer(Name(url), ObjectPtrsManager::Protocol::ALL)) {}

ObjectPtr::ObjectPtr(const Object* object) {
  if (object != nullptr) ptrInterface = new ObjectPtrLocal(object);
}

bool ObjectPtr::operator!=(const ObjectPtr& other) const {
  if (!other) return false;
  // Only names are compared, so handles of different kinds count as equal when their names are.
  return ptrInterface->getName() != other.ptrInterface->getName();
}

ObjectRef::ObjectRef(const Object& object) : ObjectPtr(&object) {}

ObjectRef::ObjectRef(const ObjectRef& other) : ObjectPtr(other) { VORN_ASSERT(other, VORN_OBJECTREF_SOURCE); }

ObjectRef::ObjectRef(const ObjectPtr& other) : ObjectPtr(other) { VORN_ASSERT(other, VORN_OBJECTREF_SOURCE); }

ObjectRef operator*(const ObjectPtr& pointer) { return ObjectRef(pointer); }

Status ObjectRef::callMethod(const String& methodName, List<const Argument*>& arguments) const {
  const Status status = ptrInterface->callMethod(methodName, arguments);
  cleanup(arguments);
  return status;
}

Status ObjectRef::callMethodAsync(const String& methodName, List<const Argument*>& arguments) const {
  const Status status = ptrInterface->callMethodAsync(methodName, arguments);
  // The arguments are deleted as soon as the call returns, so an implementation that finishes
  // later cannot keep pointers to them.
  cleanup(arguments);
  return status;
}

void ObjectRef::cleanup(List<const Argument*>& arguments) const { ArgumentsInternal::deleteAll(arguments); }
