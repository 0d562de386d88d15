// AcquisitionSources: the root's registry of acquisition sources by path: each path with a link
// to its source (`items`, sorted, found by bisection) and the full name of its owner, the
// acquisition service that made it or the owner given to addItem (`names`, by hash). Both maps
// always hold the same paths.
//
// The registry owns neither the sources nor their owners: a source belongs to the object tree
// and `items` only links to it, so a destroyed source leaves an empty link under its path. The
// next registration of that path replaces such an entry; a path whose source still lives keeps
// its first source and owner.
//
// No lock: the registry changes during start-up or on one thread at a time, outside the step.
#pragma once

#include "framework/objects/Link.h"
#include "framework/objects/Object.h"
#include "framework/system/HashMap.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "infrastructure/acquisition/AcquisitionSource.h"

class AcquisitionSources : public Object {
 public:
  typedef ListMap<String, Link<Vorn::AcquisitionSource>, LessThan<String>> SourceMap;
  typedef HashMap<String, String, HashMapTraits<String, String>> OwnerMap;

  // An unnamed object without parent, both maps empty.
  AcquisitionSources() = default;
  AcquisitionSources(const AcquisitionSources& other);
  // The Object state; `items` re-linked to the other's sources; `names` an exact copy (entries
  // and buckets). Nothing on self-assignment.
  AcquisitionSources& operator=(const AcquisitionSources& other);

  const Descriptor* getDescriptor() const override;
  ~AcquisitionSources() override;

  bool hasItem(const String& name) const;
  // The owner registered with the name; owner unchanged when the name is not registered.
  void getOwner(const String& name, String& owner) const;
  // Registers (name, owner, source) unless the name's source still lives; an entry whose source
  // was destroyed is replaced whole.
  void addItem(const String& name, const String& owner, Vorn::AcquisitionSource* source);
  // A new link to the source registered under the name; empty when there is none.
  Link<Vorn::AcquisitionSource> getSource(const String& name) const;
  // Forgets every entry and releases both maps' storage; the sources are only unlinked.
  void clear();

  // "AcquisitionSources" (superclass "Object"): the transient "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- members, in this order ----
  SourceMap items;  // source path -> source
  OwnerMap names;   // source path -> owner's full name
};
