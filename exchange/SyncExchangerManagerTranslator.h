// SyncExchangerManagerTranslator: the root of a manager's property tree, the manager's child
// object "translator", through which tools look at and wire the manager. Reflected as
// "SyncExchangerManagerTranslator" (superclass "Object").
#pragma once

#include "framework/objects/Object.h"

class SyncExchangerManager;

class SyncExchangerManagerTranslator : public Object {
 public:
  SyncExchangerManagerTranslator() : manager(nullptr) {}
  SyncExchangerManagerTranslator(const SyncExchangerManagerTranslator&) = default;
  SyncExchangerManagerTranslator& operator=(const SyncExchangerManagerTranslator&) = default;
  ~SyncExchangerManagerTranslator() override = default;

  const Descriptor* getDescriptor() const override;
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // The manager it serves, set by the manager once it is made; not owned.
  SyncExchangerManager* manager;
};
