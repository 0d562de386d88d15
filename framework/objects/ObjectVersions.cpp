// Versions of objects: the next version of a committed copy-on-write object and the propagation
// of the change to the committed objects that link to it; the walk over every link an object
// holds; commits and their histories.
#include <algorithm>
#include <atomic>
#include <functional>

#include "framework/objects/Commit.h"
#include "framework/objects/Object.h"
#include "framework/objects/ObjectHistory.h"
#include "framework/objects/Objects.h"
#include "framework/reflection/Descriptor.h"
#include "platform/base/Guid.h"
#include "platform/base/Log.h"
#include "platform/base/Values.h"

#define VORN_VERSIONS_SOURCE "Common/Framework/Object"

namespace {

std::atomic<Object::Cloner> gCloner{nullptr};

// The objects whose edit() runs on this thread, innermost first, with the next version once it
// is known: committed copy-on-write objects that link to one another in a cycle bring the
// propagation back to an object being edited, which then answers the version it is making.
struct EditFrame {
  const Object* object;
  Object* next;
  EditFrame* outer;
};
thread_local EditFrame* gEditing = nullptr;

class EditScope {
 public:
  explicit EditScope(const Object* object) : mFrame{object, nullptr, gEditing} { gEditing = &mFrame; }
  ~EditScope() { gEditing = mFrame.outer; }
  EditScope(const EditScope&) = delete;
  EditScope& operator=(const EditScope&) = delete;
  void setNext(Object* next) { mFrame.next = next; }

  // The frame of object when its edit() is running on this thread.
  static const EditFrame* find(const Object* object) {
    for (const EditFrame* frame = gEditing; frame != nullptr; frame = frame->outer) {
      if (frame->object == object) return frame;
    }
    return nullptr;
  }

 private:
  EditFrame mFrame;
};

// An enumeration's value is a number: the fields up its descriptor's chain describe the
// descriptor, not the value.
bool hasFields(const Descriptor* type) {
  return !type->isEnum() && (type->structureType != 0 || type->getBegin() != type->getEnd());
}

}  // namespace

// ---- the next version ----

void Object::installCloner(Cloner cloner) { gCloner.store(cloner); }

Object* Object::clone(const Name& newName) const {
  const Cloner cloner = gCloner.load();
  if (cloner == nullptr) {
    (void)Log::report(STATUS_FAILURE, "cloner != nullptr", __PRETTY_FUNCTION__, VORN_VERSIONS_SOURCE, __LINE__);
    return nullptr;
  }
  Object* const copy = cloner(this, newName);
  if (copy == nullptr) return nullptr;
  copy->locked = false;
  copy->copyOnWrite = false;
  copy->versioned = false;
  return copy;
}

Name Object::buildNextReleaseName() const {
  I64 version = 0;
  if (stringToValue(name.getVersion(), version) == STATUS_FAILURE || version < 0) version = 0;
  String text;
  valueToString(version + 1, text);
  return Name(name.getBaseName(), text);
}

Object* Object::edit() {
  if (!versioned || !locked) return this;
  if (const EditFrame* running = EditScope::find(this)) return running->next;
  // A committed version that is not copy-on-write, or not its history's latest, has no next
  // version: its flags were set by hand (they are reflected fields), or an older version was
  // reached through a link.
  if (!copyOnWrite || (!history.isEmpty() && !isLatestInHistory())) {
    (void)Log::report(STATUS_FAILURE, "copyOnWrite && (history.isEmpty() || isLatestInHistory())", __PRETTY_FUNCTION__,
                VORN_VERSIONS_SOURCE, __LINE__);
    return nullptr;
  }
  Objects* const root = getRoot();
  if (root == nullptr) return nullptr;
  EditScope scope(this);
  const Name nextName = buildNextReleaseName();
  Object* next = nullptr;
  if (const Object* found = root->getObject(nextName)) next = found->edit();
  if (next == nullptr) next = clone(nextName);
  if (next == nullptr) return nullptr;
  scope.setNext(next);
  if (!history.isEmpty()) {
    if (ObjectHistory* const own = history.edit()) {
      // Lookups of the name without version go through it under the root's lock.
      LockHolder held(root->lock);
      own->latest = next;
    }
  }
  next->versioned = true;
  next->locked = false;
  next->copyOnWrite = true;
  next->setLinksOwner();
  List<Object*> owners;
  getObjectsToUpdate(owners);
  updateAllObjectsOwned(owners);
  updateLinksNewObject(next);
  return next;
}

