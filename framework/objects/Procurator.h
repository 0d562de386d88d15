// Procurator: an object that is not persistent: it is not written out with the tree.
#pragma once

#include "framework/objects/Object.h"

class Procurator : public Object {
 public:
  Procurator() { notPersistent = 1; }
  explicit Procurator(const String& name) : Object(name) { notPersistent = 1; }
  Procurator(const Procurator&) = default;
  Procurator& operator=(const Procurator&) = default;

  const Descriptor* getDescriptor() const override;
  ~Procurator() override = default;

  // "Procurator" (superclass "Object"), no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};
