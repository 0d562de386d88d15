// Service: the base of every run-time service instance that a plug-in makes. An instance lives
// in the object tree under its plug-in object (Plugin), which lives under the registry
// (Services), so a service reaches the other services through its own parents.
#pragma once

#include "framework/objects/Object.h"

class Service : public Object {
 public:
  Service() = default;

  // ---- virtual operations, in slot order after Object's ----

  const Descriptor* getDescriptor() const override;
  ~Service() override = default;
  // Starts the service's work; 0 here. Called once, after the instance is named in the tree.
  virtual Status initialize();

  // The service of that path ("<plug-in>/<service>") from the registry above this service's
  // plug-in; null when this service is not under a plug-in of a registry, or when the registry
  // has no such service.
  Service* getService(const String& name) const;

  // "Service" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};
