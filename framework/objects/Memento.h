// Memento: a small tree of string key/value records that describes something (a data point, a
// connection, an exchanger) so that it can be stored, compared, searched and printed without
// knowing the described type. Each node is an object of the tree with its records (`data`,
// sorted by key, one entry per key) and links to its child mementos (`children`, in order).
//
// Children are objects of the tree whose parent is the memento that made them; copies of a
// memento link to the same children. A memento deletes a child when it is destroyed only if no
// link but its own reaches the child, so a child listed by two copies outlives the first.
//
// Unguarded, as every object: one thread at a time changes a tree.
#pragma once

#include "framework/objects/Object.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListMap.h"
#include "platform/base/List.h"
#include "platform/base/String.h"

namespace Vorn {

typedef ListMap<String, String, LessThan<String>> MementoData;

// Same number of entries, and every key of one with an equal value in the other.
bool operator==(const MementoData& one, const MementoData& other);
bool operator!=(const MementoData& one, const MementoData& other);

class Memento : public Object {
 public:
  typedef List<Link<Memento>> Children;

  // The records of a memento that has none (defined with the framework's static initialisation).
  static const MementoData EMPTY_DATA;

  Memento() = default;
  explicit Memento(const MementoData& records) : data(records) {}
  // The records, and links to the same children.
  Memento(const Memento& other) = default;
  // Object's assignment, the records, links to the same children (the children listed before
  // are dropped from the list, not deleted).
  Memento& operator=(const Memento& other) = default;
  // Deletes each child that no other link reaches, then releases links and records.
  ~Memento() override;

  const Descriptor* getDescriptor() const override;
  // "Vorn::Memento" (superclass "Object"): "data" and "children".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  // ---- records ----

  // Sets the value of key (replacing a present one); returns this memento, for chaining.
  Memento& put(const String& key, const String& value);
  // The value of key; the empty string when absent.
  const String& get(const String& key) const;
  void setData(const MementoData& records);
  MementoData& getData() { return data; }
  const MementoData& getData() const { return data; }

  // ---- children ----

  // A new empty child below this memento, named automatically (unnamed without a root) and
  // appended; the child ready for writing.
  Memento* createChild();
  // The same, named childName below this memento.
  Memento* createChild(const Name& childName);
  // A new child with source's records and links to the same children (none of source's object
  // state: name, history, version flags), named by a new Guid below this memento and appended.
  Memento* addChild(const Memento& source);
  // Drops the first child link that reaches child's memento; the child is not deleted. False
  // when none does (and for an empty link).
  bool removeChild(const Link<Memento>& child);
  // Empties the records and the children list; no child is deleted.
  void clear();
  const Children& getChildren() const { return children; }

  // Copies this memento into target: the records, then each child copied into a new child of
  // target with the child's short name, appended after target's own. Nothing into itself.
  void copy(Memento& target) const;

  // Equal records and, position by position, equal children (two missing children match).
  bool operator==(const Memento& other) const;
  bool operator!=(const Memento& other) const { return !(*this == other); }

  // Writes the tree to the developer log (level 1), titled by each node's value of titleKey.
  void print(const String& titleKey, Integer depth) const;

  // Every condition (none: true) found in subject with an equal value.
  static bool matchAll(const MementoData& conditions, const MementoData& subject);
  // At least one condition found in subject with an equal value; true without conditions.
  static bool matchAny(const MementoData& conditions, const MementoData& subject);

  // Hooks for debugging sessions; they do nothing.
  struct dev {
    static void print(const Memento& memento);
    static void printData(const MementoData& records);
  };

  MementoData data;
  Children children;

 private:
  // Takes child into the tree below this memento: parent, then the name, then the link.
  Memento* adopt(Memento* child, const Name* childName);
  // Whether every link that reaches child is one of this memento's children links or the parent
  // link of one of the child's own children.
  bool holdsAllLinksTo(const Memento& child) const;
};

}  // namespace Vorn
