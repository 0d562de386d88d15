// Intrusive reference counting with a separately allocated count block.
//
// A RefCounted object carries no block until something shares it: the first SharedPtr creates
// the block (tracked allocation "RefCounted's Data"). The block counts the strong references to
// the object under its own lock, and is itself shared by the object and by every WeakPtr, so a
// weak pointer can still ask it whether the object lives after the object is gone. Once the
// strong count has fallen to zero the block refuses every new strong reference: a copy made from
// an object that is being destroyed is null.
//
// Threads: the counts may be changed from any thread. One SharedPtr or WeakPtr *instance* is
// not read and written by two threads at once (as with any value), and lock() writes its weak
// pointer (one that finds its object gone empties itself): to share an object between threads
// give each thread its own SharedPtr, or its own WeakPtr copy to lock.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/base/Atomic.h"
#include "platform/base/Lock.h"

namespace Vorn {

class RefCounted;
class RefCountedData;
template <class T>
class WeakPtr;

// A counted pointer. T counts itself through increaseRefCount() (false: no new reference may
// be taken) and decreaseRefCount() (the new count; 0 deletes the object). For classes derived
// from RefCounted that is the object's block; for RefCountedData, the block's holder count.
template <class T>
class SharedPtr {
 public:
  SharedPtr() : data(nullptr) {}
  SharedPtr(std::nullptr_t) : data(nullptr) {}
  SharedPtr(T* object) : data(nullptr) { assign(object); }
  SharedPtr(const SharedPtr& other) : data(nullptr) { assign(other.data); }
  SharedPtr(SharedPtr&& other) noexcept : data(other.data) { other.data = nullptr; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPtr(const SharedPtr<U>& other) : data(nullptr) {
    assign(other.get());
  }
  ~SharedPtr() { release(); }

  // The new reference is taken before the old one goes, so assigning an object to a pointer
  // that already holds it keeps the object.
  SharedPtr& operator=(const SharedPtr& other) { return *this = other.data; }
  SharedPtr& operator=(T* object) {
    T* old = data;
    data = nullptr;
    assign(object);
    releaseObject(old);
    return *this;
  }
  SharedPtr& operator=(SharedPtr&& other) noexcept {
    if (this != &other) {
      T* old = data;
      data = other.data;
      other.data = nullptr;
      releaseObject(old);
    }
    return *this;
  }
  SharedPtr& operator=(std::nullptr_t) {
    release();
    return *this;
  }

  T* get() const { return data; }
  T* operator->() const { return data; }
  T& operator*() const { return *data; }
  explicit operator bool() const { return data != nullptr; }
  bool operator!() const { return data == nullptr; }

  template <class U>
  bool operator==(const SharedPtr<U>& other) const {
    return data == other.get();
  }
  bool operator==(const T* object) const { return data == object; }
  bool operator==(std::nullptr_t) const { return data == nullptr; }

 private:
  template <class U>
  friend class WeakPtr;
  friend class RefCounted;

  // Takes over a strong reference counted already (WeakPtr::lock).
  struct Adopt {};
  SharedPtr(T* object, Adopt) : data(object) {}

  void assign(T* object) {
    if (object != nullptr && object->increaseRefCount()) data = object;
  }
  void release() {
    T* old = data;
    data = nullptr;
    releaseObject(old);
  }
  static void releaseObject(T* object) {
    if (object != nullptr && object->decreaseRefCount() == 0) delete object;
  }

  T* data;
};

// The count block. mSharedCount counts its holders (the object's mData and every weak
// pointer); the strong count and the destroyed flag change only under mLock.
class RefCountedData {
 public:
  explicit RefCountedData(RefCounted* reference)
      : mSharedCount(0), mReference(reference), mReferenceCount(0), mReferenceDestroyed(false) {}
  RefCountedData(const RefCountedData&) = delete;
  RefCountedData& operator=(const RefCountedData&) = delete;

