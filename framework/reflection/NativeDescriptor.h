// NativeDescriptor<T>: the descriptor of one of the eleven native types, registered under the
// type's name ("U64", "S64", "U32", "I32", "U16", "I16", "U8", "I8", "F32", "F64", "Boolean").
// It creates and frees values, writes them as text and binary, copies them, and stores into
// them a text, an F64 or another native type for which an implicit cast is registered.
//
//   get(source, destination)  the T at source into a destination of type T or String
//   set(destination, source)  into the T at destination, from (first rule that applies):
//                               1. a T                   copied
//                               2. a String              parsed (valueToString's forms)
//                               3. an F64                converted (NativeConversion::fromF64)
//                               4. a type with a cast    the cast of implicitCasters
//
// Which kind a value is, is judged by its descriptor's name along its superclass chain
// (isADescriptor): a descriptor of any kind named "String" is a text.
//
// The descriptors are created by DescriptorHelper<T> on the first request, each with the casts
// of its row (NativeDescriptor.cpp holds the table); a descriptor is registered before its
// casts, so the requests that the casts make for their source types end.
//
// No lock: the operations read the descriptors and write only their destination.
#pragma once

#include <cstring>
#include <new>

#include "framework/reflection/Descriptor.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Delegate.h"

namespace NativeConversion {

// The value an F64 gives in T (step 3 of set):
//   I8, I16, I32, U8, U16, U32, S64, U64  d truncated toward zero, taken modulo 2^width (so
//       -1.0 is 255 in U8 and 4294967295 in U32, 200.0 is -56 in I8, 300.0 is 44 in U8);
//       NaN and the infinities give 0
//   F32     d rounded to the nearest float, ties to even (beyond the largest float: the
//           largest float or the infinity, as IEEE rounding gives)
//   Boolean true exactly when d > 0.0 (NaN gives false)
// Every case is defined: no out-of-range conversion reaches the compiler.
template <class T>
T fromF64(double d);

// A value read from or written to any address: values inside packed records and strided item
// lists need not be aligned for their type.
template <class T>
T load(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}
template <class T>
void store(void* at, T value) {
  std::memcpy(at, &value, sizeof(T));
}

}  // namespace NativeConversion

// What the eleven descriptors share, compiled once.
class NativeDescriptorBase : public Descriptor {
 public:
  bool isNative() const override { return true; }
  bool isNumeric() const override { return true; }
  bool canBinarize() const override { return true; }

 protected:
  explicit NativeDescriptorBase(const String& typeName) : Descriptor(typeName) {}

  static bool isText(const Descriptor* type);
  static bool isF64(const Descriptor* type);
  // A text that does not read as a value leaves the value unchanged; that is logged.
  void reportUnreadText(const String& text) const;
  // A failed binary read or write is logged on the developer log (streams fail item after item).
  Status reportBinary(Status status, const char* what) const;
};

template <class T>
class NativeDescriptor : public NativeDescriptorBase {
 public:
  typedef Delegate<void(void*, T*)> Caster;
  typedef ListMap<Link<Descriptor>, Caster, LessThan<Link<Descriptor>>> CasterMap;

  explicit NativeDescriptor(const String& typeName) : NativeDescriptorBase(typeName) {}
  ~NativeDescriptor() override = default;

  void* createInstance() const override { return new (std::nothrow) T(); }
  void deleteInstance(void* instance) const override { delete static_cast<T*>(instance); }

  // Replaces text with the value's text.
  Status getValue(const Field*, void* instance, String& text) const override {
    text.clear();
    valueToString(NativeConversion::load<T>(instance), text);
    return STATUS_SUCCESS;
  }
  // STATUS_SUCCESS also for a text that does not read (the value then stays; it is logged):
  // texts the system writes itself for values it could not convert must read back.
  Status setValue(const Field*, void* instance, const String& text) const override {
    readText(text, instance);
    return STATUS_SUCCESS;
  }

  MemSize getTypeSize() const override { return sizeof(T); }

  Status get(const Instance& source, const Instance& destination) const override {
    const Descriptor* type = destination.descriptor;
    if (type->isADescriptor(DescriptorHelper<T>::getDescriptor())) {
      std::memcpy(destination.instance, source.instance, sizeof(T));
      return STATUS_SUCCESS;
    }
    if (isText(type)) {
      String& text = *static_cast<String*>(destination.instance);
      text.clear();
      valueToString(NativeConversion::load<T>(source.instance), text);
      return STATUS_SUCCESS;
    }
    return STATUS_FAILURE;
  }

  Status set(const Instance& destination, const Instance& source) const override {
    const Descriptor* type = source.descriptor;
    if (type->isADescriptor(DescriptorHelper<T>::getDescriptor())) {
      std::memcpy(destination.instance, source.instance, sizeof(T));
      return STATUS_SUCCESS;
    }
    if (isText(type)) {
      readText(*static_cast<const String*>(source.instance), destination.instance);
      return STATUS_SUCCESS;
    }
    if (isF64(type)) {
      NativeConversion::store(destination.instance, NativeConversion::fromF64<T>(NativeConversion::load<double>(source.instance)));
      return STATUS_SUCCESS;
    }
    const Integer i = findCaster(type);
    if (i < 0) return STATUS_FAILURE;
    implicitCasters.getValueAt(i)(source.instance, static_cast<T*>(destination.instance));
    return STATUS_SUCCESS;
  }

  Status binarize(const Instance& value, Writer* writer) const override {
    return reportBinary(writer->writeItem(NativeConversion::load<T>(value.instance)), "write");
  }
  // A failed read leaves the value as it was.
  Status unbinarize(Reader* reader, const Instance& value) const override {
    T item{};
    const Status status = reportBinary(reader->readItem(item), "read");
    if (status == STATUS_SUCCESS) NativeConversion::store(value.instance, item);
    return status;
  }

  // Adds the cast from U into T; a cast from U already there stays.
  template <class U>
  void registerImplicitCast() {
    const Link<Descriptor> key(DescriptorHelper<U>::getDescriptor());
    implicitCasters.insertItem(key, Caster(&NativeDescriptor::template cast<U>));
  }

  CasterMap implicitCasters;

 private:
  // The language's implicit conversion: sign or zero extension by U's signedness, the bit
  // pattern between integers of one width, rounding to nearest into the floating types.
  template <class U>
  static void cast(void* source, T* destination) {
    NativeConversion::store(destination, static_cast<T>(NativeConversion::load<U>(source)));
  }

  // The entry of the source type: the descriptor itself is found by address among the few
  // keys; another descriptor of the same name by the map's search in link order.
  Integer findCaster(const Descriptor* type) const {
    const Integer count = implicitCasters.getCount();
    for (Integer i = 0; i < count; ++i) {
      if (implicitCasters.getIterator(i)->index.hook == type) return i;
    }
    return implicitCasters.findIndexOf(type);
  }

  void readText(const String& text, void* at) const {
    T value = NativeConversion::load<T>(at);
    if (stringToValue(text, value) != STATUS_SUCCESS) {
      reportUnreadText(text);
      return;
    }
    NativeConversion::store(at, value);
  }
};

#define VORN_NATIVE_TYPES(X) X(U64) X(S64) X(U32) X(I32) X(U16) X(I16) X(U8) X(I8) X(F32) X(F64) X(bool)
#define VORN_EXTERN_NATIVE(T) extern template class NativeDescriptor<T>;
VORN_NATIVE_TYPES(VORN_EXTERN_NATIVE)
#undef VORN_EXTERN_NATIVE
