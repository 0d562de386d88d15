// Object: the base of every named, reflected and persistent object of the framework. An object
// has a name, an optional parent (and through it a root, the nearest container above it), the
// ring of the links that point at it (`links`), the ring of the container entries that refer to
// it (anchored in `mSelfLink`), three status bits, a version state and a descriptor.
//
// When an object is destroyed every Link and every container entry that still refers to it
// reads null afterwards: references never dangle.
//
// Unguarded: changes to one object and the tree around it are serialised by the caller; only
// the quencher count is atomic.
#pragma once

#include <utility>

#include "framework/objects/Link.h"
#include "framework/reflection/Argument.h"
#include "platform/base/Delegate.h"
#include "framework/objects/LinkNode.h"
#include "framework/objects/ObjectLink.h"
#include "platform/base/Atomic.h"
#include "platform/base/Name.h"
#include "platform/base/Status.h"

class Descriptor;
class Instance;
class Commit;
class ObjectCallsAccess;
class ObjectHistory;
class ObjectRef;
class Objects;

class Object {
 public:
  Object();
  // As Object(), then named from the text (with no parent this only assigns the name).
  explicit Object(const String& name);
  // A copy starts with no back-links and no container entries.
  Object(const Object& other);
  // Copies name, parent and history links, the bits, the flags and the quencher count; never
  // the rings of links and entries that refer to this object. A registered object's entry
  // follows: renamed in its root, or moved to the root the new parent leads to.
  Object& operator=(const Object& other);

  // ---- virtual operations, in slot order ----

  // The descriptor of the object's own (most derived) class.
  virtual const Descriptor* getDescriptor() const;
  virtual ~Object();
  // The nearest container above: the parent's root, null without parent.
  virtual Objects* getRoot() const;
  virtual void onLoad();
  virtual void onDeserialized();
  virtual void onUnload();
  virtual void onAddedToRoot();
  // Passes the notification up to the parent (taken for writing); 0 without parent.
  virtual Status onNotify(Object* source);

  // ---- reflection ----

  // The class descriptor "Object": no superclass, not a structure by flag (it is one through
  // its fields). Built on the first call, or taken from the registry when one of that name is
  // registered already.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- navigation and naming ----

  // The parent; null without one and while the parent is a placeholder.
  const Object* getParent() const { return static_cast<const Object*>(parent.data); }
  // This object when its class is type or derives from it (by type name), else null.
  Object* getAsObject(const Descriptor* type) const;
  // The same test; on success the object ready for writing (edit()), which may be null.
  Object* editAsObject(const Descriptor* type);
  // The two tests against T's class descriptor.
  template <class T>
  const T* getAs() const {
    return static_cast<const T*>(getAsObject(T::getClassDescriptor()));
  }
  template <class T>
  T* editAs() {
    return static_cast<T*>(editAsObject(T::getClassDescriptor()));
  }
  const Name& getName() const { return name; }
  bool isPlaceHolder() const { return placeholder != 0; }
  // Whether links to this object may be made and dropped on any thread (see shareLinks).
  bool hasSharedLinks() const { return sharedLinks; }
  // Without parent, assigns the name (a container's entry in its own item set follows it); with
  // one, resolves it below the parent (Context), moves the object's entry in the parent's root
  // to the new name (or registers it), then calls onAddedToRoot(). The name changes under the
  // root's lock. -1, logged and nothing changed, when the object is registered and another
  // object of its root holds the name; else 0.
  Status setName(const Name& name);
  // Names the object "<parent's name>/<n>" with the next generateID() number and registers it
  // (its entry under an earlier name moves);
  // -1, nothing changed, without parent, without a root that is a container, or when the root
  // cannot be edited.
  Status setName();

  // ---- lookups in the root ----

  // The root's object of that name; null without a root that is a container.
  const Object* getObject(const Name& name) const;
  // The same in the root ready for writing, then the found object's edit(); null at any gap.
  Object* editObject(const Name& name);
  // getObject of "<base name>/<name>" ("<name>" when the base name is empty).
  const Object* getChildObject(const Name& name) const;
  // editObject of "<base name>/<name>" (the '/' also after an empty base name).
  Object* editChildObject(const Name& name);

  // ---- children ----

