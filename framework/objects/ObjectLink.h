// ObjectsInternal::ObjectLink: an entry of an object hash set (the item set of a container).
// Every entry that refers to an object stands in the ring anchored in that object's mSelfLink,
// which is how the object nulls its entries when it is destroyed. The hash code is the key hash
// of the object's name, taken when the entry is set to the object.
//
// The key of a name is its full path (no owner, no leading '/'). Its hash leaves the version out,
// so that every version of one object falls into one bucket and a name without version finds a
// registered version (the container then answers the history's latest); a name with a version
// matches that version only.
#pragma once

#include "framework/system/HashSet.h"
#include "platform/base/Name.h"

class Object;

namespace ObjectsInternal {

class ObjectLink {
 public:
  // No object, no ring, hash code 0.
  ObjectLink() : hashCode(0), previous(nullptr), next(nullptr), data(nullptr) {}
  // Refers to object (none for null): joins its ring before the anchor and hashes its full path.
  explicit ObjectLink(const Object* object);
  // Refers to the other entry's object, if any, with the other's hash code (the bucket it is
  // filed in, whatever the object's name has become).
  ObjectLink(const ObjectLink& other);
  // Takes the other's hash code; when both refer to one object nothing else, otherwise leaves
  // the ring and proceeds as a copy.
  ObjectLink& operator=(const ObjectLink& other);
  ~ObjectLink() { leave(); }

  Object* get() const { return data; }
  Natural getHash() const { return hashCode; }
  // The object's name, the empty name without object.
  const Name& getName() const;
  bool isPlaceHolder() const;
  explicit operator bool() const { return data != nullptr; }

  // Both without object, or both with objects of equal names (an unnamed object has the empty name).
  bool operator==(const ObjectLink& other) const;
  bool operator!=(const ObjectLink& other) const { return !(*this == other); }
  // The lookup of a set by name: a key without owner part matches an entry whose object's full
  // path is the key's full path (without its version when the key has none); an
  // owner-qualified key matches an equal name.
  bool matches(const Name& key) const;

  // Only when this entry refers to a placeholder: every entry of its ring, this one last, now
  // refers to object (see Object::resolve); with a null object they all become empty.
  void replacePlaceHolder(const Object* object) const;

  const ObjectLink* getPrevious() const { return previous; }
  const ObjectLink* getNext() const { return next; }

  Natural hashCode;
  ObjectLink* previous;
  ObjectLink* next;
  Object* data;

 private:
  friend class ::Object;

  // Takes object (not null): joins its ring before the anchor and hashes its full path.
  void set(const Object* object);
  // Refers to object and joins its ring, the hash code left as it is.
  void join(const Object* object);
  // Leaves the ring; object and neighbours are cleared.
  void leave();
  // Out of the ring with object and hash kept.
  void unlink();
  // The anchor form: a ring of its own, no object.
  void closeOnSelf();
  void insertBefore(ObjectLink& anchor);
};

// The key hash of a name: the hash of its full path without the version.
Natural keyHash(const Name& name);

// A name looked up with its key hash taken once: entries of another hash are passed over without
// reading their objects' names.
struct KeyProbe {
  const Name& name;
  Natural hash;
};

}  // namespace ObjectsInternal

// Hashed by the stored hash code. Lookups take a String key, read once as a Name, or a Name.
template <>
struct HashSetTraits<ObjectsInternal::ObjectLink> : HashTraits {
  typedef ObjectsInternal::ObjectLink ItemType;
  typedef String KeyType;

  static const ItemType& probe(const ItemType& item) { return item; }
  static Name probe(const String& key) { return Name(key); }
  static ObjectsInternal::KeyProbe probe(const Name& key) { return {key, ObjectsInternal::keyHash(key)}; }

  static Natural getHash(const ItemType& item) { return item.hashCode; }
  // The key hash of the name, the one an entry for that path holds.
  static Natural getHash(const Name& key) { return ObjectsInternal::keyHash(key); }
  static Natural getHash(const ObjectsInternal::KeyProbe& key) { return key.hash; }
  static bool isEqual(const ItemType& one, const ItemType& other) { return one == other; }
  static bool isEqual(const ItemType& item, const Name& key) { return item.matches(key); }
  static bool isEqual(const ItemType& item, const ObjectsInternal::KeyProbe& key) {
    return item.hashCode == key.hash && item.matches(key.name);
  }
};
