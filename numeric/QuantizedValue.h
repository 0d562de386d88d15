// Quantized values: a double carried as a bit field of one 16-bit word. TypedQuantizedValue<Q, M>
// names a word of type M read through the policy Q (BinaryQuantizer.h); it holds nothing, the
// word lives in exchanged data and the parameters in the data point's extra data. Twelve exist:
// each of the six policies over its natural word (U16 for Unsigned, I16 for Signed) and over the
// crossed one, each with its own descriptor "TypedQuantizedValue<BinaryQuantizer::Signed::Fast,I16>"
// (the room of one word, no conversion), its vectors and its large array.
//
// The natural pairs have extra data, "TypedQuantizedValueExtraData<policy,word>": the quantizer
// record and the four values it is computed from, written and read as JSON text (peers read it:
// the names and members never change). QuantizedValue<Q>::getDataPoint<M> builds a point of one
// word with fresh extra data.
//
// A quantized value has no text of its own: its text is its bracketed type name and no text
// reads as one.
#pragma once

#include <new>
#include <type_traits>

#include "exchange_types/QueryResult.h"
#include "framework/reflection/Descriptor.h"
#include "framework/reflection/GenericDescriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "numeric/BinaryQuantizer.h"
#include "numeric/ExtraDataClass.h"
#include "numeric/TypeLists.h"
#include "numeric/Vector.h"

namespace QuantizedValueCode {

// "TypedQuantizedValue<" policy "," word ">" and "TypedQuantizedValueExtraData<" policy "," word ">".
String valueName(const Descriptor* policy, const Descriptor* word);
String extraDataName(const Descriptor* policy, const Descriptor* word);

// The bracketed class name of type appended to text (what getting a quantized value into a text
// gives); its length.
int appendText(const Descriptor* type, const void* value, String& text);
// 1 when type's set took the text, else 0 (always 0: a quantized value reads no text).
int parseText(const Descriptor* type, void* value, const String& text);

// Storage for one extra data, tracked under "QuantizedValue Extra data"; null when none is left.
void* allocateExtraData(MemSize size);

}  // namespace QuantizedValueCode

// The word type on which a policy's arithmetic works, its natural word.
template <class TType>
using NaturalWord = typename TType::template Quantizer<U16>::BinaryType;

template <class TType>
class TypedQuantizedValueExtraData : public Vorn::DataPoint::ExtraData {
 public:
  typedef typename TType::template Quantizer<NaturalWord<TType>> Quantizer;

  const Descriptor* getDescriptor() const override { return getClassDescriptor(); }
  static const Descriptor* getClassDescriptor();

  // All zero until assigned: a record read from a peer's text has no stray field, not even the
  // record members that the text does not carry.
  Quantizer quantizer;
  Natural nbBits = 0;
  F64 maximum = 0;
  F64 minimum = 0;
  Natural bitsOffset = 0;
};

namespace QuantizedValueInternal {

template <class TType, class TMemory, bool natural = std::is_same_v<TMemory, NaturalWord<TType>>>
struct ExtraDataOf {};
template <class TType, class TMemory>
struct ExtraDataOf<TType, TMemory, true> {
  typedef TypedQuantizedValueExtraData<TType> ExtraData;
};

}  // namespace QuantizedValueInternal

template <class TType, class TMemory>
class TypedQuantizedValue : public QuantizedValueInternal::ExtraDataOf<TType, TMemory> {
 public:
  static_assert(std::is_same_v<TMemory, U16> || std::is_same_v<TMemory, I16>, "a quantized value is a 16-bit word");
  typedef typename TType::template Quantizer<TMemory> Quantizer;

  TypedQuantizedValue() = default;
  template <class T>
  TypedQuantizedValue(const T&) {}
};

template <class TType, class TMemory>
class TypedQuantizedValueDescriptor : public Descriptor {
 public:
  explicit TypedQuantizedValueDescriptor(const String& name) : Descriptor(name) {}
  ~TypedQuantizedValueDescriptor() override = default;

  MemSize getTypeSize() const override { return sizeof(TMemory); }
};