void Object::getObjectsToUpdate(List<Object*>& list) const {
  for (const LinkNode* node = links.next; node != &links; node = node->next) {
    Object* const owner = static_cast<const LinkBase*>(node)->owner;
    if (owner == nullptr || !owner->locked || !owner->copyOnWrite) continue;
    if (!owner->history.isEmpty() && !(owner->versioned && owner->isLatestInHistory())) continue;
    bool seen = false;
    for (Integer i = 0; i < list.getCount() && !seen; ++i) seen = list[i] == owner;
    if (!seen) list.pushBackItem(owner);
  }
}

void Object::updateAllObjectsOwned(const List<Object*>& oldList) {
  for (Integer i = 0; i < oldList.getCount(); ++i) oldList[i]->edit();
}

bool Object::isNeedToUseNewObject(const LinkBase* item) {
  const Object* const owner = item->owner;
  return owner != nullptr && !owner->locked && owner->versioned;
}

void Object::updateLinksNewObject(Object* newObject) {
  LinkNode* const head = &links;
  for (LinkNode* node = head->next; node != head;) {
    LinkNode* const following = node->next;
    LinkBase* const link = static_cast<LinkBase*>(node);
    // Leaves this ring and joins the tail of the new version's.
    if (isNeedToUseNewObject(link)) link->assign(newObject);
    node = following;
  }
}

// ---- the links an object holds ----

void Object::setLinkOwner(LinkBase* link) { link->setOwner(this); }

void Object::setLinksOwner() { applyChangeToLinks(LinkChange(this, &Object::setLinkOwner)); }

void Object::applyChangeToLinks(const LinkChange& change) {
  if (!change) return;
  applyChangeToLinks(Instance(this, getDescriptor()), change);
}

void Object::applyChangeToLinks(const Instance& top, const LinkChange& change) {
  const Descriptor* const type = top.descriptor;
  if (type == nullptr || top.instance == nullptr || !change) return;
  if (type->isLink()) {
    change(static_cast<LinkBase*>(top.instance));
  } else if (type->isArray()) {
    applyChangeToLinksToList(top, change);
  } else if (hasFields(type)) {
    applyChangeToLinksToFields(top, change);
  }
}

void Object::applyChangeToLinksToFields(const Instance& top, const LinkChange& change) {
  const Descriptor* const type = top.descriptor;
  for (Descriptor::Accessor field = type->getBegin(); field != type->getEnd(); ++field) {
    const Descriptor* const fieldType = field->getType();
    if (fieldType == nullptr) continue;
    void* const value = field->getInstance(top.instance);
    if (fieldType->isLink()) {
      change(static_cast<LinkBase*>(value));
    } else if (fieldType->isArray()) {
      applyChangeToLinksToList(Instance(value, fieldType), change);
    } else if (hasFields(fieldType)) {
      applyChangeToLinksToFields(Instance(value, fieldType), change);
    }
  }
}

void Object::applyChangeToLinksToList(const Instance& top, const LinkChange& change) {
  StoredEnumerator<Instance> items;
  top.descriptor->getEnumerable(items, top);
  Instance item;
  while (items.getNext(item)) {
    if (item.descriptor == nullptr || item.instance == nullptr) continue;
    if (item.descriptor->isLink()) {
      change(static_cast<LinkBase*>(item.instance));
    } else if (item.descriptor->isArray()) {
      applyChangeToLinksToList(item, change);
    } else if (hasFields(item.descriptor)) {
      applyChangeToLinksToFields(item, change);
    }
  }
}

// ---- commits ----

Object::ObjectsCommitting::ObjectsCommitting(Object* owner, const String& comment) : commit(nullptr) {
  Objects* const root = owner != nullptr ? owner->getRoot() : nullptr;
  VORN_ASSERT(root != nullptr, VORN_VERSIONS_SOURCE);
  commit = new Commit();
  commit->parent = root;
  (void)commit->setName(Name(String::format("%0%1", "commits/", Guid::getNew())));
  commit->comment = comment;
}

