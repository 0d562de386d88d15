// ObjectsInternal::ObjectLinkDescriptor: the descriptor of an entry of an object hash set,
// registered as "ObjectsInternal::ObjectLink". An entry converts only into a String: the full
// name of its object, the empty text for an entry without object. Nothing converts into an
// entry, and entries are not made or freed through the descriptor.
#pragma once

#include "framework/collections/CollectionHelpers.h"
#include "framework/objects/ObjectLink.h"
#include "framework/reflection/Descriptor.h"

namespace ObjectsInternal {

class ObjectLinkDescriptor : public Descriptor {
 public:
  explicit ObjectLinkDescriptor(const String& name) : Descriptor(name) {}
  ~ObjectLinkDescriptor() override = default;

  Status get(const Instance& entry, const Instance& destination) const override;
  Status set(const Instance& entry, const Instance& source) const override;
};

}  // namespace ObjectsInternal

template <>
struct DescriptorHelper<ObjectsInternal::ObjectLink> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    return getUniqueDescriptor<ObjectsInternal::ObjectLinkDescriptor>("ObjectsInternal::ObjectLink");
  }
};

// Reads an entry from text through its descriptor, which takes none: 0, the entry unchanged.
Integer stringToValue(const String& text, ObjectsInternal::ObjectLink& value);
