// Vorn::SyncExchangerTranslator: the face of one exchanger in the property tree, made by the
// manager together with the exchanger and named "<unique id of the requested id>/translator"
// under it. It points at its exchanger (not owned) and the exchanger's translator link points
// back; whichever goes first unhooks the other. Reflected as "Vorn::SyncExchangerTranslator"
// (superclass "Object").
#pragma once

#include "framework/objects/Object.h"

namespace Vorn {

class SyncExchanger;

class SyncExchangerTranslator : public Object {
 public:
  SyncExchangerTranslator() : exchanger(nullptr) {}
  SyncExchangerTranslator(const SyncExchangerTranslator&) = default;
  SyncExchangerTranslator& operator=(const SyncExchangerTranslator&) = default;
  // The exchanger, if it still points here, forgets this translator.
  ~SyncExchangerTranslator() override;

  const Descriptor* getDescriptor() const override;
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // The exchanger this node stands for; not owned, null once it is gone.
  SyncExchanger* exchanger;
};

}  // namespace Vorn
