// ListBasedDescriptor: the base of the descriptors of lists, sets, hash sets and sorted maps.
// It adds the container operations that generic code (field paths, serializers, decoders,
// commands) calls without knowing the item type; this base answers each with "not supported"
// (null, false or -1) and changes nothing. `child` is the item's descriptor (the pair's, for a
// map). Operations that take a field and an object work on the container at the object's
// address plus the field's offset.
#pragma once

#include "framework/reflection/Descriptor.h"

class ListBasedDescriptor : public Descriptor {
 public:
  explicit ListBasedDescriptor(const String& name) : Descriptor(name), child(nullptr) {}
  ~ListBasedDescriptor() override = default;

  bool isArray() const override { return true; }

  // ---- container operations, in slot order ----

  // A fresh item for the container member: a list appends a default item in place, a set or
  // map has its item descriptor make a detached one.
  virtual void* newInstance(const Field* field, void* object) const;
  // Completes the addition of an item from newInstance; the stored item.
  virtual void* addInstance(const Field* field, void* object, void* item) const;
  // Appends a copy of the item value to the container.
  virtual bool addListItemInstance(const Instance& list, Instance& item) const;
  // The item at index, as an instance of the item type; false outside the container.
  virtual bool getListItemInstance(const Instance& list, Integer index, Instance& item) const;
  // Sets the item at index from a value of any convertible type.
  virtual Status setListItemInstance(const Instance& list, Integer index, const Instance& value) const;
  // getListItemInstance for the member the field designates.
  virtual bool getInstanceIndex(const Field* field, void* object, Integer index, Instance& item) const;
  virtual Status removeIndex(const Field* field, void* object, Integer index) const;
  // Whether items are addressed by a key text.
  virtual bool isKeyBased() const;

  // Takes back an item from newInstance that is not to be added: a list's item appended in
  // place is removed from the list, a detached one (a set's or map's) is deleted.
  void dropNewInstance(const Field* field, void* object, void* item) const;

  const Descriptor* child;
};
