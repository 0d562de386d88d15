// LinkNode: the ring node of every link. Each Object anchors a ring (its `links` member, a
// Links head) of the nodes that point at it, so that a target can be replaced under all its
// links at once and its destruction can null them. A node joins a ring always at the tail, just
// before the head, so walking from the head's next gives the links in the order they joined.
//
// Every node of a ring other than its head is a Link<T> (Link.h): the whole-ring moves rewrite
// the cached target of each node they move. That is why a bare LinkNode cannot be made and why
// its ring changes are reached through Link<T>, which keeps the cache in step.
//
// Rings take no lock: one thread at a time changes the objects of one tree. The exception is the
// ring of an object that every thread links to (Object::shareLinks, for descriptors: push
// connections, field lookups and conversions link to types on any thread); its changes take one
// process-wide lock. Only the change of a ring is guarded: a node itself belongs to one thread.
// Debug builds check the rule: a thread that changes a ring that is not shared is recorded in
// its head while it changes it, and the process stops when another thread enters meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/base/BasicTypes.h"

class Name;
class Object;

class LinkNode {
 public:
  ~LinkNode();

  // ---- queries ----

  const LinkNode* getNext() const { return next; }
  const LinkNode* getBack() const { return back; }
  // The target's name, the empty name without target.
  const Name& getName() const;
  bool isPlaceHolder() const;
  // The target name's hash; 0 without target.
  Natural getHash() const;

  // ---- comparisons ----

  // Same target (identity), not same name.
  bool operator==(const LinkNode& other) const { return hook == other.hook; }
  bool operator!=(const LinkNode& other) const { return hook != other.hook; }
  // The order of links in sorted containers: no target first; then targets with an empty name,
  // by address; then named targets by Name. Links to equally named targets are equivalent.
  bool operator<(const LinkNode& other) const;
  // Against a name: false for a node without target (== and <), true for != .
  bool operator<(const Name& name) const;
  bool operator==(const Name& name) const;
  bool operator!=(const Name& name) const;

  // ---- whole-ring moves (they change the nodes of a ring, not this node) ----

  // On a node whose target is the real object: every link of placeholder's ring moves to the
  // tail of the target's ring. Nothing when placeholder is null or not a placeholder.
  void resolve(const Object* placeholder) const;
  // On a ring head: every link of the ring moves to the tail of target's ring (or becomes empty
  // for null); a link already on target keeps its place.
  void replace(const Object* target) const;

  Object* hook;    // the target; null for an empty node
  LinkNode* next;  // ring neighbours; the node itself when empty
  LinkNode* back;

 protected:
  LinkNode() : hook(nullptr), next(this), back(this) {}
  // Joins the tail of other's target's ring; a copy never takes other's place.
  LinkNode(const LinkNode& other);
  explicit LinkNode(const Object* target);

  // Re-point at a new target: nothing when it is the current one; otherwise leave the ring and
  // join the new target's tail (when not null).
  LinkNode& operator=(const LinkNode& other);
  LinkNode& operator=(const Object* target);
  // The same change; the result is what a link caches: the target unless null or a placeholder.
  Object* assign(const LinkNode& other);
  Object* assign(const Object* target);

  // Joins target's tail without leaving a ring first (for a node known to be empty); null empties.
  void attach(const Object* target);
  // Leave the ring (when there is a target) and become empty.
  void detach();
  void remove() { detach(); }
  // Become empty without touching any ring.
  void setup();
  // Insert just before other, in other's ring and with its hook, without leaving a ring first.
  void append(const LinkNode& other);
  // Set the hook only.
  void initialize(const Object* target) { hook = const_cast<Object*>(target); }

  // What a link caches for a target: null for none and for a placeholder.
  static Object* cachedTarget(const Object* target);

 private:
  friend class Links;

  // Join or leave a ring, under the shared rings' lock when the ring is shared.
  void join(const Object* target);
  void leave();
  // The same without the lock, for a caller that holds it or knows the ring is not shared.
  void joinRing(const Object* target);
  void leaveRing();
  [[gnu::noinline, gnu::cold]] void joinShared(const Object* target);
  [[gnu::noinline, gnu::cold]] void leaveShared();
  // Moves every link of the ring headed by head to destination (see replace), in ring order.
  static void moveRing(const LinkNode& head, const Object* destination);
};

// The ring head inside every Object. Its hook is the object; it is never a link itself, and
// copying an object never copies the links that point at it.
class Links : public LinkNode {
 public:
  Links() = default;
  Links(const Links&) : LinkNode() {}
  Links& operator=(const Links&) { return *this; }
  ~Links() = default;

  void set(const Object* object) { hook = const_cast<Object*>(object); }

  // Every link that points at placeholder now points at this head's object.
  void replacePlaceHolder(const Object* placeholder) const { resolve(placeholder); }
  // Every link of this ring now points at target (or is empty for null).
  void replaceObject(const Object* target) const { replace(target); }
  // Exchanges the links of the two rings, through a temporary object.
  void swap(Links& other);

#ifndef NDEBUG
  // The thread that changes this ring now (0: none), when the ring is not shared.
  mutable std::atomic<std::uintptr_t> changer{0};
#endif
};
