// Bit arrays: a run of consecutive bits inside one unsigned word of 8, 16, 32 or 64 bits, as a
// data point. The word stays where its owner keeps it; the point's descriptor names the kind and
// the word ("TypedBitArray<BitArray::Partial,U16>") and is-a "BitArray", by which the exchange
// core recognises any bit array; its extra data tells the run (getRange) and, for a part of the
// word, the mask of the other bits. The extra data is reflected, so that exchangers hand it to
// their peers as JSON text:
//
//   full word        "TypedBitArrayExtraData<BitArray::Full,U16>"   no member
//   part of a word   "TypedBitArrayExtraData<U16>"                  bitsOffset, mask, nbBits
//
// Those names and members are what peers read: they never change.
#pragma once

#include <new>
#include <type_traits>

#include "exchange_types/QueryResult.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/GenericDescriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "numeric/ExtraDataClass.h"
#include "numeric/TypeLists.h"

// The base of every bit-array descriptor, registered as "BitArray".
class BitArrayDescriptor : public Descriptor {
 public:
  explicit BitArrayDescriptor(const String& name) : Descriptor(name) {}
  BitArrayDescriptor(const String& name, const Descriptor* superclass) : Descriptor(name, superclass) {}
  ~BitArrayDescriptor() override;
};

class BaseBitArrayExtraData : public Vorn::DataPoint::ExtraData {
 public:
  ~BaseBitArrayExtraData() override = default;
  // The run's first and last bit (inclusive; an empty run ends below its begin) and the word's
  // width in bits.
  virtual void getRange(int& begin, int& end, int& maxSize) const = 0;
};

class BitArray {
 public:
  // The run is the whole word.
  class Full {
   public:
    const Descriptor* getDescriptor() const { return getClassDescriptor(); }
    static const Descriptor* getClassDescriptor();
    static const bool registrator;
  };
  // The run is a part of the word (or reaches past it, or is empty).
  class Partial {
   public:
    const Descriptor* getDescriptor() const { return getClassDescriptor(); }
    static const Descriptor* getClassDescriptor();
    static const bool registrator;
  };

  // No word is wider than 64 bits.
  class InvalidType;

  // The narrowest bit-array word at least as wide as T, or InvalidType.
  template <class T, class Words = VornNumeric::BitArrayWordTypes>
  struct TypeSelector;
  template <class T, class Word, class... Wider>
  struct TypeSelector<T, VornNumeric::TypeList<Word, Wider...>> {
    typedef std::conditional_t<sizeof(Word) >= sizeof(T), Word,
                               typename TypeSelector<T, VornNumeric::TypeList<Wider...>>::Result>
        Result;
  };
  template <class T>
  struct TypeSelector<T, VornNumeric::TypeList<>> {
    typedef InvalidType Result;
  };

  // Bits bitsOffset to bitsOffset + nbBits - 1 of value: the whole word (nbBits the word's width,
  // offset 0) is Full, any other pair Partial. The word's address with the typed descriptor, no
  // group, new extra data (its only reference), one element. Nothing is checked: a run past the
  // word is a Partial point whose mask covers only the bits inside the word.
  template <class T>
  static Vorn::DataPoint::QueryResult getDataPoint(T& value, unsigned nbBits, unsigned bitsOffset);
};

namespace BitArrayCode {

template <class W>
inline constexpr unsigned kWidth = 8 * sizeof(W);

// Every bit of the word but bitsOffset .. bitsOffset + nbBits - 1, in the word's own width; no
// shift ever reaches the width.
U64 complementOfRun(unsigned width, unsigned nbBits, unsigned bitsOffset);
// Begin, end and maxSize of a run (the end in 64 bits before it is narrowed).
void rangeOf(unsigned width, unsigned nbBits, unsigned bitsOffset, int& begin, int& end, int& maxSize);

// "TypedBitArray<" tag "," word ">", "TypedBitArrayExtraData<BitArray::Full," word ">" and
// "TypedBitArrayExtraData<" word ">".
String typedName(const Descriptor* tag, const Descriptor* word);
String fullExtraDataName(const Descriptor* word);
String partialExtraDataName(const Descriptor* word);

// The unique "BitArray" descriptor.
const Descriptor* baseDescriptor();

// Storage for one extra data, tracked under "Full BitArray Extra data" or "Partial BitArray
// Extra data"; null when none is left.
void* allocateExtraData(MemSize size, bool full);

}  // namespace BitArrayCode

template <class Tag, class W>
class TypedBitArrayDescriptor : public BitArrayDescriptor {
 public:
  static_assert(VornNumeric::isInList<W, VornNumeric::BitArrayWordTypes>, "a bit array's word is U8, U16, U32 or U64");

  explicit TypedBitArrayDescriptor(const String& name) : BitArrayDescriptor(name, BitArrayCode::baseDescriptor()) {}
  ~TypedBitArrayDescriptor() override = default;
};

