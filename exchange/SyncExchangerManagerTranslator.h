// SyncExchangerManagerTranslator: the root of a manager's property tree, the manager's child
// object "translator", through which tools look at and wire the manager: its memento says which
// model the manager serves; restoreObject gives the node of a model or driver-interface data
// point; createSyncExchanger and initSyncExchanger make, initialise and start an exchanger; connect
// and disconnect register or remove a connection between a model point and an exchanger point,
// given their two nodes. Reflected as "SyncExchangerManagerTranslator" (superclass "Object") with
// the shadow field "memento" and those five methods.
//
// Driven by tools on the framework's threads, never on the stepping thread; no lock of its own:
// what it changes reaches the step through the manager's command queue.
#pragma once

#include "exchange/DataPointTranslator.h"
#include "infrastructure/acquisition/InOrOut.h"
#include "framework/objects/Object.h"
#include "framework/reflection/InstanceText.h"

class SyncExchangerManager;

class SyncExchangerManagerTranslator : public Object {
 public:
  SyncExchangerManagerTranslator() : manager(nullptr) {}
  // A copy serves the same manager and names the same data-point nodes, but owns none of them
  // (nor the exchangers the source made).
  SyncExchangerManagerTranslator(const SyncExchangerManagerTranslator& other)
      : Object(other), manager(other.manager), children(other.children) {}
  // The nodes this translator made and no longer names go.
  SyncExchangerManagerTranslator& operator=(const SyncExchangerManagerTranslator& other) {
    if (this != &other) {
      Object::operator=(other);
      manager = other.manager;
      Vorn::DataPointTranslatorsInternal::assign(children, other.children, *this);
    }
    return *this;
  }
  // Deletes its data-point nodes, and the exchangers it had made that were never started (they
  // belong to no manager yet); the manager is not touched.
  ~SyncExchangerManagerTranslator() override;

  const Descriptor* getDescriptor() const override;
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // Adds "type" "model", "path", and from the environment "file" ("OriginalModelFile") and
  // "subsystem" ("OriginalSubsysName", trailing blanks removed), each when set and not empty;
  // keys the map already holds keep their values. 0.
  Status getMemento(Vorn::MementoData& memento);
  // The node of the point named by the memento's "path", by base id, made on first request with
  // the memento's "direction" or else the one the manager finds; objectOut (when not null) then
  // designates it. -1 (logged) without "path", with an empty base id, or without a direction.
  Status restoreObject(Vorn::MementoData& memento, ObjectPtr* objectOut);
  // Registers the connection between the model point of masterEnd's node and the exchanger point
  // of slaveEnd's node, OUTPUT when the model point's direction holds "out"; "masterIdx" and
  // "slaveIdx" of properties are appended to the ids. -1 for an invalid end; 0, nothing done, for
  // a proxy's node.
  Status connect(ObjectPtr masterEnd, ObjectPtr slaveEnd, const Vorn::MementoData& properties);
  // The removal of what connect registered; the manager's status.
  Status disconnect(ObjectPtr masterEnd, ObjectPtr slaveEnd, const Vorn::MementoData& properties);
  // The manager's exchanger of id (made when there is none, neither initialised nor started);
  // *exchangerOut designates its translator. -1 when none can be had.
  Status createSyncExchanger(const List<String>& id, ObjectPtr* exchangerOut);
  // Initialises the exchanger of the local exchanger translator exchangerIn with the
  // configuration config holds, then starts it; exchangerOut (when not null) designates the
  // translator of the exchanger as initialisation left it. -1 (logged) for anything else than a
  // local Vorn::SyncExchangerTranslator or a Vorn::SyncExchangerConfig, or a refused exchanger.
  Status initSyncExchanger(ObjectPtr& exchangerIn, const SerializableInstance& config, ObjectPtr* exchangerOut);

  // Deletes the exchangers createSyncExchanger made that are in none of the manager's maps; the
  // manager calls it before it lets its translator go.
  void deleteUnstartedExchangers();

  // "in", "out", "in_out" or "" as the manager finds the point (model or driver interface).
  String getDirection(const String& id);
  // OUTPUT when masterDir contains "out", else INPUT; 0.
  Status findConnectionDirection(const String& masterDir, const String& slaveDir, Vorn::InOrOut::Type& direction);

  // The manager it serves, set by the manager once it is made; not owned.
  SyncExchangerManager* manager;
  // The data-point nodes, by base id: those restoreObject made are owned.
  Vorn::DataPointTranslators children;
  // The translators of the exchangers createSyncExchanger handed out: an exchanger a tool made
  // and never started is this translator's to delete.
  List<Link<Vorn::SyncExchangerTranslator>> created;

 private:
  struct Ends;
  // Steps shared by connect and disconnect: the ids and direction read from the two nodes.
  // -1 for an invalid end; 1 for a proxy's node (nothing to do).
  Status readEnds(const ObjectPtr& masterEnd, const ObjectPtr& slaveEnd, const Vorn::MementoData& properties,
                  Ends& ends) const;
};
