#include "framework/objects/LinkNode.h"

#include <cstdint>
#include <mutex>

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "platform/base/Check.h"

namespace {

// Every node of a ring but its head is a link (see LinkNode.h).
LinkBase& asLink(LinkNode& node) { return static_cast<LinkBase&>(node); }

// The one lock of every shared ring: their changes are few and a few stores long. One lock for
// all of them also covers a move from one shared ring to another.
std::mutex sharedRings;

bool isShared(const Object* target) { return target != nullptr && target->hasSharedLinks(); }

#ifndef NDEBUG
std::uintptr_t threadTag() {
  thread_local char tag;
  return reinterpret_cast<std::uintptr_t>(&tag);
}
#endif

// Debug builds: the calling thread enters the ring of target for one change; no other thread
// may be inside a ring that is not shared meanwhile (one thread at a time changes the objects of
// one tree), as the lock-free queues check their one consumer. Relaxed: the check must not
// order the ring's own accesses, or the thread sanitizer would no longer see an unguarded change.
class RingChange {
 public:
#ifndef NDEBUG
  explicit RingChange(const Object* target)
      : mHead(target != nullptr && !target->hasSharedLinks() ? &target->links : nullptr) {
    if (mHead == nullptr) return;
    const std::uintptr_t inside = mHead->changer.exchange(threadTag(), std::memory_order_relaxed);
    const bool oneThreadAtATime = inside == 0;
    VORN_ASSERT(oneThreadAtATime, "Common/Framework/Objects/LinkNode");
  }
  ~RingChange() {
    if (mHead != nullptr) mHead->changer.store(0, std::memory_order_relaxed);
  }

 private:
  const Links* mHead;
#else
  explicit RingChange(const Object*) {}
#endif
  RingChange(const RingChange&) = delete;
  RingChange& operator=(const RingChange&) = delete;
};

// Holds the shared rings' lock while a shared ring changes; nothing for any other ring.
class SharedRingGuard {
 public:
  explicit SharedRingGuard(bool shared) : mShared(shared) {
    if (mShared) sharedRings.lock();
  }
  SharedRingGuard(const SharedRingGuard&) = delete;
  SharedRingGuard& operator=(const SharedRingGuard&) = delete;
  ~SharedRingGuard() {
    if (mShared) sharedRings.unlock();
  }

 private:
  bool mShared;
};

}  // namespace

// ---- ring primitives ----

// The lock is taken out of line, so that the ordinary ring's change stays a few inlined stores.
void LinkNode::join(const Object* target) {
  if (target->hasSharedLinks()) [[unlikely]] {
    joinShared(target);
    return;
  }
  joinRing(target);
}

void LinkNode::leave() {
  if (hook->hasSharedLinks()) [[unlikely]] {
    leaveShared();
    return;
  }
  leaveRing();
}

void LinkNode::joinShared(const Object* target) {
  const SharedRingGuard guard(true);
  joinRing(target);
}

void LinkNode::leaveShared() {
  const SharedRingGuard guard(true);
  leaveRing();
}

void LinkNode::joinRing(const Object* target) {
  const RingChange change(target);
  LinkNode& head = const_cast<Object*>(target)->links;
  hook = head.hook;
  back = head.back;
  next = &head;
  head.back->next = this;
  head.back = this;
}

void LinkNode::leaveRing() {
  const RingChange change(hook);
  back->next = next;
  next->back = back;
  next = this;
  back = this;
  hook = nullptr;
}

Object* LinkNode::cachedTarget(const Object* target) {
  return (target == nullptr || target->isPlaceHolder()) ? nullptr : const_cast<Object*>(target);
}

// ---- construction ----

LinkNode::LinkNode(const LinkNode& other) : hook(nullptr), next(this), back(this) {
  if (other.hook != nullptr) join(other.hook);
}

LinkNode::LinkNode(const Object* target) : hook(nullptr), next(this), back(this) {
  if (target != nullptr) join(target);
}

LinkNode::~LinkNode() {
  if (hook != nullptr) leave();
}

// ---- changes ----

LinkNode& LinkNode::operator=(const Object* target) {
  if (target == hook) return *this;
  if (hook != nullptr) leave();
  if (target != nullptr) join(target);
  return *this;
}

LinkNode& LinkNode::operator=(const LinkNode& other) { return *this = other.hook; }

Object* LinkNode::assign(const Object* target) {
  *this = target;
  return cachedTarget(hook);
}

Object* LinkNode::assign(const LinkNode& other) { return assign(other.hook); }

void LinkNode::attach(const Object* target) {
  if (target == nullptr) {
    setup();
    return;
  }
  join(target);
}

void LinkNode::detach() {
  if (hook != nullptr) leave();
}

void LinkNode::setup() {
  hook = nullptr;
  next = this;
  back = this;
}

void LinkNode::append(const LinkNode& other) {
  LinkNode& place = const_cast<LinkNode&>(other);
  const SharedRingGuard guard(isShared(place.hook));
  const RingChange change(place.hook);
  hook = place.hook;
  back = place.back;
  next = &place;
  place.back->next = this;
  place.back = this;
}

// ---- whole-ring moves ----

void LinkNode::moveRing(const LinkNode& head, const Object* destination) {
  const SharedRingGuard guard(isShared(head.hook) || isShared(destination));
  LinkNode* const end = const_cast<LinkNode*>(&head);
  LinkNode* node = end->next;
  while (node != end) {
    LinkNode* const following = node->next;
    if (node->hook != destination) {
      if (node->hook != nullptr) node->leaveRing();
      if (destination != nullptr) node->joinRing(destination);
    }
    asLink(*node).data = cachedTarget(node->hook);
    node = following;
  }
}

void LinkNode::resolve(const Object* placeholderObject) const {
  if (placeholderObject == nullptr || !placeholderObject->isPlaceHolder()) return;
  moveRing(placeholderObject->links, hook);
}

void LinkNode::replace(const Object* target) const { moveRing(*this, target); }

void Links::swap(Links& other) {
  Object temporary;
  moveRing(*this, &temporary);
  moveRing(other, hook);
  moveRing(temporary.links, other.hook);
}

// ---- queries ----

const Name& LinkNode::getName() const { return hook != nullptr ? hook->name : Name::getEmptyName(); }

bool LinkNode::isPlaceHolder() const { return hook != nullptr && hook->isPlaceHolder(); }

Natural LinkNode::getHash() const { return hook != nullptr ? hook->name.getHash() : 0; }

// ---- comparisons ----

bool LinkNode::operator<(const LinkNode& other) const {
  if (hook == nullptr) return other.hook != nullptr;
  if (other.hook == nullptr) return false;
  const bool unnamed = hook->name.isEmpty();
  const bool otherUnnamed = other.hook->name.isEmpty();
  if (unnamed != otherUnnamed) return unnamed;
  if (unnamed) return reinterpret_cast<std::uintptr_t>(hook) < reinterpret_cast<std::uintptr_t>(other.hook);
  return hook->name < other.hook->name;
}

bool LinkNode::operator<(const Name& other) const { return hook != nullptr && hook->name < other; }

bool LinkNode::operator==(const Name& other) const { return hook != nullptr && hook->name == other; }

bool LinkNode::operator!=(const Name& other) const { return hook == nullptr || hook->name != other; }