  // A new object made by the descriptor, with this object as parent and named through setName.
  // Null, with nothing changed, when the descriptor makes nothing or makes something that is
  // not an Object (which it then frees).
  const Object* createChildObject(const Name& childName, const Descriptor* fromDescriptor) const;
  // A new T made from the arguments, with this object as parent and named through setName.
  template <class T, class... Arguments>
  T* createChildObject(const Name& childName, Arguments&&... arguments) const {
    T* child = new T(std::forward<Arguments>(arguments)...);
    adoptChild(*child, childName);
    return child;
  }

  // ---- values ----

  // Sets the field named text (searched up the superclass chain) from the text value, through
  // its setter or its type; the changed callback runs once on success. -1 without log for an
  // unknown field; a failing set is reported and -1 returned.
  Status setProperty(const String& text, const String& value);
  // The field reached by the '/'-separated path (field names, list indexes, map keys) copied into
  // data, through the field's getter when it has one. -1 without log when the path leads
  // nowhere; a failing conversion is reported and -1 returned.
  Status getFieldInstance(const String& path, const Instance& data) const;
  // data stored into that field, through its setter when it has one; then its changed callback.
  // Any result but -1 counts as success.
  Status setFieldInstance(const String& path, const Instance& data);

  // ---- reflected methods ----

  // The reflected method of that name (own class first, then up the superclass chain) called on
  // this object; -1 when there is none, and with a developer log line for one without caller.
  // The caller keeps the arguments.
  Status callMethod(const String& methodName, const List<const Argument*>& arguments) const;
  // The same with the values: one wrapping argument per parameter (a value argument on the
  // caller's value, a pointer argument on the caller's pointer), deleted after the call.
  template <class... P>
  Status call(const String& methodName, const P&... values) const {
    const Argument* storage[sizeof...(P) > 0 ? sizeof...(P) : 1];
    List<const Argument*> arguments;
    ArgumentsInternal::useStorage(arguments, storage, static_cast<int>(sizeof...(P)));
    (arguments.pushBackItem(ArgumentsInternal::wrap(values)), ...);
    return callMethodInner(methodName, arguments);
  }
  // A reference to this object through a local pointer.
  ObjectRef getAsReference() const;

  // ---- other ----

  // Tells the listeners of the process's notification centre that the object is dirty: the
  // object's full name and "/ObjectDirty", with an empty body. -1, nothing sent, when the link's
  // target is null or a placeholder, or when no centre is installed.
  Status doSetObjectAsDirty(Link<Object> objectLink);
  // Where dirty notices go: the notification centre of the process, installed by the master root
  // when it makes its centre (tests install one). Given the path and the body, it answers the
  // broadcast's status.
  typedef Status (*DirtyNoticeSink)(void* context, const String& commandUrl, const String& content);
  static void setDirtyNoticeSink(DirtyNoticeSink sink, void* context);
  // No sink any more when context is the installed one (a root's centre that goes); returns once
  // the notices being sent through it are done.
  static void removeDirtyNoticeSink(void* context);

  // Runs the text command "save" with the object's full name as its one argument (the answer
  // text is dropped) and returns its status.
  Status save();
  // Logs "<descriptor name>=<object name>" at level 1.
  void debug();

  // ---- versions ----

  // The version of this object that may be changed: the object itself when it is not both
  // versioned and locked; for a committed copy-on-write version that is its history's latest
  // (or has no history), its next version, found in the root or cloned, with the committed
  // objects that link to it edited the same way and the links of working versions moved to it.
  // Null without root, when no next version can be made, and (logged) for a committed version
  // that is not copy-on-write or not its history's latest; nothing changes then.
  Object* edit();
  Object* edit() const;
  // A copy of the clonable fields under name, made by the installed cloner (the serializer's,
  // when it is linked); the copy has locked, copyOnWrite and versioned cleared. Null when it
  // cannot be made.
  Object* clone(const Name& name) const;
  typedef Object* (*Cloner)(const Object* source, const Name& name);
  static void installCloner(Cloner cloner);
  // False exactly when versioned and locked.
  bool canWrite() const { return !(versioned && locked); }
  // True without history; otherwise when versioned, locked and copy-on-write and the object
  // is its history's latest.
  bool canEdit() const;

  // ---- back-links ----

  // Every link that points at this object now points at other (empty for null). Always 0.
  Status replaceWith(const Object* other);
  // Exchanges the back-links of the two objects. Always 0.
  Status swapLinks(Object* other);
  // Exchanges the names and parents of the two objects, and with them their entries: each is
  // entered into the root of its new parent (the two roots are locked one after the other).
  // Links, histories and every other field stay. 0; -1 (nothing changed) when one of the two
  // is below the other.
  Status swapIdentity(Object* other);

