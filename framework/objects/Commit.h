// Commit: the record of one commit of versioned objects: its comment and the set of the versions
// it froze. A commit is an ordinary object of the tree (its parent is the root); it owns nothing,
// its links only refer.
#pragma once

#include "framework/objects/Object.h"
#include "framework/system/LessThan.h"
#include "framework/system/ListSet.h"
#include "platform/base/String.h"

class Commit : public Object {
 public:
  typedef ListSet<Link<Object>, LessThan<Link<Object>>> ObjectSet;

  // An empty comment and no objects.
  Commit() = default;
  Commit(const Commit& other) = default;
  // Object's assignment, the comment, a copy of the set of links (to the same objects).
  Commit& operator=(const Commit& other) = default;

  const Descriptor* getDescriptor() const override;
  ~Commit() override = default;

  const String& getComment() const { return comment; }
  const ObjectSet& getObjects() const { return objects; }

  // "Commit" (superclass "Object"): "comment" and "objects".
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  String comment;
  // The versions the commit froze, each once, in the order of links.
  ObjectSet objects;
};