// The name composed on every call, then the one descriptor of the pair; null, with nothing
// composed, when the policy or the word has no descriptor.
template <class TType, class TMemory>
struct DescriptorHelper<TypedQuantizedValue<TType, TMemory>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    const Descriptor* policy = TType::getClassDescriptor();
    const Descriptor* word = DescriptorHelper<TMemory>::getDescriptor();
    if (policy == nullptr || word == nullptr) return nullptr;
    return getUniqueDescriptor<TypedQuantizedValueDescriptor<TType, TMemory>>(QuantizedValueCode::valueName(policy, word));
  }
};

template <class TType, class TMemory>
int valueToString(const TypedQuantizedValue<TType, TMemory>& value, String& text) {
  return QuantizedValueCode::appendText(DescriptorHelper<TypedQuantizedValue<TType, TMemory>>::getDescriptor(), &value,
                                        text);
}

template <class TType, class TMemory>
int stringToValue(const String& text, TypedQuantizedValue<TType, TMemory>& value) {
  return QuantizedValueCode::parseText(DescriptorHelper<TypedQuantizedValue<TType, TMemory>>::getDescriptor(), &value,
                                       text);
}

template <class TType>
const Descriptor* TypedQuantizedValueExtraData<TType>::getClassDescriptor() {
  constinit static DescriptorsInternal::DescriptorSlot slot;
  return VornNumeric::extraDataClassDescriptor(
      slot,
      [] {
        const Descriptor* policy = TType::getClassDescriptor();
        const Descriptor* word = DescriptorHelper<NaturalWord<TType>>::getDescriptor();
        return policy != nullptr && word != nullptr ? QuantizedValueCode::extraDataName(policy, word) : String();
      },
      [](const String& name, const Descriptor* superclass) -> Descriptor* {
        return new GenericDescriptor<TypedQuantizedValueExtraData>(name, superclass);
      },
      [](Descriptor& d) {
        d.addField("quantizer", VORN_FIELD_PLACE(TypedQuantizedValueExtraData, quantizer));
        d.addField("nbBits", VORN_FIELD_PLACE(TypedQuantizedValueExtraData, nbBits));
        d.addField("maximum", VORN_FIELD_PLACE(TypedQuantizedValueExtraData, maximum));
        d.addField("minimum", VORN_FIELD_PLACE(TypedQuantizedValueExtraData, minimum));
        d.addField("bitsOffset", VORN_FIELD_PLACE(TypedQuantizedValueExtraData, bitsOffset));
      });
}

template <class TType>
class QuantizedValue {
 public:
  // The word's address with the natural value type's descriptor, no group, one element, and new
  // extra data holding the four values as given and the record buildData computes from them.
  // Nothing is checked (isValidQuantizerConfiguration tells) and the word is not touched.
  template <class TMemory>
  static Vorn::DataPoint::QueryResult getDataPoint(TMemory& word, double maximum, double minimum, unsigned int nbBits,
                                                   unsigned int bitsOffset) {
    static_assert(std::is_same_v<TMemory, NaturalWord<TType>>, "a quantized data point lies in its policy's natural word");
    typedef TypedQuantizedValueExtraData<TType> Data;
    Vorn::SharedPtr<Vorn::DataPoint::ExtraData> extraData;
    if (void* memory = QuantizedValueCode::allocateExtraData(sizeof(Data))) {
      Data* data = new (memory) Data();
      data->quantizer.buildData(nbBits, maximum, minimum, bitsOffset);
      data->nbBits = nbBits;
      data->maximum = maximum;
      data->minimum = minimum;
      data->bitsOffset = bitsOffset;
      extraData = data;
    }
    return Vorn::DataPoint::QueryResult(
        Instance(&word, DescriptorHelper<TypedQuantizedValue<TType, TMemory>>::getDescriptor()), nullptr, extraData, 1);
  }
};

// Vectors of quantized values carry no element data: their text is the element's bracketed name
// N times, a text of N parts is taken (and reads nothing), and they have no binary form.
template <class TType, class TMemory>
struct VectorCode::Element<TypedQuantizedValue<TType, TMemory>> {
  typedef TypedQuantizedValue<TType, TMemory> Value;
  static void append(const void*, String& text) { valueToString(Value(), text); }
  static Status parse(const String& text, void*) {
    Value scratch;
    stringToValue(text, scratch);
    return STATUS_SUCCESS;
  }
  static constexpr ElementOps ops{0, &append, &parse, nullptr, nullptr};
};