template <class Tag, class W>
class TypedBitArrayExtraData;

// The run is bits 0 to W - 1.
template <class W>
class TypedBitArrayExtraData<BitArray::Full, W> : public BaseBitArrayExtraData {
 public:
  void getRange(int& begin, int& end, int& maxSize) const override {
    BitArrayCode::rangeOf(BitArrayCode::kWidth<W>, BitArrayCode::kWidth<W>, 0, begin, end, maxSize);
  }

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();
};

template <class W>
class TypedBitArrayExtraData<BitArray::Partial, W> : public BaseBitArrayExtraData {
 public:
  void getRange(int& begin, int& end, int& maxSize) const override {
    BitArrayCode::rangeOf(BitArrayCode::kWidth<W>, nbBits, bitsOffset, begin, end, maxSize);
  }

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();

  // Zero until assigned, so a record read from a text that lacks a member holds no stray value.
  W mask = 0;
  Natural nbBits = 0;
  Natural bitsOffset = 0;
};

template <class Tag, class W>
class TypedBitArray {
 public:
  static_assert(VornNumeric::isInList<W, VornNumeric::BitArrayWordTypes>, "a bit array's word is U8, U16, U32 or U64");
  typedef TypedBitArrayExtraData<Tag, W> ExtraData;

  // The descriptor "TypedBitArray<tag,word>"; its name is composed only when it is first made.
  static const Descriptor* getDescriptor() {
    constinit static DescriptorsInternal::DescriptorSlot slot;
    return DescriptorsInternal::lookUp(slot, &make, nullptr);
  }

 private:
  static const Descriptor* make(const Descriptor*& cache, const void*) {
    cache = getUniqueDescriptor<TypedBitArrayDescriptor<Tag, W>>(
        BitArrayCode::typedName(Tag::getClassDescriptor(), DescriptorHelper<W>::getDescriptor()));
    return cache;
  }
};

template <class W>
const Descriptor* TypedBitArrayExtraData<BitArray::Full, W>::getClassDescriptor() {
  constinit static DescriptorsInternal::DescriptorSlot slot;
  return VornNumeric::extraDataClassDescriptor(
      slot, [] { return BitArrayCode::fullExtraDataName(DescriptorHelper<W>::getDescriptor()); },
      [](const String& name, const Descriptor* superclass) -> Descriptor* {
        return new GenericDescriptor<TypedBitArrayExtraData>(name, superclass);
      },
      nullptr);
}

template <class W>
const Descriptor* TypedBitArrayExtraData<BitArray::Partial, W>::getClassDescriptor() {
  constinit static DescriptorsInternal::DescriptorSlot slot;
  return VornNumeric::extraDataClassDescriptor(
      slot, [] { return BitArrayCode::partialExtraDataName(DescriptorHelper<W>::getDescriptor()); },
      [](const String& name, const Descriptor* superclass) -> Descriptor* {
        return new GenericDescriptor<TypedBitArrayExtraData>(name, superclass);
      },
      [](Descriptor& d) {
        d.addField("mask", VORN_FIELD_PLACE(TypedBitArrayExtraData, mask));
        d.addField("nbBits", VORN_FIELD_PLACE(TypedBitArrayExtraData, nbBits));
        d.addField("bitsOffset", VORN_FIELD_PLACE(TypedBitArrayExtraData, bitsOffset));
      });
}

template <class T>
Vorn::DataPoint::QueryResult BitArray::getDataPoint(T& value, unsigned nbBits, unsigned bitsOffset) {
  static_assert(VornNumeric::isInList<T, VornNumeric::BitArrayWordTypes>, "a bit array's word is U8, U16, U32 or U64");
  constexpr unsigned width = BitArrayCode::kWidth<T>;
  Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extraData;
  if (nbBits == width && bitsOffset == 0) {
    typedef TypedBitArrayExtraData<Full, T> Data;
    if (void* memory = BitArrayCode::allocateExtraData(sizeof(Data), true)) extraData = new (memory) Data();
    return Vorn::DataPoint::QueryResult(Instance(&value, TypedBitArray<Full, T>::getDescriptor()), nullptr, extraData, 1);
  }
  typedef TypedBitArrayExtraData<Partial, T> Data;
  if (void* memory = BitArrayCode::allocateExtraData(sizeof(Data), false)) {
    Data* data = new (memory) Data();
    data->mask = static_cast<T>(BitArrayCode::complementOfRun(width, nbBits, bitsOffset));
    data->nbBits = nbBits;
    data->bitsOffset = bitsOffset;
    extraData = data;
  }
  return Vorn::DataPoint::QueryResult(Instance(&value, TypedBitArray<Partial, T>::getDescriptor()), nullptr, extraData, 1);
}
