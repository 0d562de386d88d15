// Context: the naming frame of relative object names. It stands for one parent object (and an
// optional name below it) and turns names written relative to it into full names and back:
//
//   getObjectName  ""  "/"  "//"        the parent's own name (empty without parent)
//                  "host:port/..."       unchanged, leading '/'s included (the owner comes before
//                                        the first '/')
//                  a text that begins with the prefix   taken as it is (already full)
//                  "@x"                  "x": absolute, from the root
//                  anything else         the prefix followed by the text
//   (leading '/'s are skipped first, except for the owner-qualified form)
//
// The prefix is the parent's name and '/', then the context's own name and '/' (each only when
// not empty; no second '/'). A context on "a/b" resolves "c" to "a/b/c".
//
// Used by one thread at a time; it holds no ownership of its parent (the link reads null once
// the parent is destroyed, and while it is a placeholder).
#pragma once

#include "framework/objects/Link.h"
#include "platform/base/Name.h"
#include "platform/base/String.h"

class Object;

class Context {
 public:
  // No parent, no name, an empty prefix.
  Context() = default;
  explicit Context(const Object* parent) { set(parent, String()); }
  Context(const Context&) = default;
  Context& operator=(const Context&) = default;

  // Hooks for the end of a whole load or save through this context; empty here.
  virtual void onAllObjectsDeserialized();
  virtual void onAllObjectsSerialized();
  // A load through this context took an object of the same name out of its root's index (its
  // links now end on a placeholder for the new one); the load does not delete it, and here
  // nothing is done with it: a caller that owns the root may release it once the load is done.
  virtual void onObjectDisplaced(Object* displaced);
  virtual ~Context() = default;

  // The frame on the same parent with another own name; returns the name kept.
  const String& setName(const String& contextName);
  // The frame on another parent with an empty own name.
  void setParent(Object* object);
  const String& getName() const { return name; }
  const Object* getParent() const { return parent.get(); }
  const Name& getPrefix() const { return prefix; }
  // The parent ready for writing (its next version when it is frozen); null without parent.
  Object* editParent();

  // The full name of a name written relative to this frame (rules above).
  Name getObjectName(const Name& relative) const;
  // The inverse: "/" for the frame's own object, the rest after the prefix for a name below it,
  // any other name unchanged.
  Name getRelativeName(const Name& full) const;
  // The object that the relative name designates, looked up in the parent's root; null without
  // parent, without a root that is a container, or when nothing is registered under it.
  const Object* getObject(const Name& relative) const;

 private:
  void set(const Object* object, const String& contextName);

  Name prefix;
  String name;
  Link<Object> parent;
};
