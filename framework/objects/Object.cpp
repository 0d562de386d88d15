#include "framework/objects/Object.h"

#include "framework/reflection/Descriptors.h"
#include "framework/reflection/ClassDescriptor.h"
#include "platform/base/Log.h"

#define VORN_OBJECT_SOURCE "Common/Framework/Object"

using ObjectsInternal::ObjectLink;

Object::Object()
    : transient(0),
      placeholder(0),
      notPersistent(0),
      locked(false),
      copyOnWrite(false),
      versioned(false),
      notificationQuencherCount(0) {
  links.set(this);
  mSelfLink.closeOnSelf();
}

Object::Object(const String& text) : Object() { setName(Name(text)); }

Object::Object(const Object& other) : Object() { *this = other; }

Object& Object::operator=(const Object& other) {
  if (this == &other) return *this;
  name = other.name;
  parent = other.parent;
  history = other.history;
  transient = other.transient;
  placeholder = other.placeholder;
  notPersistent = other.notPersistent;
  locked = other.locked;
  copyOnWrite = other.copyOnWrite;
  versioned = other.versioned;
  notificationQuencherCount = other.notificationQuencherCount;
  return *this;
}

Object::~Object() {
  // 1. Leave the root's item set.
  if (const Object* up = getParent()) {
    if (Objects* root = up->getRoot()) unregisterFromRoot(*root);
  }
  // 2. Every link that points here becomes empty.
  LinkNode* const head = &links;
  for (LinkNode* node = head->next; node != head; node = head->next) static_cast<LinkBase*>(node)->detach();
  // 3. Every entry that refers here keeps a null object; then the anchor leaves the ring.
  for (ObjectLink* entry = mSelfLink.next; entry != nullptr && entry != &mSelfLink; entry = entry->next) {
    entry->data = nullptr;
  }
  mSelfLink.leave();
  // 4. history, parent, name and the anchor of links go with the members, in that order.
}

// ---- reflection ----

// The one class descriptor that leaves structureType clear.
const Descriptor* Object::getClassDescriptor() {
  return ClassDescriptor<Object>::get(
      "Object", nullptr,
      [](Descriptor& descriptor) {
        // A name set by reflection registers the object as setName does.
        if (Field* field = descriptor.addField("name", VORN_FIELD_PLACE(Object, name))) {
          field->setCustomSetter<Name, Object>(&Object::setName);
        }
        // The version state belongs to one object: a clone starts with its own. (Each added
        // field moves the others, so each is marked before the next is added.)
        const struct {
          const char* name;
          const bool* place;
        } versionState[] = {{"locked", VORN_FIELD_PLACE(Object, locked)},
                            {"copyOnWrite", VORN_FIELD_PLACE(Object, copyOnWrite)},
                            {"versioned", VORN_FIELD_PLACE(Object, versioned)}};
        for (const auto& member : versionState) {
          if (Field* field = descriptor.addField(member.name, member.place)) field->clonable = 0;
        }
        addLinkFields(descriptor);
      },
      false);
}

Object* Object::getAsObject(const Descriptor* type) const {
  const Descriptor* own = getDescriptor();
  return own != nullptr && type != nullptr && own->isADescriptor(type) ? const_cast<Object*>(this) : nullptr;
}

// ---- virtual operations ----

const Descriptor* Object::getDescriptor() const { return getClassDescriptor(); }

Objects* Object::getRoot() const {
  const Object* up = getParent();
  return up != nullptr ? up->getRoot() : nullptr;
}

void Object::onLoad() {}
void Object::onDeserialized() {}
void Object::onUnload() {}
void Object::onAddedToRoot() {}

Status Object::onNotify(Object* source) {
  if (parent.isEmpty()) return STATUS_SUCCESS;
  Object* const item = parent.edit();
  if (item == nullptr) return STATUS_SUCCESS;
  const Status status = item->onNotify(source);
  if (status.isFailure()) {
    return Log::report(status, "item->onNotify(source)", "Status Object::onNotify(Object *)", VORN_OBJECT_SOURCE,
                       256);
  }
  return STATUS_SUCCESS;
}

// ---- naming ----

Status Object::setName(const Name& newName) {
  const Object* const up = getParent();
  if (up == nullptr) {
    name = newName;
    return STATUS_SUCCESS;
  }
  name = resolveNameBelowParent(newName);
  if (Objects* root = up->getRoot()) registerInRoot(*root);
  return STATUS_SUCCESS;
}

// ---- versions ----

Object* Object::edit() const { return const_cast<Object*>(this)->edit(); }

bool Object::canEdit() const {
  if (history.isEmpty()) return true;
  return versioned && locked && copyOnWrite && isLatestInHistory();
}

// ---- back-links ----

Status Object::replaceWith(const Object* other) {
  links.replaceObject(other);
  return STATUS_SUCCESS;
}

Status Object::swapLinks(Object* other) {
  links.swap(other->links);
  return STATUS_SUCCESS;
}

// ---- container entries ----

void Object::registerObjectLink(ObjectLink* link) {
  link->unlink();
  link->insertBefore(mSelfLink);
}

Status Object::resolve(const ObjectLink& link) {
  Object* const stand = link.data;
  if (stand == nullptr || !stand->isPlaceHolder()) return STATUS_SUCCESS;
  links.replacePlaceHolder(stand);
  if (link.data == nullptr || !link.data->isPlaceHolder()) return STATUS_SUCCESS;
  // The entries in their ring order after link, the placeholder's anchor left out, link last.
  ObjectLink* const last = const_cast<ObjectLink*>(&link);
  ObjectLink* const anchor = &stand->mSelfLink;
  const Natural hashValue = name.getHash();
  ObjectLink* entry = last->next;
  for (;;) {
    ObjectLink* const following = entry->next;
    if (entry != anchor) {
      entry->unlink();
      entry->data = this;
      entry->insertBefore(mSelfLink);
      entry->hashCode = hashValue;
    }
    if (entry == last) break;
    entry = following;
  }
  return STATUS_SUCCESS;
}

bool operator<(const Object& one, const Object& other) { return one.name < other.name; }
