// Vector<T, N>: N elements (2 to 4) of one element type, one after the other with nothing around
// them, and its reflection descriptor. Every vector type has one VectorDescriptor per process,
// registered under "Vector<" element class name "," N ">" (Vector<F64,3>) with the descriptor
// "BaseVector" as superclass, by which the exchange core recognises any vector.
//
//   text form    the element texts joined by single blanks ("1 2.5 -3"), appended to the text
//   parse        exactly N blank-separated parts, each of which must read as the element type;
//                otherwise STATUS_FAILURE and no element changes (a typo never becomes a 0)
//   binary form  the N elements as N items of Writer / Reader, nothing else; vectors of Boolean
//                have none (canBinarize false, binarize and unbinarize STATUS_FAILURE)
//   get / set    copies between vectors of the very type, the text form with a String; a vector
//                of another element type or size is never converted
//
// The descriptors hold nothing; their operations are one-line forwards to the type-independent
// code of Vector.cpp, given the element's operations and N.
#pragma once

#include <new>
#include <type_traits>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/NativeDescriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "numeric/TypeLists.h"
#include "platform/base/BinaryStream.h"
#include "platform/base/Check.h"
#include "platform/base/Values.h"

template <class T, int N>
class VectorBase {
 public:
  static_assert(N >= 2 && N <= VornNumeric::kLargestVectorSize, "a vector has 2 to 4 items");

  VectorBase() = default;
  VectorBase(const VectorBase&) = default;
  VectorBase& operator=(const VectorBase&) = default;

  T& get(Integer index) { return items[checked(index)]; }
  const T& get(Integer index) const { return items[checked(index)]; }
  T& operator()(Integer index) { return items[checked(index)]; }
  const T& operator()(Integer index) const { return items[checked(index)]; }

  T items[N];

 private:
  static Integer checked(Integer index) {
    VORN_ASSERT(index >= 0 && index < N, "Numeric/Vector");
    return index;
  }
};

template <class T, int N>
class Vector : public VectorBase<T, N> {
 public:
  Vector() = default;
  Vector(const Vector&) = default;
  Vector& operator=(const Vector&) = default;
};

// Common ancestor of every vector descriptor; describes no value itself.
class BaseVectorDescriptor : public Descriptor {
 public:
  explicit BaseVectorDescriptor(const String& name);
  BaseVectorDescriptor(const String& name, const Descriptor* superclass);
  ~BaseVectorDescriptor() override;

  virtual Integer getVectorSize() const;                       // -1
  virtual const Descriptor* getVectorItemDescriptor() const;   // null
};

namespace VectorCode {

// What the type-independent code needs of one element type.
struct ElementOps {
  MemSize size;
  // valueToString of the element at item.
  void (*append)(const void* item, String& text);
  // stringToValue into the element at item (zeroed first); its status.
  Status (*parse)(const String& text, void* item);
  // One Writer / Reader item; null for an element type without binary form.
  Status (*write)(Writer* writer, const void* item);
  Status (*read)(Reader* reader, void* item);
};

template <class T>
struct Element {
  static void append(const void* item, String& text) { valueToString(NativeConversion::load<T>(item), text); }
  static Status parse(const String& text, void* item) {
    T value{};
    const Status status = stringToValue(text, value);
    NativeConversion::store<T>(item, value);
    return status;
  }
  static Status write(Writer* writer, const void* item) { return writer->writeItem(NativeConversion::load<T>(item)); }
  static Status read(Reader* reader, void* item) {
    T value = NativeConversion::load<T>(item);
    const Status status = reader->readItem(value);
    NativeConversion::store<T>(item, value);
    return status;
  }
  static constexpr ElementOps ops{sizeof(T), &append, &parse, &write, &read};
};

// Boolean items have no binary form in a vector.
template <>
struct Element<bool> {
  static void append(const void* item, String& text) { valueToString(NativeConversion::load<bool>(item), text); }
  static Status parse(const String& text, void* item) {
    bool value = false;
    const Status status = stringToValue(text, value);
    NativeConversion::store<bool>(item, value);
    return status;
  }
  static constexpr ElementOps ops{sizeof(bool), &append, &parse, nullptr, nullptr};
};

// "Vector<" item's class name "," n ">".
String composeName(const Descriptor* item, int n);
// The unique "BaseVector" descriptor (created on the first call; null when that failed).
const Descriptor* baseDescriptor();

Status appendText(const ElementOps& ops, int n, const void* items, String& text);
Status parseText(const ElementOps& ops, int n, void* items, const String& text);
Status writeItems(const ElementOps& ops, int n, const void* items, Writer* writer);
Status readItems(const ElementOps& ops, int n, void* items, Reader* reader);
bool canBinarize(const ElementOps& ops, const Descriptor* item);
MemSize typeSize(const Descriptor* item, int n);
// get and set of a vector whose registered descriptor is self.
Status get(const ElementOps& ops, int n, const Descriptor* self, const Instance& source, const Instance& target);
Status set(const ElementOps& ops, int n, const Descriptor* self, const Instance& target, const Instance& source);

}  // namespace VectorCode

