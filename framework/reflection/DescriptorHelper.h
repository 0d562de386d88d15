// DescriptorHelper<T>::getDescriptor(): the one descriptor of a type known statically.
//   a reflected class       its class descriptor, T::getClassDescriptor()
//   one of the native types  its native descriptor, found in the registry or created with its
//                            implicit casts on the first call (NativeDescriptor.h)
//   a value type             its value-type descriptor (ValueDescriptors.h)
//   void                     null: void has no descriptor
// Collection, link, vector and bitset types bring their own specialisations with their
// descriptor templates.
//
// After the first call a native or value-type accessor is one load of a static pointer; first
// requests on several threads at once make one descriptor (DescriptorSlot.h).
#pragma once

#include "framework/reflection/DescriptorSlot.h"
#include "platform/base/BasicTypes.h"

class Descriptor;
class String;
class Name;
class Path;
class Guid;
class Status;
class DateTime;
class ObjectPtr;

template <class T>
struct DescriptorHelper {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() { return T::getClassDescriptor(); }
};

// A constant value has the descriptor of its type.
template <class T>
struct DescriptorHelper<const T> : DescriptorHelper<T> {};

template <>
struct DescriptorHelper<void> {
  static constexpr bool hasGetDescriptor = false;
  static const Descriptor* getDescriptor() { return nullptr; }
};

namespace DescriptorsInternal {

// The registered descriptor of a native type, or a new NativeDescriptor<T> with its casts.
template <class T>
const Descriptor* findOrCreateNative();
// The registered descriptor of a value type, or the one getUniqueDescriptor creates.
template <class T>
const Descriptor* findOrCreateValue();
template <> const Descriptor* findOrCreateValue<String>();
template <> const Descriptor* findOrCreateValue<Name>();
template <> const Descriptor* findOrCreateValue<Path>();
template <> const Descriptor* findOrCreateValue<Guid>();
template <> const Descriptor* findOrCreateValue<Status>();
template <> const Descriptor* findOrCreateValue<DateTime>();
template <> const Descriptor* findOrCreateValue<ObjectPtr>();

template <class T, const Descriptor* (*create)()>
struct CachedDescriptorHelper {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    constinit static DescriptorSlot slot;
    return lookUp(slot, &make, nullptr);
  }

 private:
  static const Descriptor* make(const Descriptor*& instance, const void*) {
    instance = create();
    return instance;
  }
};

template <class T>
using NativeHelper = CachedDescriptorHelper<T, &findOrCreateNative<T>>;
template <class T>
using ValueHelper = CachedDescriptorHelper<T, &findOrCreateValue<T>>;

}  // namespace DescriptorsInternal

// The eleven native types (I8 is char, Boolean is bool; see BasicTypes.h).
template <> struct DescriptorHelper<U64> : DescriptorsInternal::NativeHelper<U64> {};
template <> struct DescriptorHelper<S64> : DescriptorsInternal::NativeHelper<S64> {};
template <> struct DescriptorHelper<U32> : DescriptorsInternal::NativeHelper<U32> {};
template <> struct DescriptorHelper<I32> : DescriptorsInternal::NativeHelper<I32> {};
template <> struct DescriptorHelper<U16> : DescriptorsInternal::NativeHelper<U16> {};
template <> struct DescriptorHelper<I16> : DescriptorsInternal::NativeHelper<I16> {};
template <> struct DescriptorHelper<U8> : DescriptorsInternal::NativeHelper<U8> {};
template <> struct DescriptorHelper<I8> : DescriptorsInternal::NativeHelper<I8> {};
template <> struct DescriptorHelper<F32> : DescriptorsInternal::NativeHelper<F32> {};
template <> struct DescriptorHelper<F64> : DescriptorsInternal::NativeHelper<F64> {};
template <> struct DescriptorHelper<bool> : DescriptorsInternal::NativeHelper<bool> {};

// The value types of the base library and the object handle.
template <> struct DescriptorHelper<String> : DescriptorsInternal::ValueHelper<String> {};
template <> struct DescriptorHelper<Name> : DescriptorsInternal::ValueHelper<Name> {};
template <> struct DescriptorHelper<Path> : DescriptorsInternal::ValueHelper<Path> {};
template <> struct DescriptorHelper<Guid> : DescriptorsInternal::ValueHelper<Guid> {};
template <> struct DescriptorHelper<Status> : DescriptorsInternal::ValueHelper<Status> {};
template <> struct DescriptorHelper<DateTime> : DescriptorsInternal::ValueHelper<DateTime> {};
template <> struct DescriptorHelper<ObjectPtr> : DescriptorsInternal::ValueHelper<ObjectPtr> {};
