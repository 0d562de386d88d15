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
// Paths that come out of key order (a shuffled table of thousands of sources) would each move
// every later pair of `items`, and every moved link joins its target's ring again. They wait in a
// small sorted batch instead, which getSource searches as well, and join `items` in one merge when
// the batch is full or before anyone reads `items` (getItems, editItems, a copy, an assignment).
// A path that sorts after the last one of `items` goes straight there, so a table in key order
// never waits.
//
// No lock: the registry changes during start-up or on one thread at a time, outside the step.
#pragma once

#include <memory>
#include <vector>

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
  // Every path with its link, in key order (the waiting batch merged in first).
  const SourceMap& getItems() const;
  SourceMap& editItems();

  // "AcquisitionSources" (superclass "Object"): the transient "items".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // Paths that wait at most, before they are merged into `items`.
  static constexpr std::size_t kBatchLimit = 1024;

 private:
  struct WaitingEntry {
    String path;
    Link<Vorn::AcquisitionSource> source;
  };
  static bool waitsBefore(const std::unique_ptr<WaitingEntry>& entry, const String& path) {
    return LessThan<String>()(entry->path, path);
  }
  // The link registered under the path, in `items` or in the batch; null when there is none.
  Link<Vorn::AcquisitionSource>* findLink(const String& name) const;
  void addNew(const String& name, Vorn::AcquisitionSource* source);
  void merge() const;

  // ---- members, in this order ----
  mutable SourceMap items;  // source path -> source (reached through getItems and editItems)

 public:
  OwnerMap names;  // source path -> owner's full name

 private:
  // Paths not yet in `items`, sorted; each entry stays where it was made, so its link never moves.
  mutable std::vector<std::unique_ptr<WaitingEntry>> mWaiting;
};