  // A new strong reference; false once the count has fallen to zero.
  //
  // While other strong references live the count moves by one compare-and-swap, without mLock:
  // a count of 1 or more cannot reach zero under such a change. Only the moves to and from zero
  // take mLock, which decides them together with mReferenceDestroyed, so a count that fell to
  // zero never rises again.
  bool increaseDataRefCount() {
    int count = __atomic_load_n(&mReferenceCount, __ATOMIC_RELAXED);
    while (count > 0) {
      if (__atomic_compare_exchange_n(&mReferenceCount, &count, count + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        return true;
      }
    }
    return increaseFromZero();
  }
  // Drops a strong reference; at zero the object is marked destroyed and unlinked. Returns the
  // new count.
  int decreaseDataRefCount() {
    int count = __atomic_load_n(&mReferenceCount, __ATOMIC_RELAXED);
    while (count > 1) {
      if (__atomic_compare_exchange_n(&mReferenceCount, &count, count - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        return count - 1;
      }
    }
    return decreaseToZero();
  }

  // The holder count, as SharedPtr<RefCountedData> uses it.
  bool increaseRefCount() {
    mSharedCount.increment();
    return true;
  }
  int decreaseRefCount() { return mSharedCount.decrement(); }

  Atomic mSharedCount;
  RefCounted* mReference;
  volatile int mReferenceCount;  // changed only atomically
  volatile bool mReferenceDestroyed;
  Lock mLock;

 private:
  // The changes that may involve a count of zero, under mLock.
  bool increaseFromZero();
  int decreaseToZero();
};

// Base of every reference-counted class.
class RefCounted {
 public:
  RefCounted() = default;
  virtual ~RefCounted();

  // The count block, created on first use; null only when it could not be allocated.
  SharedPtr<RefCountedData>& getRefCountedData();

  bool increaseRefCount() {
    RefCountedData* block = loadData();
    if (block == nullptr) [[unlikely]] block = getRefCountedData().get();
    return block != nullptr && block->increaseDataRefCount();
  }
  int decreaseRefCount() {
    RefCountedData* block = loadData();
    // Without a block no reference was ever granted, so none is dropped either.
    return block != nullptr ? block->decreaseDataRefCount() : 1;
  }

 protected:
  // A copy shares nothing with its source; assignment leaves the count block and its lock.
  RefCounted(const RefCounted&) : mData(), mDataLock() {}
  RefCounted& operator=(const RefCounted&) { return *this; }

 private:
  RefCountedData* loadData() const { return __atomic_load_n(&mData.data, __ATOMIC_ACQUIRE); }

  SharedPtr<RefCountedData> mData;
  Lock mDataLock;
};

// A reference that does not keep its object alive. lock() gives a strong reference while the
// object lives and null afterwards; a weak pointer that found its object gone empties itself.
template <class T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(const SharedPtr<T>& shared) {
    if (shared) data = shared->getRefCountedData();
  }
  WeakPtr& operator=(const SharedPtr<T>& shared) { return *this = WeakPtr(shared); }

  SharedPtr<T> lock() {
    RefCountedData* block = data.get();
    if (block == nullptr) return SharedPtr<T>();
    // The count is taken under the block's lock, the lock released, and only then the result
    // adopts that count: building the result must not take the lock a second time.
    (void)block->mLock.acquire(-1);
    const bool alive = !block->mReferenceDestroyed;
    RefCounted* reference = block->mReference;
    if (alive) __atomic_add_fetch(&block->mReferenceCount, 1, __ATOMIC_ACQ_REL);
    block->mLock.release();
    if (!alive) {
      data = nullptr;
      return SharedPtr<T>();
    }
    return SharedPtr<T>(static_cast<T*>(reference), typename SharedPtr<T>::Adopt());
  }

  bool isEmpty() const { return !data; }

 private:
  SharedPtr<RefCountedData> data;
};

}  // namespace Vorn