  // ---- container entries ----

  // Puts link into this object's entry ring just before the anchor (registration order); the
  // entry's own object and hash code are not touched.
  void registerObjectLink(ObjectsInternal::ObjectLink* link);
  // When link refers to a placeholder, this object takes the placeholder's place: the links and
  // the entries of the placeholder pass to it. Always 0.
  Status resolve(const ObjectsInternal::ObjectLink& link);

  // ---- notifications ----

  bool notificationQuench() const { return notificationQuencherCount.get() > 0; }

  // ---- members, in this order ----

  Links links;                    // ring of the links that target this object; hook: the object
  Name name;
  Link<Object> parent;
  Link<ObjectHistory> history;
  U8 transient : 1;                // left out when saved through a context
  U8 placeholder : 1;              // stands in for an object not loaded yet
  U8 notPersistent : 1;
  bool locked;
  bool copyOnWrite;
  bool versioned;
  bool sharedLinks;                // its ring of links is changed under the shared rings' lock
  Atomic notificationQuencherCount;
  ObjectsInternal::ObjectLink mSelfLink;  // anchor of the ring of entries that refer to this object

 protected:
  // Re-parents instance under this object: its entry under the current name leaves the root it
  // is registered in, then it gets this parent and is named (and registered) again.
  void addChildObjectImpl(Object* instance, const Name& childName) const;
  // For a long-lived object that every thread links to (a descriptor): its ring of links is
  // changed under one lock from now on. Call it before another thread can see the object.
  void shareLinks() { sharedLinks = true; }

 private:
  friend class ObjectCallsAccess;
  friend class Objects;

  // The refused rename logged: -1.
  Status refuseName(const Name& wanted, const Objects& root) const;

  // One commit of a root: the Commit that records it, made and named under the root.
  class ObjectsCommitting {
   public:
    ObjectsCommitting(Object* owner, const String& comment);
    // Commits the link's target in this commit when it is versioned and not locked yet.
    void commitLinks(LinkBase* link);
    // The locked objects enter the commit's set, sorted once rather than inserted one by one
    // (each insertion would shift the links after it).
    void finish();

    Commit* commit;
    List<Object*> lockedObjects;
  };

  typedef Delegate<void(LinkBase*)> LinkChange;

  // The base name with the version plus one ("1" for a name without a numeric version).
  Name buildNextReleaseName() const;
  void setLinksOwner();
  void setLinkOwner(LinkBase* link);
  // change on every link held by this object (fields, list items, embedded structures; never
  // what the links point at), or by the value top.
  void applyChangeToLinks(const LinkChange& change);
  static void applyChangeToLinks(const Instance& top, const LinkChange& change);
  static void applyChangeToLinksToFields(const Instance& top, const LinkChange& change);
  static void applyChangeToLinksToList(const Instance& top, const LinkChange& change);
  // The committed copy-on-write owners of links to this object that are their history's
  // latest (or have none), each once, in ring order.
  void getObjectsToUpdate(List<Object*>& list) const;
  static void updateAllObjectsOwned(const List<Object*>& oldList);
  // Whether the link's owner is a working version (versioned and not locked).
  static bool isNeedToUseNewObject(const LinkBase* item);
  // The links of working versions that point here move to newObject.
  void updateLinksNewObject(Object* newObject);
  // Locks this working version into the commit, gives it a history, then follows its links.
  void commit(ObjectsCommitting* committing);

  // callMethod, then every argument deleted and the list emptied, whatever the result.
  Status callMethodInner(const String& methodName, List<const Argument*>& arguments) const;

  // For the notification quenchers.
  void addNotificationQuencher() { notificationQuencherCount.increment(); }
  void removeNotificationQuencher() { notificationQuencherCount.decrement(); }

  // The root that registers this object: the root of its parent (null without one).
  Objects* registeringRoot() const;
  // Whether this object is the latest version of its history.
  bool isLatestInHistory() const;
  // Makes child a child of this object and names it.
  void adoptChild(Object& child, const Name& childName) const;
};

bool operator<(const Object& one, const Object& other);

// item takes the place of from's editable version: its parent, its name (and entry) and every
// link to it, after item's own links. The old object is unregistered, not deleted. With a null
// from, or one whose editable version has no root of class Objects, nothing changes (logged).
void upgradeToTypeObject(Object* item, const Object* from);
