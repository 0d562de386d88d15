/*
 * Reaches an object of this process through a link, and opens push connections that write to a
 * field without a lookup per value. Reads, writes, calls and opening a connection start from
 * getLocalReference, so a deleted object or a placeholder fails in one way. A connection keeps the
 * place found at opening, and pushEach walks each batch for both kinds.
 */
#include "framework/pointers/ObjectPtrLocal.h"

#include <new>

#include "framework/objects/Object.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "platform/base/Memory.h"

#define VORN_LOCAL_POINTER_SOURCE "Common/Framework/ObjectPtrLocal"

namespace {

// A connection in tracked memory under the tag "Local connection"; null when none is left.
template <class C, class... Arguments>
PushConnection* makeConnection(Arguments&&... arguments) {
  void* memory = createNew(sizeof(C), 1, "Local connection", VORN_LOCAL_POINTER_SOURCE, __LINE__);
  return memory != nullptr ? new (memory) C(static_cast<Arguments&&>(arguments)...) : nullptr;
}

// Each element of the batch stored by store(element) in order; the first refusal ends it.
template <class Store>
Status pushEach(const InstanceList& data, Store store) {
  StoredEnumerator<Instance> stored;
  data.getEnumerable(stored);
  Instance element;
  while (stored->getNext(element)) {
    // Elements stored before the refusal stay stored: if the second of three is refused, the first
    // remains and the third is not tried.
    if (store(element) == STATUS_FAILURE) return STATUS_FAILURE;
  }
  return STATUS_SUCCESS;
}

}  // namespace

ObjectPtrLocal::ObjectPtrLocal(const Object* target)
    : object(target), mBound(target != nullptr && !target->isPlaceHolder()) {}

const Object* ObjectPtrLocal::getLocalReference() const { return mBound ? object.get() : nullptr; }

const Name& ObjectPtrLocal::getName() const {
  // Reads the link's hook and not getLocalReference, so the name does not depend on mBound.
  return object.hook != nullptr ? object.hook->getName() : Name::getEmptyName();
}

Status ObjectPtrLocal::getValue(const String& field, const Instance& value) {
  const Object* const target = getLocalReference();
  return target != nullptr ? target->getFieldInstance(field, value) : STATUS_FAILURE;
}

Status ObjectPtrLocal::setValue(const String& field, const Instance& value) {
  if (getLocalReference() == nullptr) return STATUS_FAILURE;
  // edit() may answer with another object than the one tested above, so the write must go to its
  // result.
  Object* const editable = object.edit();
  return editable != nullptr ? editable->setFieldInstance(field, value) : STATUS_FAILURE;
}

PushConnection* ObjectPtrLocal::openPushConnection(const String& field, const Descriptor* type) {
  const Object* const target = getLocalReference();
  if (target == nullptr || type == nullptr) return nullptr;
  FieldInstance cursor(target);
  if (!cursor.moveToField(field) || cursor.getField() == nullptr) return nullptr;
  const Field* const found = cursor.getField();
  if (found->getType() != type) return nullptr;
  if (Setter* const setter = found->getSetCallback()) {
    // A setter acts on the instance that holds the field, so it gets the cursor's parent; the
    // direct form below gets the field's own place.
    return makeConnection<PushConnectionLocalSet>(cursor.getParent(), setter, target);
  }
  return makeConnection<PushConnectionLocalDirect>(cursor.getInstance(), target);
}

void ObjectPtrLocal::selectInterface(ObjectPtr::SelectorInterface* selector) {
  if (selector != nullptr) selector->onLocal();
}

Status ObjectPtrLocal::callMethod(const String& name, const List<const Argument*>& arguments) {
  const Object* const target = getLocalReference();
  return target != nullptr ? target->callMethod(name, arguments) : STATUS_FAILURE;
}

Status ObjectPtrLocal::callMethodAsync(const String& name, const List<const Argument*>& arguments) {
  return callMethod(name, arguments);
}

Status PushConnectionLocalDirect::pushData(const InstanceList& data) {
  // mTarget refers to a place inside the object, so the owner is tested before that place is
  // touched. The test is made once per batch, not per element.
  if (mOwner.get() == nullptr || mTarget.descriptor == nullptr) return STATUS_FAILURE;
  return pushEach(data, [this](const Instance& element) { return mTarget.descriptor->set(mTarget, element); });
}

Status PushConnectionLocalSet::pushData(const InstanceList& data) {
  if (mOwner.get() == nullptr || mSetter == nullptr) return STATUS_FAILURE;
  return pushEach(data, [this](const Instance& element) { return mSetter->set(mTarget, element); });
}
