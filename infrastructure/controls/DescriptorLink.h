// DescriptorLink: an object that only names a type, for forms that offer types to choose from.
#pragma once

#include "framework/objects/Object.h"
#include "framework/reflection/Descriptor.h"

class DescriptorLink : public Object {
 public:
  DescriptorLink() = default;
  const Descriptor* getDescriptor() const override;
  ~DescriptorLink() override = default;

  // "DescriptorLink" (superclass "Object"): "descriptor", not expendable.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  Link<Descriptor> descriptor;
};
