// Enumerable<T>: an enumeration that hands out one item per getNext() until it answers false.
//
// LocallyStored<Base, Size>: room for one object derived from Base, of at most Size bytes,
// inside its owner (no allocation). create<D>(...) builds a D there, destroying the object held
// before; destruction and clear() destroy the held object. Not copyable: the held object may
// point into its own storage.
//
// StoredEnumerator<T> (also called Enumerator<T>): the 64-byte storage in which a container's
// descriptor builds its enumerable for the caller; getNext() forwards to it, and answers false
// while nothing is held.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "platform/base/BasicTypes.h"
#include "platform/base/Check.h"

template <class T>
class Enumerable {
 public:
  virtual ~Enumerable() = default;
  virtual bool getNext(T& item) = 0;
};

template <class Base, int Size>
class LocallyStored {
  static_assert(std::has_virtual_destructor_v<Base>, "held objects are destroyed through their base");

 public:
  LocallyStored() : flag(0) {}
  LocallyStored(const LocallyStored&) = delete;
  LocallyStored& operator=(const LocallyStored&) = delete;
  ~LocallyStored() { clear(); }

  template <class D, class... Arguments>
  D* create(Arguments&&... arguments) {
    static_assert(std::is_base_of_v<Base, D>, "the stored object derives from the storage's base");
    static_assert(sizeof(D) <= Size, "the stored object fits the storage");
    static_assert(alignof(D) <= alignof(std::max_align_t), "the storage has the heap's alignment");
    clear();
    D* object = new (data) D(std::forward<Arguments>(arguments)...);
    flag = 1;
    // get() finds the object through its storage, so the base must start it.
    VORN_ASSERT(static_cast<Base*>(object) == get(), "Common/System/LocallyStored");
    return object;
  }

  void clear() {
    Base* held = get();
    if (held != nullptr) {
      flag = 0;
      held->~Base();
    }
  }

  bool isEmpty() const { return flag == 0; }
  Base* get() { return flag != 0 ? std::launder(reinterpret_cast<Base*>(data)) : nullptr; }
  const Base* get() const { return flag != 0 ? std::launder(reinterpret_cast<const Base*>(data)) : nullptr; }
  Base* operator->() { return get(); }

  Integer flag;  // 1 while an object is held in data

 private:
  alignas(std::max_align_t) unsigned char data[Size];
};

template <class T>
class StoredEnumerator : public LocallyStored<Enumerable<T>, 64> {
 public:
  bool getNext(T& item) {
    Enumerable<T>* enumerable = this->get();
    return enumerable != nullptr && enumerable->getNext(item);
  }
};

template <class T>
using Enumerator = StoredEnumerator<T>;
