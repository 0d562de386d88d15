/*
 * Keeps a container's entries in a hash set and answers name lookups only for names that pass the
 * owner's test. Removal by name goes through findItem and then through removal by accessor, so it
 * obeys the same test.
 */
#include "framework/objects/ObjectsList.h"

#include "framework/collections/CollectionDescriptors.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/ClassDescriptor.h"

namespace ObjectsInternal {

ObjectsList& ObjectsList::operator=(const ObjectsList& other) {
  if (this != &other) mItems = other.mItems;
  return *this;
}

bool ObjectsList::isOwned(const Name& name) const { return mOwner == nullptr || mOwner->getIsOwner(name); }

ObjectsList::Accessor ObjectsList::findItem(const Name& name) const {
  if (!isOwned(name)) return getEnd();
  // The key is the full path read as a name: an owner-qualified name is looked up without it.
  const Integer index = name.hasOwner() ? mItems.indexOf(Name(buildKeyName(name))) : mItems.indexOf(name);
  // A negative index means the key is absent; it becomes getEnd(), so callers have a single value
  // to compare with.
  return index < 0 ? getEnd() : mItems.list.get(index);
}

void ObjectsList::insertItem(const ObjectLink& entry) { mItems.insertItem(entry); }

void ObjectsList::removeItem(Accessor entry) { mItems.removeItem(const_cast<ObjectLink*>(entry)); }

void ObjectsList::removeItem(const Name& name) {
  const Accessor entry = findItem(name);
  // A name that is absent or not owned leaves the set as it was.
  if (entry != getEnd()) removeItem(entry);
}

void ObjectsList::clear() {
  mItems.list.clear();
  mItems.hash.clear();
}

const Descriptor* ObjectsList::getClassDescriptor() {
  return ClassDescriptor<ObjectsList>::get("ObjectsInternal::ObjectsList", nullptr, [](Descriptor& d) {
    d.addField("mItems", VORN_FIELD_PLACE(ObjectsList, mItems));
  });
}

}  // namespace ObjectsInternal
