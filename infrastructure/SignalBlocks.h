// Signal blocks: objects of the tree that stand for named signals of the model, and the
// registry in which a root keeps each signal name once, with the name of the block that
// registered it first (its owner), so that a second registration can be refused by name.
#pragma once

#include "framework/objects/Object.h"
#include "framework/system/HashMap.h"
#include "platform/base/List.h"

class SignalBlock : public Object {
 public:
  SignalBlock() = default;

  const Descriptor* getDescriptor() const override;
  ~SignalBlock() override = default;
  // Nothing here: the block framework's signal blocks move their data through their own
  // update functions.
  virtual void update();

  // "SignalBlock" (superclass "Object"): no fields.
  static const Descriptor* getClassDescriptor();
  static const bool registrator;
};

// Held by value in a root. Every name in `names` was registered together with exactly one
// link appended to `items`.
class SignalBlocks {
 public:
  typedef HashMap<String, String, HashMapTraits<String, String>> OwnerMap;

  bool hasItem(const String& name) const { return names.data.indexOf(name) >= 0; }
  // The owner of a registered name into owner; owner unchanged for an unknown name.
  void getOwner(const String& name, String& owner) const;
  // Registers name with its owner and appends a link to block; a name registered already keeps
  // its owner and block, and nothing is appended.
  void addItem(const String& name, const String& owner, SignalBlock* block);
  // Forgets every registration; the blocks belong to the tree and stay.
  void clear();

  // "SignalBlocks" (no superclass): "items", transient. The owner map is not reflected.
  static const Descriptor* getClassDescriptor();
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const bool registrator;

  // ---- members, in this order ----

  List<Link<SignalBlock>> items;  // in registration order
  OwnerMap names;                 // signal name -> owner name
};
