// Global<T>: a named process-wide singleton, shared by every module of the process (plug-ins
// included) through the platform's Globals table. The first get() looks the key up and, when
// nothing is stored under it, stores a default-constructed T; the pointer is cached from then
// on. The object is never deleted: it lives until the process ends.
//
// The first get() for a key must not race with another first get() for the same key (objects
// are made during start-up); later calls may come from any thread.
//
// ThreadLocalStorage<T>: one T* per thread under one key; not owned (unless a release function
// is given, which frees the value of a thread that ends).
#pragma once

#include <atomic>

#include "platform/base/Check.h"
#include "platform/base/Globals.h"
#include "platform/base/String.h"
#include "platform/base/ThreadStorage.h"

template <class T>
class Global {
 public:
  explicit Global(const String& key) : data(nullptr), key(key) {}
  Global(const Global&) = delete;
  Global& operator=(const Global&) = delete;
  ~Global() = default;  // frees the key only

  T* get() {
    T* cached = data.load(std::memory_order_acquire);
    if (cached != nullptr) return cached;
    Globals* globals = Globals::getInstance();
    VORN_ASSERT(globals, "Common/System/Globals");
    cached = static_cast<T*>(globals->get(key.get()));
    if (cached == nullptr) cached = static_cast<T*>(globals->set(key.get(), new T()));
    data.store(cached, std::memory_order_release);
    return cached;
  }

 private:
  std::atomic<T*> data;
  String key;
};

template <class T>
class ThreadLocalStorage {
 public:
  ThreadLocalStorage() = default;
  // release(value) runs on a thread that ends holding a value.
  explicit ThreadLocalStorage(void (*release)(void*)) : storedValue(release) {}
  T* getValue() const { return static_cast<T*>(storedValue.getValue()); }
  void setValue(T* value) { storedValue.setValue(value); }

 private:
  ThreadStorage storedValue;
};
