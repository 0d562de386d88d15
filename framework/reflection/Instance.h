// Instance: a typed reference to data, the unit that every descriptor operation, field access
// and serializer call takes. It owns nothing and is copied by value; an empty instance has
// both members null.
#pragma once

#include <type_traits>

#include "framework/objects/Object.h"
#include "framework/reflection/DescriptorHelper.h"

class Field;

class Instance {
 public:
  Instance() : instance(nullptr), descriptor(nullptr) {}
  Instance(void* data, const Descriptor* type) : instance(data), descriptor(type) {}
  Instance(const void* data, const Descriptor* type) : instance(const_cast<void*>(data)), descriptor(type) {}
  // The member `field` inside owner.
  Instance(Object* owner, const Field* field);
  // A value with the descriptor of its static type; an object carries its own (most derived)
  // descriptor. A null value gives a null descriptor.
  template <class T>
  explicit Instance(const T* value) : instance(const_cast<T*>(value)), descriptor(descriptorOf(value)) {}

  void set(void* data, const Descriptor* type) {
    instance = data;
    descriptor = type;
  }
  void set(const void* data, const Descriptor* type) { set(const_cast<void*>(data), type); }
  void setDescriptor(const Descriptor* type) { descriptor = type; }

  void* getData() const { return instance; }
  const Descriptor* getType() const { return descriptor; }
  template <class T>
  const T* get() const {
    return static_cast<const T*>(instance);
  }
  bool isNull() const { return instance == nullptr; }
  // The member that the '/'-separated path reaches from this instance (FieldInstance's walk),
  // or an empty instance when the walk fails.
  Instance getSubInstance(const String& path) const;
  explicit operator bool() const { return instance != nullptr; }

  bool operator==(const Instance& other) const {
    return instance == other.instance && descriptor == other.descriptor;
  }
  bool operator!=(const Instance& other) const { return !(*this == other); }

  void* instance;
  const Descriptor* descriptor;

 private:
  template <class T>
  static const Descriptor* descriptorOf(const T* value) {
    if (value == nullptr) return nullptr;
    if constexpr (std::is_base_of_v<Object, T>) {
      return value->getDescriptor();
    } else {
      return DescriptorHelper<std::remove_cv_t<T>>::getDescriptor();
    }
  }
};