template <class T, int N>
class VectorDescriptor : public BaseVectorDescriptor {
 public:
  typedef Vector<T, N> Value;
  static_assert(sizeof(Value) == N * sizeof(T) && std::is_trivially_copyable_v<Value>, "a vector is its items");

  explicit VectorDescriptor(const String& name) : BaseVectorDescriptor(name, VectorCode::baseDescriptor()) {}
  ~VectorDescriptor() override = default;

  void* createInstance() const override { return ::operator new(sizeof(Value), std::nothrow); }
  void deleteInstance(void* instance) const override { ::operator delete(instance); }
  Status getValue(const Field*, void* instance, String& text) const override {
    return VectorCode::appendText(ops(), N, instance, text);
  }
  Status setValue(const Field*, void* instance, const String& text) const override {
    return VectorCode::parseText(ops(), N, instance, text);
  }
  bool canBinarize() const override { return VectorCode::canBinarize(ops(), item()); }
  MemSize getTypeSize() const override { return VectorCode::typeSize(item(), N); }
  Status get(const Instance& source, const Instance& target) const override;
  Status set(const Instance& target, const Instance& source) const override;
  Status binarize(const Instance& instance, Writer* writer) const override {
    return VectorCode::writeItems(ops(), N, instance.instance, writer);
  }
  Status unbinarize(Reader* reader, const Instance& instance) const override {
    return VectorCode::readItems(ops(), N, instance.instance, reader);
  }
  Integer getVectorSize() const override { return N; }
  const Descriptor* getVectorItemDescriptor() const override { return item(); }

 private:
  static const VectorCode::ElementOps& ops() { return VectorCode::Element<T>::ops; }
  static const Descriptor* item() { return DescriptorHelper<T>::getDescriptor(); }
};

// The descriptor of a vector type: its name composed afresh on every call, then the one
// descriptor of that class (a cache hit after the first call). Null, with nothing composed or
// registered, when the element has no descriptor.
template <class T, int N>
struct DescriptorHelper<Vector<T, N>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    const Descriptor* item = DescriptorHelper<T>::getDescriptor();
    if (item == nullptr) return nullptr;
    return getUniqueDescriptor<VectorDescriptor<T, N>>(VectorCode::composeName(item, N));
  }
};

// The vector's registered descriptor is found by its name, as every other caller finds it.
template <class T, int N>
Status VectorDescriptor<T, N>::get(const Instance& source, const Instance& target) const {
  return VectorCode::get(ops(), N, DescriptorHelper<Value>::getDescriptor(), source, target);
}

template <class T, int N>
Status VectorDescriptor<T, N>::set(const Instance& target, const Instance& source) const {
  return VectorCode::set(ops(), N, DescriptorHelper<Value>::getDescriptor(), target, source);
}
