#include "framework/objects/ObjectLink.h"

#include <cstring>

#include "framework/objects/Object.h"
#include "platform/base/Hashing.h"

namespace ObjectsInternal {
namespace {

// The object full path of a name as a view into its text, without building it: the owner part
// ("host:port", up to the first '/') and the leading '/'s are left out.
struct PathView {
  const char* characters;
  int length;
};

PathView fullPathOf(const Name& name) {
  const String& text = name.toString();
  const int count = text.getCount();
  int start = 0;
  if (name.hasOwner()) {
    start = text.indexOf('/');
    if (start < 0) start = count;
  }
  while (start < count && text[start] == '/') ++start;
  return PathView{text.get() + start, count - start};
}

// The path without its version (';' and the digits after it).
PathView withoutVersion(const Name& name, PathView path) {
  if (name.hasVersion()) path.length -= name.getVersion().getCount() + 1;
  return path;
}

bool equalPaths(const PathView& one, const PathView& other) {
  return one.length == other.length && std::memcmp(one.characters, other.characters, one.length) == 0;
}

}  // namespace

ObjectLink::ObjectLink(const Object* object) : hashCode(0), previous(nullptr), next(nullptr), data(nullptr) {
  if (object != nullptr) set(object);
}

// A copy keeps the hash code: it says which bucket the entry is filed in, which a hash set that
// moves its entries relies on even where the object's name has changed since.
ObjectLink::ObjectLink(const ObjectLink& other)
    : hashCode(other.hashCode), previous(nullptr), next(nullptr), data(nullptr) {
  if (other.data != nullptr) join(other.data);
}

ObjectLink& ObjectLink::operator=(const ObjectLink& other) {
  // The hash code says which bucket the entry belongs to (two entries without object still
  // differ by it): a hash set that moves one over the other relies on it.
  if (data == other.data) {
    hashCode = other.hashCode;
    return *this;
  }
  leave();
  if (other.data != nullptr) join(other.data);
  hashCode = other.hashCode;
  return *this;
}

void ObjectLink::set(const Object* object) {
  join(object);
  hashCode = keyHash(object->name);
}

void ObjectLink::join(const Object* object) {
  Object* const target = const_cast<Object*>(object);
  data = target;
  insertBefore(target->mSelfLink);
}

Natural keyHash(const Name& name) {
  const PathView path = withoutVersion(name, fullPathOf(name));
  return Hashing::computeSimpleKeyOver(path.characters, path.length);
}

void ObjectLink::insertBefore(ObjectLink& anchor) {
  previous = anchor.previous;
  next = &anchor;
  anchor.previous->next = this;
  anchor.previous = this;
}

void ObjectLink::unlink() {
  if (previous != nullptr) {
    previous->next = next;
    next->previous = previous;
  }
  previous = nullptr;
  next = nullptr;
}

void ObjectLink::leave() {
  unlink();
  data = nullptr;
}

void ObjectLink::closeOnSelf() {
  hashCode = 0;
  previous = this;
  next = this;
  data = nullptr;
}

const Name& ObjectLink::getName() const { return data != nullptr ? data->name : Name::getEmptyName(); }

bool ObjectLink::isPlaceHolder() const { return data != nullptr && data->isPlaceHolder(); }

bool ObjectLink::operator==(const ObjectLink& other) const {
  if (data == nullptr || other.data == nullptr) return data == other.data;
  return data->name == other.data->name;
}

bool ObjectLink::matches(const Name& key) const {
  const Name& own = getName();
  if (key.hasOwner()) return own == key;
  const PathView path = fullPathOf(own);
  return equalPaths(key.hasVersion() ? path : withoutVersion(own, path), fullPathOf(key));
}

void ObjectLink::replacePlaceHolder(const Object* object) const {
  if (!isPlaceHolder()) return;
  if (object != nullptr) {
    (void)const_cast<Object*>(object)->resolve(*this);
    return;
  }
  ObjectLink* const self = const_cast<ObjectLink*>(this);
  const ObjectLink* const anchor = &data->mSelfLink;
  for (ObjectLink* entry = self->next; entry != self;) {
    ObjectLink* const following = entry->next;
    if (entry != anchor) entry->leave();
    entry = following;
  }
  self->leave();
}

}  // namespace ObjectsInternal
