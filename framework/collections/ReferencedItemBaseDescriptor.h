// The descriptors of holders that refer to one object: links (LinkBasedDescriptor) and owning
// pointers to polymorphic objects (UniquePtrBaseDescriptor). `child` is the descriptor of the
// referenced class. This base stores nothing and refers to nothing.
#pragma once

#include "framework/reflection/Descriptor.h"

class ReferencedItemBaseDescriptor : public Descriptor {
 public:
  ReferencedItemBaseDescriptor(const String& name, const Descriptor* referenced)
      : Descriptor(name), child(referenced) {}
  ~ReferencedItemBaseDescriptor() override = default;

  // Makes the holder at `holder` refer to `object` (an Object*); the object.
  virtual void* setInstance(void* holder, void* object) const;
  // The object the holder refers to, with that object's own descriptor; empty when none.
  virtual Instance getReferencedItem(void* holder) const;

  const Descriptor* child;
};

class LinkBasedDescriptor : public ReferencedItemBaseDescriptor {
 public:
  LinkBasedDescriptor(const String& name, const Descriptor* referenced)
      : ReferencedItemBaseDescriptor(name, referenced) {}
  ~LinkBasedDescriptor() override = default;

  bool isLink() const override { return true; }
};

class UniquePtrBaseDescriptor : public ReferencedItemBaseDescriptor {
 public:
  UniquePtrBaseDescriptor(const String& name, const Descriptor* referenced)
      : ReferencedItemBaseDescriptor(name, referenced) {}
  ~UniquePtrBaseDescriptor() override = default;

  // The referenced object's class is found at run time, from the object.
  bool isPolymorphicItem() const override { return true; }
};
