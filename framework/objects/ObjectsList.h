// ObjectsInternal::ObjectsList: the item set of a container, one entry per registered object,
// in a hash set keyed by the full path of the object's name (ObjectLink.h gives the key and its
// hash). The list holds only names its owner owns (Objects::getIsOwner); without owner every name.
//
// Not synchronised: the owning container's lock guards it.
#pragma once

#include "framework/objects/ObjectLink.h"
#include "framework/system/HashSet.h"
#include "platform/base/Name.h"

class Descriptor;
class Objects;

namespace ObjectsInternal {

class ObjectsList {
 public:
  typedef HashSet<ObjectLink, HashSetTraits<ObjectLink>> ItemSet;
  typedef const ObjectLink* Accessor;

  ObjectsList() : mOwner(nullptr) {}
  // A copy has the same entries (each a new entry on the same object) and no owner.
  ObjectsList(const ObjectsList& other) : mItems(other.mItems), mOwner(nullptr) {}
  // The same entries as other's; the owner stays.
  ObjectsList& operator=(const ObjectsList& other);
  ~ObjectsList() = default;

  // The entry for the name, or getEnd() when there is none or the name is not owned.
  Accessor findItem(const Name& name) const;
  // A copy of entry joins the set; a present entry whose object has an equal name is re-pointed.
  void insertItem(const ObjectLink& entry);
  // The entry must be one of the set.
  void removeItem(Accessor entry);
  // The entry found for the name, when there is one.
  void removeItem(const Name& name);
  // Every entry leaves its object's ring and the set is emptied; no object is deleted.
  void clear();

  Accessor getBegin() const { return mItems.getBegin(); }
  Accessor getEnd() const { return mItems.getEnd(); }
  Integer getCount() const { return mItems.getCount(); }
  Objects* getOwner() const { return mOwner; }

  // "ObjectsInternal::ObjectsList": the field "mItems".
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
  static const bool registrator;

  ItemSet mItems;
  Objects* mOwner;

 private:
  friend class ::Objects;

  void initialize(Objects* owner) { mOwner = owner; }
  bool isOwned(const Name& name) const;
  // The full path behind a '/': a path whose first segment looks like "host:port" is not read
  // as owner-qualified again (its key would then lose that segment too, and miss its entry).
  String buildKeyName(const Name& name) const {
    String key("/");
    key.append(name.getObjectFullPath());
    return key;
  }
};

}  // namespace ObjectsInternal
