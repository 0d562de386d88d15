// Link<T>: a typed link to an object. The node part stands in the target's ring of back-links
// (LinkNode.h); `owner` is the object whose field, list or map entry holds the link (null for
// links that no object owns, and for links made, copied or moved by container code); `data` is
// the cached target, null while there is none or the target is a placeholder.
//
// The cache holds the target as an Object*: the whole-ring moves re-point links of any T
// without knowing T, and an Object* is exact for every class layout; get() gives the T*.
#pragma once

#include "framework/objects/LinkNode.h"

// The type-independent part of every Link<T>.
class LinkBase : public LinkNode {
 public:
  LinkBase() : owner(nullptr), data(nullptr) {}
  explicit LinkBase(const Object* target) : LinkNode(target), owner(nullptr), data(cachedTarget(target)) {}
  // On the source's target, after the source in its ring; no owner.
  LinkBase(const LinkBase& other) : LinkNode(other), owner(nullptr), data(cachedTarget(other.hook)) {}
  ~LinkBase() = default;

  // Re-points at the source's target (keeping the ring place when it is the same); the owner stays.
  LinkBase& operator=(const LinkBase& other) {
    data = LinkNode::assign(other);
    return *this;
  }
  LinkBase& operator=(const Object* target) {
    data = LinkNode::assign(target);
    return *this;
  }
  Object* assign(const LinkBase& other) { return data = LinkNode::assign(other); }
  Object* assign(const Object* target) { return data = LinkNode::assign(target); }

  // Leave the target's ring; the link becomes empty.
  void detach() {
    LinkNode::detach();
    data = nullptr;
  }
  void remove() { detach(); }

  Object* getOwner() const { return owner; }
  void setOwner(const Object* object) { owner = const_cast<Object*>(object); }
  bool isEmpty() const { return hook == nullptr; }

  Object* owner;
  Object* data;

 protected:
  // The target ready for writing: null for an empty link; the target when it can be written;
  // its next version when it can be edited; otherwise null, and the broken state is logged.
  Object* editTarget() const;
};

template <class T>
class Link : public LinkBase {
 public:
  typedef T Type;

  Link() = default;
  Link(const T* target) : LinkBase(upcast(target)) {}
  Link(const Link& other) = default;
  ~Link() = default;

  Link& operator=(const Link& other) {
    LinkBase::operator=(other);
    return *this;
  }
  Link& operator=(const T* target) {
    LinkBase::operator=(upcast(target));
    return *this;
  }

  T* get() const { return static_cast<T*>(data); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return data != nullptr; }

  T* edit() const { return static_cast<T*>(editTarget()); }

 private:
  static const Object* upcast(const T* target) { return target; }
};
