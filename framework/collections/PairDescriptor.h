// PairDescriptor<K, V>: the descriptor of Pair<K, V>, the entry of ListMap<K, V>, registered as
// "Pair<" + K's class name + "," + V's class name + ">". It has exactly two fields, "key" at
// offset 0 and "value" at the place of the pair's value, so that walks over fields reach both
// parts like the members of a structure.
//
//   text               the key's text, one blank, the value's text; read back from exactly two
//                      blank-separated parts (else -1, the pair unchanged); a part its
//                      descriptor refuses leaves that part as it was
//   get / set          a pair of this type: key and value assigned; a String: the text form;
//                      anything else -1, nothing written
//   binary             the key's bytes, then the value's, each as its descriptor writes them;
//                      writing answers 0, or -1 with nothing written when a part has no
//                      binary form (canBinarize false).
//                      Reading fills a new pair first: when either part fails (a short stream,
//                      a length the stream does not hold) it answers -1 and the pair stays as
//                      it was
//   candidate          the key stands for the pair
//
// Everything but making, freeing and assigning pairs works through the two fields and their
// descriptors and is compiled once in PairBaseDescriptor's code.
#pragma once

#include <new>

#include "framework/collections/CollectionHelpers.h"
#include "framework/reflection/Descriptor.h"
#include "framework/system/Pair.h"

class PairBaseDescriptor : public Descriptor {
 public:
  explicit PairBaseDescriptor(const String& name)
      : Descriptor(name), key_descriptor(nullptr), value_descriptor(nullptr), field_key(nullptr), field_value(nullptr) {}
  ~PairBaseDescriptor() override = default;

  // The key part of the pair, as an instance of the key type.
  virtual bool getKeyInstance(const Instance& pair, Instance& key) const;
  // The value part.
  virtual bool getValueInstance(const Instance& pair, Instance& value) const;

  const Descriptor* key_descriptor;
  const Descriptor* value_descriptor;
  const Field* field_key;
  const Field* field_value;
};

// The type-independent half of PairDescriptor<K, V>.
class PairDescriptorCode : public PairBaseDescriptor {
 public:
  Status getValue(const Field* field, void* pair, String& text) const override;
  Status setValue(const Field* field, void* pair, const String& text) const override;
  bool canBinarize() const override;
  Status binarize(const Instance& pair, Writer* writer) const override;
  void getSerializableCandidate(const Instance& pair, Instance& key) const override;
  bool getKeyInstance(const Instance& pair, Instance& key) const override;
  bool getValueInstance(const Instance& pair, Instance& value) const override;

 protected:
  typedef const Descriptor* (*TypeGetter)();
  // Declares "key" (offset 0) and "value" (at valueOffset), each inserted before its type is
  // asked for, and sets the four members.
  PairDescriptorCode(const String& name, TypeGetter keyType, TypeGetter valueType, Integer valueOffset);

  // get and set for a destination or source that is not a pair of this type.
  Status getOther(const Instance& pair, const Instance& destination) const;
  Status setOther(const Instance& pair, const Instance& source) const;

  void* valueOf(void* pair) const { return static_cast<Byte*>(pair) + field_value->offset; }
  // Reads the key, then the value, into the parts of pair; -1 as soon as one part fails.
  Status readParts(Reader* reader, void* pair) const;
};

template <class K, class V>
class PairDescriptor : public PairDescriptorCode {
 public:
  typedef Pair<K, V> PairType;
  typedef PairType DescribedType;

  explicit PairDescriptor(const String& name)
      : PairDescriptorCode(name, &DescriptorHelper<K>::getDescriptor, &DescriptorHelper<V>::getDescriptor, valueOffset()) {}
  ~PairDescriptor() override = default;

  void* createInstance() const override { return new (std::nothrow) PairType(); }
  void deleteInstance(void* pair) const override { delete static_cast<PairType*>(pair); }

  Status get(const Instance& pair, const Instance& destination) const override {
    if (!Collections::isOfType(destination, this)) return getOther(pair, destination);
    *static_cast<PairType*>(destination.instance) = *static_cast<const PairType*>(pair.instance);
    return STATUS_SUCCESS;
  }
  Status set(const Instance& pair, const Instance& source) const override {
    if (!Collections::isOfType(source, this)) return setOther(pair, source);
    *static_cast<PairType*>(pair.instance) = *static_cast<const PairType*>(source.instance);
    return STATUS_SUCCESS;
  }
  Status unbinarize(Reader* reader, const Instance& pair) const override {
    if (pair.instance == nullptr) return STATUS_SUCCESS;
    PairType read;
    if (readParts(reader, &read) == STATUS_FAILURE) return STATUS_FAILURE;
    *static_cast<PairType*>(pair.instance) = static_cast<PairType&&>(read);
    return STATUS_SUCCESS;
  }

 private:
  static Integer valueOffset() {
    return static_cast<Integer>(reinterpret_cast<std::intptr_t>(VORN_FIELD_PLACE(PairType, value)));
  }
};

template <class K, class V>
struct DescriptorHelper<Pair<K, V>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    return CollectionsInternal::uniqueDescriptor<PairDescriptor<K, V>, K, V>("Pair");
  }
};
