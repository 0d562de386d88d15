// Vorn::SyncExchangerTranslator: the face of one exchanger in the property tree, made by the
// manager together with the exchanger and named "<unique id of the requested id>/translator"
// under it. It points at its exchanger (not owned) and the exchanger's translator link points
// back; whichever goes first unhooks the other. It makes the nodes of the exchanger's data
// points (restoreObject) and owns them. Reflected as "Vorn::SyncExchangerTranslator" (superclass
// "Object") with the shadow field "memento" and the method "restoreObject".
#pragma once

#include "exchange/DataPointTranslator.h"
#include "framework/objects/Object.h"

namespace Vorn {

class SyncExchangerTranslator : public Object {
 public:
  SyncExchangerTranslator() : exchanger(nullptr) {}
  // A copy stands for the same exchanger and names the same data-point nodes, but owns none.
  SyncExchangerTranslator(const SyncExchangerTranslator& other)
      : Object(other), exchanger(other.exchanger), children(other.children) {}
  // The nodes this translator made and no longer names go.
  SyncExchangerTranslator& operator=(const SyncExchangerTranslator& other) {
    if (this != &other) {
      Object::operator=(other);
      exchanger = other.exchanger;
      DataPointTranslatorsInternal::assign(children, other.children, *this);
    }
    return *this;
  }
  // Deletes its data-point nodes; the exchanger, if it still points here, forgets this translator.
  ~SyncExchangerTranslator() override;

  const Descriptor* getDescriptor() const override;
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // Adds "path", "id" (the exchanger id's items joined by ";"), "driverType" and "driverName"
  // (items 0 and 1, each left out when the id has no such item) and "type" "driver", keeping
  // keys the map already holds; 0. -1, map unchanged, without an exchanger.
  Status getMemento(MementoData& memento);
  // The node of the data point named by the memento's "id" (else "path"), by base id, made on
  // first request with the memento's "direction" or else the one the exchanger offers; *result
  // then designates it. -1 for a null result, an empty base id or no direction (no node made).
  Status restoreObject(MementoData& memento, ObjectPtr* result);
  // "in", "out", "in_out" or "" as the exchanger offers the point; "" without an exchanger.
  String getDirection(const String& id);

  // The exchanger this node stands for; not owned, null once it is gone.
  SyncExchanger* exchanger;
  // The data-point nodes, by base id: those this translator made are owned.
  DataPointTranslators children;
};

}  // namespace Vorn
