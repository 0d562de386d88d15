// PlaceHolder: an object that stands in for one not loaded yet, registered under that object's
// name. Links to it read null; when the real object is registered under the same path, the
// placeholder's links and container entries pass to it and the placeholder is no longer found
// (it is neither deleted nor renamed).
#pragma once

#include "framework/objects/Object.h"

class PlaceHolder : public Object {
 public:
  PlaceHolder() { placeholder = 1; }
  explicit PlaceHolder(const String& name) : Object(name) { placeholder = 1; }
  PlaceHolder(const PlaceHolder&) = default;
  // Object's assignment and the expected type.
  PlaceHolder& operator=(const PlaceHolder&) = default;

  const Descriptor* getDescriptor() const override;
  ~PlaceHolder() override = default;

  // "PlaceHolder" (superclass "Object"), no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // The class expected for the missing object; null when not given.
  const Descriptor* type = nullptr;
};