void Object::ObjectsCommitting::finish() {
  Object** const begin = lockedObjects.getBegin();
  Object** const end = lockedObjects.getEnd();
  // The order of links: unnamed objects by address, then by name; of equally named objects the
  // first committed stays, as an insertion into the set would keep it.
  const auto before = [](const Object* one, const Object* other) {
    const bool unnamed = one->name.isEmpty();
    if (unnamed != other->name.isEmpty()) return unnamed;
    if (unnamed) return std::less<const Object*>()(one, other);
    return one->name < other->name;
  };
  std::stable_sort(begin, end, before);
  Commit::ObjectSet& objects = commit->objects;
  const bool fresh = objects.getCount() == 0;
  if (fresh) objects.setCapacity(static_cast<int>(lockedObjects.getCount()));
  for (Object** item = begin; item != end; ++item) {
    if (item != begin && !before(item[-1], *item)) continue;  // equivalent to the one before
    if (fresh) {
      objects.data.pushBackItem(Link<Object>(*item));
    } else {
      objects.insertItem(Link<Object>(*item));
    }
  }
  lockedObjects.setEmpty();
}

void Object::ObjectsCommitting::commitLinks(LinkBase* link) {
  Object* const target = link->data;
  // By the target's own state: an equally named other object is still committed.
  if (target == nullptr || !target->versioned || target->locked) return;
  target->commit(this);
}

void Object::commit(ObjectsCommitting* committing) {
  if (!versioned || locked) return;
  ObjectHistory* own = nullptr;
  if (!history.isEmpty()) {
    own = history.edit();
  } else {
    own = new ObjectHistory(this);
    own->parent = this;
    (void)own->setName(Name(String::format("%0%1", "History/", Guid::getNew())));
    if (Objects* const root = getRoot()) {
      LockHolder held(root->lock);  // as the latest version: read by lookups under it
      history = own;
    } else {
      history = own;
    }
  }
  locked = true;
  setLinksOwner();
  if (own != nullptr) own->entries.pushBackItem(ObjectHistory::Entry(committing->commit, this));
  committing->lockedObjects.pushBackItem(this);
  applyChangeToLinks(LinkChange(committing, &ObjectsCommitting::commitLinks));
}

void Objects::commitAll(const String& comment) {
  ObjectsCommitting committing(this, comment);
  List<Object*> working;
  {
    LockHolder held(lock);
    for (Integer i = 0; i < items.getCount(); ++i) {
      Object* const item = items.getBegin()[i].get();
      if (item != nullptr && item->versioned && !item->locked) working.pushBackItem(item);
    }
  }
  // An object reached through an earlier one's links is committed already.
  for (Integer i = 0; i < working.getCount(); ++i) {
    if (working[i]->versioned && !working[i]->locked) working[i]->commit(&committing);
  }
  committing.finish();
}

// ---- taking another object's place ----

namespace {

bool isAncestorOf(const Object* above, const Object* below) {
  for (const Object* up = below->getParent(); up != nullptr; up = up->getParent()) {
    if (up == above) return true;
  }
  return false;
}

}  // namespace

Status Object::swapIdentity(Object* other) {
  if (other == nullptr || other == this) return STATUS_SUCCESS;
  // Below each other, one would become its own ancestor: every walk up the parents would loop.
  if (isAncestorOf(this, other) || isAncestorOf(other, this)) {
    (void)Log::report(STATUS_FAILURE, "neither object below the other", __PRETTY_FUNCTION__, VORN_VERSIONS_SOURCE,
                __LINE__);
    return STATUS_FAILURE;
  }
  if (Objects* const own = registeringRoot()) own->removeEntryOf(this);
  if (Objects* const theirs = other->registeringRoot()) theirs->removeEntryOf(other);
  const Link<Object> keptParent(parent);
  const Name keptName = name;
  parent = other->parent;
  name = other->name;
  other->parent = keptParent;
  other->name = keptName;
  // Each goes where its new parent's lookups search.
  if (Objects* const own = registeringRoot()) (void)own->addObject(this);
  if (Objects* const theirs = other->registeringRoot()) (void)theirs->addObject(other);
  return STATUS_SUCCESS;
}

void upgradeToTypeObject(Object* item, const Object* from) {
  if (item == nullptr || from == nullptr) {
    (void)Log::report(STATUS_FAILURE, "item != nullptr && from != nullptr", __PRETTY_FUNCTION__, VORN_VERSIONS_SOURCE,
                __LINE__);
    return;
  }
  Object* const old = from->edit();
  Objects* const root = old != nullptr ? old->getRoot() : nullptr;
  Objects* const editable = root != nullptr && root->getAs<Objects>() != nullptr ? root->editAs<Objects>() : nullptr;
  if (editable == nullptr) {
    (void)Log::report(STATUS_FAILURE, "root of class Objects", __PRETTY_FUNCTION__, VORN_VERSIONS_SOURCE, __LINE__);
    return;
  }
  editable->removeObject(old);
  item->parent = old->parent;
  (void)item->setName(old->name);
  old->links.replaceObject(item);
}
