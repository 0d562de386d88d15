// The quantized ends of the typed connections: a data point of TypedQuantizedValue<Q, W> (one
// 16-bit word, its parameters in the point's TypedQuantizedValueExtraData<Q>) joined to a double
// point of the same shape.
//
//   TypedConnectionPoint<TypedQuantizedValue<Q, W>, M>   the end: the word's address and a copy
//                                                         of the quantizer record with its four
//                                                         parameters (QuantizedEndRecord<Q>)
//   Setter<TypedQuantizedValue<Q, W>, double, M>          the unquantizing element rule: the word
//                                                         read as Q's natural word, the record's
//                                                         unquantize; the modifier then works on
//                                                         the double (Scale: one multiplication)
//   Setter<double, TypedQuantizedValue<Q, W>, M>          the quantizing element rule: the
//                                                         modifier works on the double, then the
//                                                         record's quantize writes the word (the
//                                                         Accurate policies merge their field into
//                                                         the word they read first)
//   Quantized::NaturalValue<Q>, CrossedValue<Q>           the value types of a policy, and the
//   Quantized::UnsignedFast, ...                          six natural ones by name, for the lists
//                                                         the creators are instantiated from
//
// Connections are instanced over the natural word of Q only; a point of the crossed type (the
// other word) is served by them, read as the natural word, and rebuilt as the natural type.
//
// An end is accepted only when its point carries the natural pair's extra data (by class) and
// parameters within the policy's limits: the creators ask acceptsPoint of every end before they
// build anything, so that the record copied at construction is always one that getDataPoint
// could have made.
#pragma once

#include <cstring>
#include <type_traits>

#include "exchange/connections/TypedTransfer.h"
#include "numeric/QuantizedValue.h"
#include "numeric/TypeLists.h"

namespace Vorn {

namespace Internal {

// The quantizer record of an end and the four values it is computed from, held by value in the
// connection and in every consolidated entry.
template <class Q>
struct QuantizedEndRecord {
  typedef typename Q::template Quantizer<NaturalWord<Q>> Quantizer;

  Quantizer quantizer{};
  Natural nbBits = 0;
  F64 maximum = 0;
  F64 minimum = 0;
  Natural bitsOffset = 0;
};

enum class QuantizedEndFault { kNone, kNoExtraData, kOtherExtraData, kOutsideLimits };

struct QuantizedParameters {
  Natural nbBits;
  F64 maximum;
  F64 minimum;
  Natural bitsOffset;
};

// Logs, in one line, why point (named by its type) cannot be an end whose extra data is of
// extraDataClass; parameters are the point's (outside the limits).
void refuseQuantizedEnd(const ConnectionPoint& point, const Descriptor* extraDataClass, QuantizedEndFault fault,
                        const QuantizedParameters& parameters);

}  // namespace Internal

template <class Q, class W, class M>
struct TypedConnectionPoint<TypedQuantizedValue<Q, W>, M> {
  static_assert(std::is_same_v<W, NaturalWord<Q>>, "quantized connections work on the policy's natural word");

  typedef W Data;
  typedef Internal::QuantizedEndRecord<Q> ExtraData;
  typedef TypedQuantizedValueExtraData<Q> SerializedExtraData;

  // True when point carries Q's extra data with parameters within Q's limits; one log line
  // otherwise.
  static bool acceptsPoint(const ConnectionPoint& point) {
    const Descriptor* const type = SerializedExtraData::getClassDescriptor();
    Internal::QuantizedEndFault fault = Internal::QuantizedEndFault::kNone;
    Internal::QuantizedParameters parameters{};
    const SerializedExtraData* const data = viewExtraData(point);
    if (point.instanceExtraData.get() == nullptr) {
      fault = Internal::QuantizedEndFault::kNoExtraData;
    } else if (data == nullptr) {
      fault = Internal::QuantizedEndFault::kOtherExtraData;
    } else if (!isValidQuantizerConfiguration<Q>(data->nbBits, data->maximum, data->minimum, data->bitsOffset)) {
      fault = Internal::QuantizedEndFault::kOutsideLimits;
      parameters = {data->nbBits, data->maximum, data->minimum, data->bitsOffset};
    }
    if (fault == Internal::QuantizedEndFault::kNone) return true;
    Internal::refuseQuantizedEnd(point, type, fault, parameters);
    return false;
  }

