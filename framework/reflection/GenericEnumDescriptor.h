// GenericEnumDescriptor<E>: the descriptor of one enumeration type E (see BaseEnumDescriptor.h),
// named by E's type name, superclass "BaseEnumDescriptor", its items parsed from
// E::getDeclaration(). An instance is the address of an E, whose `data` is read and written as a
// 32-bit signed integer.
//
// E's getClassDescriptor() is enumClassDescriptor<E>(name): the descriptor cached, else the one
// registered under the name, else a new one (null when it cannot be allocated). The descriptor
// has no fields and is no structure.
#pragma once

#include <new>
#include <type_traits>

#include "framework/reflection/BaseEnumDescriptor.h"
#include "framework/reflection/DescriptorSlot.h"
#include "framework/reflection/Descriptors.h"

template <class E>
class GenericEnumDescriptor : public BaseEnumDescriptor {
  static_assert(sizeof(E) == sizeof(Integer), "an enumeration is one 32-bit value");

 public:
  explicit GenericEnumDescriptor(const String& name) : BaseEnumDescriptor(name, BaseEnumDescriptor::getClassDescriptor()) {
    serializeEnum(name, E::getDeclaration(), mItems);
  }
  ~GenericEnumDescriptor() override = default;

  // An E holding the first item's value (0 without items).
  void* createInstance() const override {
    E* value = new (std::nothrow) E();
    if (value != nullptr) value->data = static_cast<decltype(value->data)>(mItems.isEmpty() ? 0 : mItems[0].value);
    return value;
  }
  void deleteInstance(void* instance) const override { delete static_cast<E*>(instance); }

  Status get(const Instance& value, const Instance& destination) const override {
    return getEnum(value, destination, E::getClassDescriptor());
  }
  Status set(const Instance& value, const Instance& source) const override { return setEnum(value, source); }
  Status getAsStringRT(const Instance& value, Integer size, char* buffer, Integer& count) const override {
    return getEnumAsStringRT(value, size, buffer, count);
  }
};

namespace DescriptorsInternal {

template <class E>
const Descriptor* makeEnum(const Descriptor*& cache, const void* argument) {
  const char* const name = static_cast<const char*>(argument);
  cache = Descriptors::get(name);
  if (cache != nullptr) return cache;
  cache = new (std::nothrow) GenericEnumDescriptor<E>(name);
  return cache;
}

}  // namespace DescriptorsInternal

template <class E>
const Descriptor* enumClassDescriptor(const char* name) {
  constinit static DescriptorsInternal::DescriptorSlot slot;
  return DescriptorsInternal::lookUp(slot, &DescriptorsInternal::makeEnum<E>, name);
}
