#include "framework/objects/Objects.h"

#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/collections/ListBasedDescriptor.h"
#include "framework/collections/ReferencedItemBaseDescriptor.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/reflection/ClassDescriptor.h"
#include "framework/reflection/FieldInstance.h"
#include "platform/base/Log.h"
#include "platform/base/NetworkInterfaceManager.h"

using ObjectsInternal::ObjectLink;

namespace {

// Objects are named on several threads: a number handed out twice would lose a registration.
std::atomic<Natural> gNextId{0};

typedef std::unordered_set<const Object*> HeldObjects;
typedef std::unordered_map<const Descriptor*, bool> HoldingTypes;

bool hasFields(const Descriptor* type) { return type->structureType != 0 || type->getBegin() != type->getEnd(); }

// Whether a value of the type may own an object through a polymorphic member, from the type
// alone, so the walk below skips lists of values and structures without such members. A type
// met again while it is looked at counts as one that may.
bool mayHold(const Descriptor* type, HoldingTypes& known) {
  if (type == nullptr || type->isLink()) return false;
  if (type->isPolymorphicItem()) return true;
  const auto found = known.find(type);
  if (found != known.end()) return found->second;
  known[type] = true;
  bool result = false;
  if (type->isArray()) {
    const Descriptor* const item = static_cast<const ListBasedDescriptor*>(type)->child;
    result = item == nullptr || mayHold(item, known);
  } else if (hasFields(type)) {
    for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd() && !result; ++field) {
      result = mayHold(field->getType(), known);
    }
  }
  known[type] = result;
  return result;
}

// The objects that polymorphic members below value own, and what those own in turn. Links own
// nothing and are not followed.
void collectHeld(const Instance& value, HeldObjects& held, HoldingTypes& known) {
  const Descriptor* const type = value.descriptor;
  if (value.instance == nullptr || !mayHold(type, known)) return;
  if (type->isPolymorphicItem()) {
    const Instance item = static_cast<const ReferencedItemBaseDescriptor*>(type)->getReferencedItem(value.instance);
    if (item.instance == nullptr || item.descriptor == nullptr) return;
    // Ownership is a tree; an object met twice is not walked twice.
    if (item.descriptor->isADescriptor(Object::getClassDescriptor()) &&
        !held.insert(static_cast<const Object*>(item.instance)).second) {
      return;
    }
    collectHeld(item, held, known);
  } else if (type->isArray()) {
    StoredEnumerator<Instance> items;
    type->getEnumerable(items, value);
    Instance item;
    while (items.getNext(item)) collectHeld(item, held, known);
  } else {
    for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd(); ++field) {
      collectHeld(Instance(field->getInstance(value.instance), field->getType()), held, known);
    }
  }
}

// What the polymorphic members of the container and of the objects registered in it hold.
void collectHeldByMembers(const Objects& root, HeldObjects& held) {
  HoldingTypes known;
  std::vector<const Object*> registered;
  {
    // The container's own walk reads its item set.
    LockHolder locked(root.lock);
    collectHeld(Instance(&root, root.getDescriptor()), held, known);
    for (const ObjectLink* entry = root.items.getBegin(); entry != root.items.getEnd(); ++entry) {
      if (entry->get() != nullptr) registered.push_back(entry->get());
    }
  }
  for (const Object* object : registered) collectHeld(Instance(object, object->getDescriptor()), held, known);
}

}  // namespace

Objects::Objects() {
  items.initialize(this);
  // The machine's addresses are read now, so that no ownership test queries them under the lock.
  NetworkInterfaceManager::edit();
}

Objects::Objects(const String& text) : Object(text) {
  items.initialize(this);
  NetworkInterfaceManager::edit();
  (void)addObject(this);
}

Objects& Objects::operator=(const Objects& other) {
  if (this == &other) return *this;
  Object::operator=(other);
  items = other.items;
  deleteFlag = other.deleteFlag;
  return *this;
}

Objects::~Objects() = default;

const Descriptor* Objects::getDescriptor() const { return getClassDescriptor(); }

const Descriptor* Objects::getClassDescriptor() {
  return ClassDescriptor<Objects>::get("Objects", &Object::getClassDescriptor,
                                       [](Descriptor& d) { d.addField("items", VORN_FIELD_PLACE(Objects, items)); });
}

Natural Objects::generateID() { return gNextId.fetch_add(1) + 1; }

// ---- ownership ----

bool Objects::getIsOwner(const Name& other) const {
  if (!name.hasOwner()) return true;
  if (name.getOwnerHostPort() != other.getOwnerHostPort()) return false;
  const String host = other.getOwnerHostIp();
  if (host == "127.0.0.1" || host == name.getOwnerHostIp()) return true;
  return NetworkInterfaceManager::edit()->isPublicIp(host);
}

// ---- registration ----

Status Objects::addObject(Object* item) {
  if (item == nullptr) return STATUS_SUCCESS;
  const Object* holder = nullptr;
  {
    LockHolder held(lock);
    holder = enterLocked(item);
  }
  if (holder != nullptr) warnNameHeld(item);
  return STATUS_SUCCESS;
}

