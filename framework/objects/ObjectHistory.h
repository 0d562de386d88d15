// ObjectHistory: the versions of one versioned object, one entry per commit in commit order, and
// `latest`, the version from which the next one is made. A history is an object of the tree
// whose parent is the object it lists; it owns nothing, its links only refer.
#pragma once

#include "framework/objects/Commit.h"
#include "framework/objects/Object.h"
#include "platform/base/List.h"

class ObjectHistory : public Object {
 public:
  // One committed version and the commit that froze it.
  class Entry {
   public:
    Entry() = default;
    Entry(const Commit* committed, const Object* version) : commit(committed), instance(version) {}
    Entry(const Entry& other) = default;
    Entry& operator=(const Entry& other) = default;
    ~Entry() = default;

    const Descriptor* getDescriptor() const { return getClassDescriptor(); }
    // "ObjectHistory::Entry" (no superclass): "commit" and "instance".
    static const Descriptor* getClassDescriptor();
    static const bool registrator;

    Link<Commit> commit;
    Link<Object> instance;
  };

  typedef List<Entry> EntryList;

  // No entries, no latest version.
  ObjectHistory() = default;
  // No entries; latest is object (read as null while it is a placeholder).
  explicit ObjectHistory(Object* object) : latest(object) {}
  ObjectHistory(const ObjectHistory& other) = default;
  // Object's assignment, a copy of the entries (linking the same commits and versions), latest.
  ObjectHistory& operator=(const ObjectHistory& other) = default;

  const Descriptor* getDescriptor() const override;
  ~ObjectHistory() override = default;

  const EntryList& getEntries() const { return entries; }
  const Object* getLatest() const { return latest.get(); }

  // "ObjectHistory" (superclass "Object"): "entries" and "latest".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  EntryList entries;
  Link<Object> latest;
};
