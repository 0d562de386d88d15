// GenericDescriptor<Type, Outer>: the descriptor class of reflected types whose values are not
// native numbers: the class descriptor of every reflected class (made by its
// getClassDescriptor()) and the base of the value-type descriptors (ValueDescriptors.h).
//
// It adds what is tied to one concrete type: creating and deleting a Type, writing an instance
// as JSON text into a String, and setting an instance from JSON text or from another Type.
//
//   get(instance, value)  value a String: replaced by the JSON text of instance; else -1
//   set(instance, value)  value a String: its JSON text parsed into instance, as the instance's
//                         own class for a polymorphic value (an empty text changes nothing);
//                         value a Type (or derived): assigned; else -1
//
// Outer is the reflected class that declares Type when Type is nested in one, else Empty; it
// only shapes the registered name: "Outer::Name". A name given already qualified is kept as it
// is, so that a nested class looks itself up and registers under the same qualified name.
#pragma once

#include <new>
#include <type_traits>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/InstanceText.h"
#include "framework/reflection/PolymorphicClass.h"

// The Outer of a type that is not nested in a reflected class.
class Empty {
 public:
  static const Descriptor* getClassDescriptor() { return nullptr; }
};

// What every generic descriptor shares, compiled once.
class GenericDescriptorBase : public Descriptor {
 public:
  Status getValue(const Field*, void*, String&) const override { return STATUS_FAILURE; }
  Status setValue(const Field*, void*, const String&) const override { return STATUS_FAILURE; }
  bool isGenericDescriptor() const override { return true; }

  // name, or "<outer's base name>::name" with a reflected outer class (unless name already
  // begins with that prefix).
  static String buildName(const Descriptor* outer, const String& name);

 protected:
  GenericDescriptorBase(const String& registeredName, const Descriptor* base) : Descriptor(registeredName, base) {}

  static bool isText(const Instance& value);
  // get's String branch: -1 when value is not a String.
  static Status writeText(const Instance& instance, const Instance& value);
  // set's String branch for a String value: the JSON text parsed into target.
  static Status readText(const String& text, const Instance& target);
};

template <class Type, class Outer = Empty>
class GenericDescriptor : public GenericDescriptorBase {
 public:
  explicit GenericDescriptor(const String& name, const Descriptor* base = nullptr)
      : GenericDescriptorBase(buildName(name), base) {}
  ~GenericDescriptor() override = default;

  static String buildName(const String& name) { return GenericDescriptorBase::buildName(Outer::getClassDescriptor(), name); }

  void* createInstance() const override {
    if constexpr (std::is_default_constructible_v<Type>) {
      return new (std::nothrow) Type();
    } else {
      return nullptr;
    }
  }
  void deleteInstance(void* instance) const override { delete static_cast<Type*>(instance); }

  Status get(const Instance& instance, const Instance& value) const override { return writeText(instance, value); }

  Status set(const Instance& instance, const Instance& value) const override {
    Type* target = static_cast<Type*>(instance.instance);
    if (isText(value)) return readText(*static_cast<const String*>(value.instance), decodingInstance(target));
    if (value.descriptor->isADescriptor(DescriptorHelper<Type>::getDescriptor())) {
      if constexpr (std::is_copy_assignable_v<Type>) {
        *target = *static_cast<const Type*>(value.instance);
        return STATUS_SUCCESS;
      }
    }
    return STATUS_FAILURE;
  }

 private:
  // Text decodes as the target's own class: a polymorphic value (extra data, a modifier) held as
  // its base reads the fields of what it is, as an object does.
  static Instance decodingInstance(Type* target) {
    if constexpr (std::is_base_of_v<PolymorphicClass, Type>) {
      if (target != nullptr) return Instance(target, target->getDescriptor());
    }
    return Instance(target);
  }
};