const Object* Objects::enterLocked(Object* item) {
  const ItemList::Accessor entry = items.findItem(item->name);
  if (entry == items.getEnd()) {
    items.insertItem(ObjectLink(item));
  } else if (entry->isPlaceHolder()) {
    (void)item->resolve(*entry);
  } else if (entry->get() != item) {
    return entry->get();
  }
  return nullptr;
}

void Objects::warnNameHeld(const Object* item) const {
  Log::warning(String::format("\"%0\" is not registered in \"%1\": another object holds its name",
                              item->name.getFullName(), name.getFullName())
                   .get());
}

bool Objects::renameObject(Object* item, const Name& wanted, bool enter) {
  const Object* holder = nullptr;
  {
    // Readers copy names under this lock (copyObjectName): the name changes only inside it.
    LockHolder held(lock);
    const ItemList::Accessor own = items.findItem(item->name);
    const bool registered = own != items.getEnd() && own->get() == item;
    if (registered) {
      // Taking the other object's name would leave this one registered nowhere.
      const ItemList::Accessor taken = items.findItem(wanted);
      if (taken != items.getEnd() && taken->get() != item && taken->get() != nullptr && !taken->isPlaceHolder()) {
        return false;
      }
      items.removeItem(own);
    }
    item->name = wanted;
    if (registered || enter) holder = enterLocked(item);
  }
  if (holder != nullptr) warnNameHeld(item);
  return true;
}

bool Objects::removeEntryOf(const Object* item) {
  LockHolder held(lock);
  const ItemList::Accessor entry = items.findItem(item->name);
  if (entry == items.getEnd() || entry->get() != item) return false;
  items.removeItem(entry);
  return true;
}

void Objects::moveObject(Object* item, const Name& wanted, Objects* to) {
  if (removeEntryOf(item) && to != nullptr) {
    // As a re-parented object is entered: under the name, unless another object holds it there.
    (void)to->renameObject(item, wanted, true);
  } else {
    item->name = wanted;
  }
}

void Objects::removeObject(Object* item) {
  if (item != nullptr) removeEntryOf(item);
}

void Objects::deleteObject(Object* item) {
  if (item == nullptr) return;
  item->onUnload();
  removeEntryOf(item);
  delete item;
}

bool Objects::holdsAsMember(const Object* item) const {
  if (item == nullptr) return false;
  HeldObjects held;
  collectHeldByMembers(*this, held);
  return held.count(item) != 0;
}

void Objects::deleteAllObjects() {
  deleteFlag = 1;
  // Every object is unloaded before any is deleted. (The objects themselves, not their next
  // versions: editing frozen objects now would clone them only to delete them.)
  for (Integer i = 0;; ++i) {
    Object* object = nullptr;
    {
      LockHolder held(lock);
      if (i >= items.getCount()) break;
      object = items.getBegin()[i].get();
    }
    if (object != nullptr && object != this) object->onUnload();
  }
  onUnload();
  removeEntryOf(this);
  // An object that a polymorphic member owns goes with its holder, which is registered here too
  // (or is this container): deleting it here as well would delete it twice.
  HeldObjects held;
  collectHeldByMembers(*this, held);
  for (;;) {
    Object* object = nullptr;
    {
      LockHolder held(lock);
      if (items.getCount() == 0) break;
      const ItemList::Accessor first = items.getBegin();
      object = first->get();
      // Its destructor then finds no root and leaves this container alone.
      if (object != nullptr && object != this) object->parent.detach();
      items.removeItem(first);
    }
    if (object != this && held.count(object) == 0) delete object;
  }
}

// ---- lookups ----

const Object* Objects::findLocked(const Name& wanted) const {
  const ItemList::Accessor entry = items.findItem(wanted);
  const Object* found = entry != items.getEnd() ? entry->get() : nullptr;
  if (found != nullptr && !wanted.hasVersion() && found->name.hasVersion()) {
    // The name stands for the object: its newest version.
    const ObjectHistory* const versions = found->history.get();
    found = versions != nullptr ? versions->getLatest() : nullptr;
  }
  return found;
}

const Object* Objects::getObject(const Name& wanted) const {
  LockHolder held(lock);
  return findLocked(wanted);
}

bool Objects::copyObjectName(const Name& wanted, Name& copy) const {
  LockHolder held(lock);
  const Object* const found = findLocked(wanted);
  if (found == nullptr) return false;
  copy = found->name;
  return true;
}

Object* Objects::editObject(const Name& wanted) {
  const Object* found = getObject(wanted);
  return found != nullptr ? found->edit() : nullptr;
}

Instance Objects::getInstance(const String& path) const {
  const Integer dollar = path.indexOf('$');
  const bool hasField = dollar >= 1;
  const Object* object = getObject(Name(hasField ? path.getSubString(0, dollar) : path));
  if (object == nullptr) return Instance();
  if (!hasField) return Instance(object, object->getDescriptor());
  FieldInstance cursor(object);
  // A path that does not walk gives nothing rather than the place where the walk stopped.
  if (!cursor.moveToField(path.getSubString(dollar + 1))) return Instance();
  return cursor.getInstance();
}