  // The record computed again from the four parameters (a peer's text carries only some of the
  // record's fields); an end that acceptsPoint refused leaves the record as it is.
  static void retreiveExtraDataFromQueryResult(const ConnectionPoint& point, ExtraData& extraData) {
    const SerializedExtraData* const data = viewExtraData(point);
    if (data == nullptr) return;
    extraData.nbBits = data->nbBits;
    extraData.maximum = data->maximum;
    extraData.minimum = data->minimum;
    extraData.bitsOffset = data->bitsOffset;
    extraData.quantizer.buildData(data->nbBits, data->maximum, data->minimum, data->bitsOffset);
  }

  // The point getDataPoint makes of the word at address and the record's four parameters. The
  // word is not bound to a reference: its slot need not be aligned for W.
  static DataPoint::QueryResult rebuildDataPoint(void* const& address, const ExtraData& extraData) {
    W scratch = 0;
    DataPoint::QueryResult result = QuantizedValue<Q>::template getDataPoint<W>(
        scratch, extraData.maximum, extraData.minimum, extraData.nbBits, extraData.bitsOffset);
    result.instance = Instance(address, result.instance.descriptor);
    return result;
  }

 private:
  static const SerializedExtraData* viewExtraData(const ConnectionPoint& point) {
    const DataPoint::ExtraData* const extra = point.instanceExtraData.get();
    if (extra == nullptr) return nullptr;
    return static_cast<const SerializedExtraData*>(extra->getAsClass(SerializedExtraData::getClassDescriptor()));
  }
};

template <class Q, class W, class M>
struct Setter<TypedQuantizedValue<Q, W>, F64, M> {
  typedef F64 ModifierToData;
  typedef typename TypedConnectionPoint<TypedQuantizedValue<Q, W>, M>::ExtraData ExtraDataFrom;
  typedef NoType ExtraDataTo;

  static ModifierToData get(const void* from, const ExtraDataFrom& extraFrom) {
    W word;
    std::memcpy(&word, from, sizeof(W));
    F64 value;
    extraFrom.quantizer.unquantize(word, value);
    return value;
  }
  static void set(const ModifierToData& value, void* to, const ExtraDataTo&) { std::memcpy(to, &value, sizeof(F64)); }
};

// The word passes through a local: its slot need not be aligned for W. The Fast and
// FastSaturated records write the whole word and never read it, so only the Accurate ones load
// it first.
template <class Q, class W, class M>
struct Setter<F64, TypedQuantizedValue<Q, W>, M> {
  typedef F64 ModifierToData;
  typedef NoType ExtraDataFrom;
  typedef typename TypedConnectionPoint<TypedQuantizedValue<Q, W>, M>::ExtraData ExtraDataTo;

  static ModifierToData get(const void* from, const ExtraDataFrom&) {
    F64 value;
    std::memcpy(&value, from, sizeof(F64));
    return value;
  }
  static void set(const ModifierToData& value, void* to, const ExtraDataTo& extraTo) {
    W word = 0;
    if constexpr (Q::isAccurate) std::memcpy(&word, to, sizeof(W));
    extraTo.quantizer.quantize(value, word);
    std::memcpy(to, &word, sizeof(W));
  }
};

namespace Quantized {

// The natural types, by the name a list can carry.
using UnsignedFast = TypedQuantizedValue<BinaryQuantizer::Unsigned::Fast, U16>;
using UnsignedFastSaturated = TypedQuantizedValue<BinaryQuantizer::Unsigned::FastSaturated, U16>;
using UnsignedAccurate = TypedQuantizedValue<BinaryQuantizer::Unsigned::Accurate, U16>;
using SignedFast = TypedQuantizedValue<BinaryQuantizer::Signed::Fast, I16>;
using SignedFastSaturated = TypedQuantizedValue<BinaryQuantizer::Signed::FastSaturated, I16>;
using SignedAccurate = TypedQuantizedValue<BinaryQuantizer::Signed::Accurate, I16>;

// The natural and the crossed value type of a policy.
template <class Q>
using NaturalValue = TypedQuantizedValue<Q, NaturalWord<Q>>;
template <class Q>
using CrossedValue = TypedQuantizedValue<Q, std::conditional_t<std::is_same_v<NaturalWord<Q>, U16>, I16, U16>>;

// The natural type of every policy that has a value type, once each, in order (and void last),
// against which the instantiation lists are checked.
template <class Policies>
struct NaturalValuesOf;
template <class... Q>
struct NaturalValuesOf<::VornNumeric::TypeList<Q...>> {
  typedef ::VornNumeric::TypeList<NaturalValue<Q>..., void> type;
};

}  // namespace Quantized

}  // namespace Vorn
