// PolymorphicClass: the base of reflected, reference-counted values whose concrete class is
// known only at run time (the exchange core's modifiers, the extra data of data points). Code
// that holds one through a base pointer asks for the class by descriptor: getAsClass with
// T::getClassDescriptor() gives the value when its class is T or derives from it, else null.
// Classes are compared by type name along the value's superclass chain, as Descriptor does.
#pragma once

#include "framework/system/SharedPtr.h"

class Descriptor;

class PolymorphicClass : public Vorn::RefCounted {
 public:
  ~PolymorphicClass() override = default;
  // The class descriptor of the value's own class.
  virtual const Descriptor* getDescriptor() const = 0;

  const PolymorphicClass* getAsClass(const Descriptor* type) const { return isADescriptor(type) ? this : nullptr; }
  PolymorphicClass* editAsClass(const Descriptor* type) { return isADescriptor(type) ? this : nullptr; }
  bool isADescriptor(const Descriptor* type) const;
};
