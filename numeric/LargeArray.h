// Vorn::LargeArray<T>: a run of five or more elements of one element type inside a data point's
// memory. The type is a tag only: a large-array datum is the address of its first element and
// the data point's element count, so its descriptor has no instances, no text and no binary
// form (the Descriptor defaults answer). What it tells is the element: getArrayItemDescriptor
// is the element type's own descriptor and getTypeSize one element's size.
//
// One descriptor per element type and process, registered as "Vorn::LargeArray<" element class
// name ">" with "Vorn::BaseLargeArray" as superclass, by which the exchange core recognises it.
#pragma once

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorHelper.h"
#include "framework/reflection/UniqueDescriptor.h"

namespace Vorn {

template <class T>
class LargeArray {};

class BaseLargeArrayDescriptor : public Descriptor {
 public:
  explicit BaseLargeArrayDescriptor(const String& name);
  BaseLargeArrayDescriptor(const String& name, const Descriptor* superclass);
  ~BaseLargeArrayDescriptor() override;

  virtual const Descriptor* getArrayItemDescriptor() const;  // null
};

namespace LargeArrayCode {

// "Vorn::LargeArray<" item's class name ">".
String composeName(const Descriptor* item);
// The unique "Vorn::BaseLargeArray" descriptor (created on the first call; null when that failed).
const Descriptor* baseDescriptor();

}  // namespace LargeArrayCode

template <class T>
class LargeArrayDescriptor : public BaseLargeArrayDescriptor {
 public:
  // Registered (under its base) before the element's descriptor is fetched.
  explicit LargeArrayDescriptor(const String& name)
      : BaseLargeArrayDescriptor(name, LargeArrayCode::baseDescriptor()),
        itemDescriptor(DescriptorHelper<T>::getDescriptor()) {}
  ~LargeArrayDescriptor() override = default;

  bool canBinarize() const override { return false; }
  MemSize getTypeSize() const override { return itemDescriptor != nullptr ? itemDescriptor->getTypeSize() : 0; }
  const Descriptor* getArrayItemDescriptor() const override { return itemDescriptor; }

  // The element's descriptor; not owned (it lives in the registry).
  const Descriptor* itemDescriptor;
};

}  // namespace Vorn

// Composes the name afresh on every call; null, with nothing composed or registered, when the
// element has no descriptor.
template <class T>
struct DescriptorHelper<Vorn::LargeArray<T>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    const Descriptor* item = DescriptorHelper<T>::getDescriptor();
    if (item == nullptr) return nullptr;
    return getUniqueDescriptor<Vorn::LargeArrayDescriptor<T>>(Vorn::LargeArrayCode::composeName(item));
  }
};
