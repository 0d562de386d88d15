// UniquePtr<T>: the framework's owning pointer to a polymorphic object, one member `data`.
// Destroying or resetting the pointer deletes the object it holds. It is not copied: one object
// has one owner.
#pragma once

template <class T>
class UniquePtr {
 public:
  UniquePtr() : data(nullptr) {}
  explicit UniquePtr(T* object) : data(object) {}
  UniquePtr(const UniquePtr&) = delete;
  UniquePtr& operator=(const UniquePtr&) = delete;
  UniquePtr(UniquePtr&& other) noexcept : data(other.data) { other.data = nullptr; }
  UniquePtr& operator=(UniquePtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniquePtr() { delete data; }

  T* get() const { return data; }
  T* operator->() const { return data; }
  T& operator*() const { return *data; }
  explicit operator bool() const { return data != nullptr; }

  // Holds object instead, deleting the one held before (unless it is the same).
  void reset(T* object = nullptr) {
    if (object == data) return;
    T* old = data;
    data = object;
    delete old;
  }
  // Gives the object up without deleting it.
  T* release() {
    T* object = data;
    data = nullptr;
    return object;
  }

  T* data;
};
