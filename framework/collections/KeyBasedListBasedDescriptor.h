// KeyBasedListBasedDescriptor: the base of the containers whose items are addressed by a key
// text (list sets, hash sets, sorted maps). This base finds and removes nothing.
#pragma once

#include "framework/collections/ListBasedDescriptor.h"

class KeyBasedListBasedDescriptor : public ListBasedDescriptor {
 public:
  explicit KeyBasedListBasedDescriptor(const String& name) : ListBasedDescriptor(name) {}
  ~KeyBasedListBasedDescriptor() override = default;

  bool isKeyBased() const override { return true; }

  // The item of the member whose key matches the key text.
  virtual bool getInstanceItem(const Field* field, void* object, const String& key, Instance& item) const;
  // Removes the item of the member whose key matches the key text.
  virtual Status removeItem(const Field* field, void* object, const String& key);
};
