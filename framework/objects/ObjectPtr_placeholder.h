// Placeholder until object pointers are built: the shared handle to an object as values,
// fields and arguments hold it (one shared interface, empty by default), without the pointer
// manager, its searches and the local and remote interfaces that reach objects.
#pragma once

#include "framework/system/SharedPtr.h"
#include "platform/base/Name.h"

class ObjectPtr {
 public:
  // What a handle reaches an object through.
  class Interface : public Vorn::RefCounted {
   public:
    // Whether the handle reaches an object.
    virtual explicit operator bool() const = 0;
    virtual Name getName() const = 0;
  };

  ObjectPtr() = default;
  explicit ObjectPtr(Interface* reached) : ptrInterface(reached) {}
  ObjectPtr(const ObjectPtr&) = default;
  ObjectPtr& operator=(const ObjectPtr&) = default;
  ~ObjectPtr() = default;

  explicit operator bool() const { return ptrInterface && static_cast<bool>(*ptrInterface); }
  // False when either handle reaches no object; else whether the objects' names differ.
  bool operator!=(const ObjectPtr& other) const {
    if (!*this || !other) return false;
    return ptrInterface->getName() != other.ptrInterface->getName();
  }

  Vorn::SharedPtr<Interface> ptrInterface;
};
