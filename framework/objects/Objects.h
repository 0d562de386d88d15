// Objects: a container of the object tree. Every object whose nearest container above it is
// this one (its root) is registered here under the full path of its name when it is named, and
// every lookup by name ends here. A named container registers itself under its own name.
//
// The container deletes objects only through deleteObject and deleteAllObjects; removing an
// entry or destroying the container leaves the objects alive.
//
// `lock` guards the item set in every addition, lookup and removal; it is never held while
// objects are unloaded or deleted, or while hooks run.
#pragma once

#include "framework/objects/Object.h"
#include "framework/objects/ObjectsList.h"
#include "framework/reflection/Instance.h"
#include "platform/base/Atomic.h"
#include "platform/base/Lock.h"

class Objects : public Object {
 public:
  typedef ObjectsInternal::ObjectsList ItemList;

  Objects();
  // As Objects(), then registered in its own item set under its name.
  explicit Objects(const String& name);
  Objects(const Objects&) = delete;
  // Object's assignment, the entries of other's item set (on the same objects), deleteFlag; the
  // lock and the item set's owner stay. Takes no lock.
  Objects& operator=(const Objects& other);

  const Descriptor* getDescriptor() const override;
  // The registered objects are not deleted.
  ~Objects() override;
  // A container is its own root.
  Objects* getRoot() const override { return const_cast<Objects*>(this); }

  // Registers item under the full path of its name, unless a real object holds that path (then
  // a warning names the refused object). An entry of a placeholder passes to item with every
  // link to the placeholder. Always 0; calls no hook.
  Status addObject(Object* item);
  // Whether this container owns the name: always without an owner part of its own; otherwise
  // the ports must agree and the name's host be 127.0.0.1, this container's host or one of the
  // machine's public addresses.
  bool getIsOwner(const Name& other) const;

  // The registered object of that name, or null. A name without version that finds a version
  // gives the latest of its history (null without history).
  const Object* getObject(const Name& name) const;
  // getObject, then the object ready for writing.
  Object* editObject(const Name& name);
  // The name of the object getObject finds, copied under the lock, so that its deletion on
  // another thread waits for the copy; false when none is found.
  bool copyObjectName(const Name& name, Name& copy) const;
  // "object$field/path": the object's field reached by the path; without '$' (or with it first)
  // the whole text names an object. An empty instance when nothing is found.
  Instance getInstance(const String& path) const;
  // Takes item's entry out (item must be the registered object); the object stays. Null: nothing.
  void removeObject(Object* item);
  // onUnload, the entry taken out, then the object deleted. Null: nothing.
  void deleteObject(Object* item);
  // Whether a polymorphic member of this container or of an object registered here holds item
  // (its holder deletes it then, not the container). Walks the whole tree.
  bool holdsAsMember(const Object* item) const;

  // Locks every working version registered here (and the working versions they link to) into
  // one new Commit named "commits/<guid>" under this container, with the comment.
  void commitAll(const String& comment);

  // The next value of the process-wide counter (1 first) that also numbers Object::setName().
  static Natural generateID();

  ItemList& getItems() { return items; }
  const ItemList& getItems() const { return items; }

  // "Objects" (superclass "Object"): the field "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  ItemList items;
  mutable Lock lock;
  Atomic deleteFlag;  // 1 once deleteAllObjects began

 protected:
  // Unloads every registered object, then this container, before any is deleted; then deletes
  // them and leaves the item set empty, the container's own entry included. An object that a
  // polymorphic member of this container or of a registered object owns is left to its holder.
  void deleteAllObjects();

 private:
  friend class Object;

  // Under the lock: the entry of item's name taken out when it refers to item; whether it did.
  bool removeEntryOf(const Object* item);
  // item named wanted, for an object whose parent now leads to the root to (null: none): its
  // entry here, when it has one, leaves this item set and item is entered in to's, with a
  // warning when another object holds wanted there; without an entry here it is only renamed.
  void moveObject(Object* item, const Name& wanted, Objects* to);
  // Under the lock: item named wanted, and its entry here (if it has one) moved to that name;
  // without one it is entered as addObject enters it when enter is set. False, nothing
  // changed, when item is registered here and another object holds wanted.
  bool renameObject(Object* item, const Name& wanted, bool enter);
  // With the lock held: item entered under its name; the real object that holds the name
  // instead, or null.
  const Object* enterLocked(Object* item);
  void warnNameHeld(const Object* item) const;
  // Under the lock: what getObject finds.
  const Object* findLocked(const Name& name) const;
};
