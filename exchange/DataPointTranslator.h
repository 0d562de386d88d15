// Vorn::DataPointTranslator: the node of one data point in the property tree, made by the
// translator that owns the point (the manager's for a model or driver-interface point, an
// exchanger's for that exchanger's point) the first time a tool asks for it. Its name and id are
// the point's base id, its parent the translator that made it. Reflected as
// "Vorn::DataPointTranslator" (superclass "Object") with two shadow fields: "memento" (what the
// node stands for) and "handlerMemento" (the owning translator's memento, read through the
// object pointer, so an owner in another process is read the same way).
#pragma once

#include "exchange/exchangers/SyncExchanger.h"
#include "framework/objects/Memento.h"
#include "framework/objects/Object.h"
#include "framework/pointers/ObjectPtr.h"
#include "framework/system/HashMap.h"

namespace Vorn {

class DataPointTranslator : public Object {
 public:
  DataPointTranslator() = default;
  // handler: the translator the point belongs to (an ObjectRef converts); the node keeps it.
  DataPointTranslator(const String& pointId, const ObjectPtr& owner, const String& pointDirection)
      : id(pointId), handler(owner), direction(pointDirection) {}
  DataPointTranslator(const DataPointTranslator&) = default;
  DataPointTranslator& operator=(const DataPointTranslator&) = default;
  ~DataPointTranslator() override = default;

  const Descriptor* getDescriptor() const override;
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // Adds "type", "path", "id" and "direction", keeping keys the map already holds; 0.
  Status getMemento(MementoData& memento);
  // The handler's "memento" read into memento; -1 (map unchanged) without a valid handler.
  Status getHandlerMemento(MementoData& memento);

  // The base id of the point (no element selection).
  DataPointId id;
  ObjectPtr handler;
  // "in", "out" or "in_out".
  String direction;
  // "parameter", "acquisition source" or empty.
  String type;
};

// The nodes of a translator, by base id. It owns those it made (their parent); a copy of a
// translator names the same nodes and owns none of them.
typedef HashMap<String, Link<DataPointTranslator>> DataPointTranslators;

namespace DataPointTranslatorsInternal {

// The node of key, or null.
DataPointTranslator* find(const DataPointTranslators& nodes, const String& key);
// A new node below owner, named and identified by key, entered under key.
DataPointTranslator* create(const Object& owner, DataPointTranslators& nodes, const String& key,
                            const ObjectPtr& handler, const String& direction);
// Deletes every node that owner made (through the tree that holds it, if any), then empties the
// map; the other nodes only lose their links.
void deleteAll(DataPointTranslators& nodes, const Object& owner);
// nodes names what source names, in its order (one new link per node); the nodes that owner
// made and nodes no longer names are deleted. Nothing for the same map.
void assign(DataPointTranslators& nodes, const DataPointTranslators& source, const Object& owner);
// "in_out", "in", "out" or "" for a point found as input and/or output.
String directionOf(bool input, bool output);

}  // namespace DataPointTranslatorsInternal

}  // namespace Vorn
