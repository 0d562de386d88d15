// Binary quantizers: the policies by which a double travels as an n-bit field (n = 1 to 16) of a
// 16-bit word. A policy is an empty tag, reflected under its name ("BinaryQuantizer::Signed::Fast")
// and registered during static initialisation; six of the eight own a parameter record,
// Quantizer<TMemory>, which buildData fills once from a data point's configuration and whose
// quantize / unquantize then convert on every transfer:
//
//   Unsigned Fast           (value - min) * rangeK truncated, masked to the field: wraps
//   Unsigned FastSaturated  the same, with maxValue above max and 0 below min
//   Unsigned Accurate       saturated, rounded (halves up), merged at bitsOffset into the word
//   Signed Fast             value * rangeK truncated, the field's two's complement at bit 0
//   Signed FastSaturated    the same, with maxBits above max and minBits below min
//   Signed Accurate         saturated, rounded (halves away from zero), merged at bitsOffset;
//                           each side of 0 has its own scale
//   FastWithMask (both)     tags only
//
// quantize and unquantize never divide and allocate nothing. Every input has a defined result
// (the conversions of Conversions.h: NaN gives the field 0), and so has a record that breaks the
// limits of isValidQuantizerConfiguration, whether buildData made it or a peer's text filled it:
// shifts are bounded and a zero divisor gives a scale of 0.
//
// The records' JSON text (their class names and listed members) is read by peer processes.
#pragma once

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/DescriptorSlot.h"
#include "framework/reflection/GenericDescriptor.h"
#include "numeric/Conversions.h"

namespace BinaryQuantizer {

namespace Internal {

// R = 2^n - 1 and H = 2^(n - 1) in 32 bits, for any n (0 gives 0 and 0, 32 and more all bits).
inline U32 rangeOf(Natural nbBits) { return nbBits >= 32 ? 0xFFFFFFFFu : (U32(1) << nbBits) - 1; }
inline U32 signOf(Natural nbBits) { return nbBits == 0 ? 0 : nbBits > 32 ? 0x80000000u : U32(1) << (nbBits - 1); }
// a / b; 0 for a zero divisor.
inline F64 divide(F64 a, F64 b) { return b != 0.0 ? a / b : 0.0; }
// A shift of the field's offset within 32 bits that moves a 16-bit word exactly as an unbounded
// shift would.
inline unsigned shiftOf(Natural bitsOffset) { return bitsOffset < 31 ? bitsOffset : 31; }

// value + offset truncated toward zero, as U32 or I16 (Conversions.h). Of the U32 only the low 16
// bits ever reach a word (setBinary), so they are all that is computed.
template <class I>
inline I round(F64 value, F64 offset);
template <>
inline U32 round<U32>(F64 value, F64 offset) {
  return VornNumeric::Conversions::toU16(value + offset);
}
template <>
inline I16 round<I16>(F64 value, F64 offset) {
  return VornNumeric::Conversions::toI16(value + offset);
}

// The field's bits at bitsOffset, the word's other bits unchanged; bits past bit 15 are lost.
inline U16 setBinary(U16 word, U32 field, U32 rangeBits, Natural bitsOffset) {
  const unsigned shift = shiftOf(bitsOffset);
  return static_cast<U16>((U32(word) & ~(rangeBits << shift)) | ((field & rangeBits) << shift));
}

inline F64 fromUnsignedToF64(U16 word) { return static_cast<F64>(word); }
inline F64 fromUnsignedToF64(U16 word, U32 rangeBits, Natural bitsOffset) {
  return static_cast<F64>((U32(word) >> shiftOf(bitsOffset)) & rangeBits);
}

// The sign-extended value of an n-bit field at bit 0 of word (R = rangeBits); for a clear sign
// bit the word as it stands, bits above the field included.
inline I16 extendSign(U16 word, U32 rangeBits) {
  const U32 sign = (rangeBits >> 1) + 1;
  // Without a select: 0 - sign sets the sign bit and every bit above it, 0 - 0 none.
  return static_cast<I16>(U32(word) | ((0u - (U32(word) & sign)) & ~rangeBits));
}

// The Fast steps that several policies share: the scaled value truncated and masked to the field
// at bit 0 (the whole word written), and back. The word keeps 16 bits, so the low 16 bits of the
// conversions are all that is computed (without a branch: a loop of them is vectorised).
inline U16 unsignedField(F64 value, F64 min, F64 rangeK, U32 rangeBits) {
  return static_cast<U16>(VornNumeric::Conversions::toU16((value - min) * rangeK) & rangeBits);
}
inline I16 signedField(F64 value, F64 rangeK, U32 rangeBits) {
  return static_cast<I16>(static_cast<U16>(VornNumeric::Conversions::toI16(value * rangeK)) & rangeBits);
}
inline F64 signedValue(I16 word, U32 rangeBits, F64 rangeKinv) {
  return static_cast<F64>(extendSign(static_cast<U16>(word), rangeBits)) * rangeKinv;
}

bool isValidConfiguration(bool isSigned, bool isAccurate, Natural nbBits, F64 maximum, F64 minimum, Natural bitsOffset);

typedef Descriptor* (*Create)(const String& name, const Descriptor* superclass);
typedef void (*Describe)(Descriptor& descriptor);
typedef const Descriptor* (*WordDescriptor)();
// The class descriptor baseName "<" word ">" (found, or made without superclass and described),
// made once in the record's slot (DescriptorSlot.h); null, and tried again later, without word.
const Descriptor* recordDescriptor(DescriptorsInternal::DescriptorSlot& slot, const char* baseName, WordDescriptor word,
                                   Create create, Describe describe);

template <class Record>
Descriptor* create(const String& name, const Descriptor* superclass) {
  return new GenericDescriptor<Record>(name, superclass);
}

}  // namespace Internal

// Declares the reflection of a policy tag.
#define VORN_QUANTIZER_TAG(signed_, accurate)                       \
 public:                                                            \
  static constexpr bool isSigned = signed_;                         \
  static constexpr bool isAccurate = accurate;                      \
  static const Descriptor* getClassDescriptor();                    \
  const Descriptor* getDescriptor() const { return getClassDescriptor(); } \
  static const bool registrator;

// Declares the reflection of a record (its class descriptor kept in the function's slot).
#define VORN_QUANTIZER_RECORD(baseName, ...)                                                                     \
  static const Descriptor* getClassDescriptor() {                                                               \
    constinit static DescriptorsInternal::DescriptorSlot slot;                                                  \
    const Descriptor* const ready = slot.ready.load(std::memory_order_acquire);                                 \
    if (ready != nullptr) [[likely]] return ready;                                                              \
    return Internal::recordDescriptor(slot, baseName, &DescriptorHelper<TMemory>::getDescriptor,               \
                                      &Internal::create<Quantizer>, [](Descriptor& d) { __VA_ARGS__ });          \
  }                                                                                                             \
  const Descriptor* getDescriptor() const { return getClassDescriptor(); }

#define VORN_QUANTIZER_FIELD(member) d.addField(#member, VORN_FIELD_PLACE(Quantizer, member));

namespace Unsigned {

class Fast {
  VORN_QUANTIZER_TAG(false, false)

  template <class TMemory>
  class Quantizer {
   public:
    typedef U16 BinaryType;

    void buildData(Natural nbBits, const F64& maximum, const F64& minimum, Natural) {
      rangeBits = Internal::rangeOf(nbBits);
      rangeK = Internal::divide(static_cast<F64>(rangeBits), maximum - minimum);
      rangeKinv = Internal::divide(1.0, rangeK);
      min = minimum;
    }
    template <class T>
    void quantize(const T& value, BinaryType& word) const {
      word = Internal::unsignedField(value, min, rangeK, rangeBits);
    }
    template <class T>
    void unquantize(const BinaryType& word, T& value) const {
      value = Internal::fromUnsignedToF64(word) * rangeKinv + min;
    }

    VORN_QUANTIZER_RECORD("BinaryQuantizer::Unsigned::Fast::Quantizer", VORN_QUANTIZER_FIELD(rangeK)
                              VORN_QUANTIZER_FIELD(rangeKinv) VORN_QUANTIZER_FIELD(min))

    F64 rangeK = 0;
    F64 rangeKinv = 0;
    F64 min = 0;
    U32 rangeBits = 0;  // kept so quantize need not recompute it
  };
};

class FastSaturated {
  VORN_QUANTIZER_TAG(false, false)

  template <class TMemory>
  class Quantizer {
   public:
    typedef U16 BinaryType;

    void buildData(Natural nbBits, const F64& maximum, const F64& minimum, Natural) {
      rangeBits = Internal::rangeOf(nbBits);
      maxValue = static_cast<TMemory>(rangeBits);
      max = maximum;
      min = minimum;
      rangeK = Internal::divide(static_cast<F64>(rangeBits), maximum - minimum);
      rangeKinv = Internal::divide(1.0, rangeK);
    }
    // The field is computed for every value and then chosen: no branch, so loops are packed.
    template <class T>
    void quantize(const T& value, BinaryType& word) const {
      // Chosen in 32 bits, the width the packed comparisons of doubles give their masks in.
      const U32 field = Internal::unsignedField(value, min, rangeK, rangeBits);
      const U32 top = static_cast<BinaryType>(maxValue);
      word = static_cast<BinaryType>(value > max ? top : value < min ? 0u : field);
    }
    template <class T>
    void unquantize(const BinaryType& word, T& value) const {
      value = Internal::fromUnsignedToF64(word) * rangeKinv + min;
    }

    VORN_QUANTIZER_RECORD("BinaryQuantizer::Unsigned::FastSaturated::Quantizer", VORN_QUANTIZER_FIELD(maxValue)
                              VORN_QUANTIZER_FIELD(rangeK) VORN_QUANTIZER_FIELD(rangeKinv) VORN_QUANTIZER_FIELD(max)
                                  VORN_QUANTIZER_FIELD(min))

    TMemory maxValue = 0;
    F64 rangeK = 0;
    F64 rangeKinv = 0;
    F64 max = 0;
    F64 min = 0;
    U32 rangeBits = 0;  // kept so quantize need not recompute it
  };
};

class FastWithMask {
  VORN_QUANTIZER_TAG(false, false)
};

class Accurate {
  VORN_QUANTIZER_TAG(false, true)

  template <class TMemory>
  class Quantizer {
   public:
    typedef U16 BinaryType;

    void buildData(Natural nbBits, const F64& maximum, const F64& minimum, Natural offset) {
      rangeBits = Internal::rangeOf(nbBits);
      max = maximum;
      min = minimum;
      bitsOffset = offset;
      rangeK = Internal::divide(static_cast<F64>(rangeBits), maximum - minimum);
      rangeKinv = Internal::divide(1.0, rangeK);
    }
    template <class T>
    void quantize(const T& value, BinaryType& word) const {
      const U32 rounded = Internal::round<U32>((value - min) * rangeK, 0.5);
      const U32 field = value > max ? rangeBits : value < min ? 0u : rounded;
      word = Internal::setBinary(word, field, rangeBits, bitsOffset);
    }
    template <class T>
    void unquantize(const BinaryType& word, T& value) const {
      value = Internal::fromUnsignedToF64(word, rangeBits, bitsOffset) * rangeKinv + min;
    }

    VORN_QUANTIZER_RECORD("BinaryQuantizer::Unsigned::Accurate::Quantizer", VORN_QUANTIZER_FIELD(rangeK)
                              VORN_QUANTIZER_FIELD(rangeKinv) VORN_QUANTIZER_FIELD(rangeBits) VORN_QUANTIZER_FIELD(max)
                                  VORN_QUANTIZER_FIELD(min) VORN_QUANTIZER_FIELD(bitsOffset))

    F64 rangeK = 0;
    F64 rangeKinv = 0;
    U32 rangeBits = 0;
    F64 max = 0;
    F64 min = 0;
    Natural bitsOffset = 0;
  };
};

}  // namespace Unsigned

namespace Signed {

class Fast {
  VORN_QUANTIZER_TAG(true, false)

  template <class TMemory>
  class Quantizer {
   public:
    typedef I16 BinaryType;

    void buildData(Natural nbBits, const F64&, const F64& minimum, Natural) {
      rangeBits = Internal::rangeOf(nbBits);
      rangeK = Internal::divide(static_cast<F64>(Internal::signOf(nbBits)), 0.0 - minimum);
      rangeKinv = Internal::divide(1.0, rangeK);
    }
    template <class T>
    void quantize(const T& value, BinaryType& word) const {
      word = Internal::signedField(value, rangeK, rangeBits);
    }
    template <class T>
    void unquantize(const BinaryType& word, T& value) const {
      value = Internal::signedValue(word, rangeBits, rangeKinv);
    }

    VORN_QUANTIZER_RECORD("BinaryQuantizer::Signed::Fast::Quantizer", VORN_QUANTIZER_FIELD(rangeK)
                              VORN_QUANTIZER_FIELD(rangeKinv) VORN_QUANTIZER_FIELD(rangeBits))

    F64 rangeK = 0;
    F64 rangeKinv = 0;
    U32 rangeBits = 0;
  };
};

class FastSaturated {
  VORN_QUANTIZER_TAG(true, false)

  template <class TMemory>
  class Quantizer {
   public:
    typedef I16 BinaryType;

    // max is the largest value the field holds, not the configured maximum.
    void buildData(Natural nbBits, const F64&, const F64& minimum, Natural) {
      const U32 sign = Internal::signOf(nbBits);
      rangeBits = Internal::rangeOf(nbBits);
      rangeK = Internal::divide(static_cast<F64>(sign), 0.0 - minimum);
      rangeKinv = Internal::divide(1.0, rangeK);
      maxBits = static_cast<TMemory>(sign - 1);
      minBits = static_cast<TMemory>(sign);
      min = minimum;
      max = static_cast<F64>(sign - 1) * rangeKinv;
    }
    template <class T>
    void quantize(const T& value, BinaryType& word) const {
      const I32 field = Internal::signedField(value, rangeK, rangeBits);
      const I32 top = static_cast<BinaryType>(maxBits);
      const I32 bottom = static_cast<BinaryType>(minBits);
      word = static_cast<BinaryType>(value > max ? top : value < min ? bottom : field);
    }
    template <class T>
    void unquantize(const BinaryType& word, T& value) const {
      value = Internal::signedValue(word, rangeBits, rangeKinv);
    }

    VORN_QUANTIZER_RECORD("BinaryQuantizer::Signed::FastSaturated::Quantizer", VORN_QUANTIZER_FIELD(rangeK)
                              VORN_QUANTIZER_FIELD(rangeKinv) VORN_QUANTIZER_FIELD(rangeBits)
                                  VORN_QUANTIZER_FIELD(maxBits) VORN_QUANTIZER_FIELD(minBits) VORN_QUANTIZER_FIELD(min)
                                      VORN_QUANTIZER_FIELD(max))

    F64 rangeK = 0;
    F64 rangeKinv = 0;
    U32 rangeBits = 0;
    TMemory maxBits = 0;
    TMemory minBits = 0;
    F64 min = 0;
    F64 max = 0;
  };
};

class FastWithMask {
  VORN_QUANTIZER_TAG(true, false)
};

class Accurate {
  VORN_QUANTIZER_TAG(true, true)

  template <class TMemory>
  class Quantizer {
   public:
    typedef I16 BinaryType;

    void buildData(Natural nbBits, const F64& maximum, const F64& minimum, Natural offset) {
      const U32 sign = Internal::signOf(nbBits);
      rangeBitsPos = sign - 1;
      rangeBitsNeg = sign;
      rangeBits = sign | (sign - 1);
      rangeKPos = Internal::divide(static_cast<F64>(sign - 1), maximum);
      rangeKPosInv = Internal::divide(1.0, rangeKPos);
      rangeKNeg = Internal::divide(static_cast<F64>(sign), 0.0 - minimum);
      rangeKNegInv = Internal::divide(1.0, rangeKNeg);
      max = maximum;
      min = minimum;
      bitsOffset = offset;
      signBitMask = sign;
      negMask = static_cast<BinaryType>(~rangeBits);
    }
    template <class T>
    void quantize(const T& value, BinaryType& word) const {
      // Both sides' roundings are computed and one is chosen: no branch, so loops are packed.
      const I32 positive = Internal::round<I16>(value * rangeKPos, 0.5);
      const I32 negative = Internal::round<I16>(value * rangeKNeg, -0.5);
      const I32 top = static_cast<I16>(rangeBitsPos);
      const I32 bottom = static_cast<I16>(rangeBitsNeg);
      const I16 field =
          static_cast<I16>(value > max ? top : value < min ? bottom : value >= 0.0 ? positive : negative);
      word = static_cast<BinaryType>(
          Internal::setBinary(static_cast<U16>(word), static_cast<U32>(static_cast<I32>(field)), rangeBits, bitsOffset));
    }
    template <class T>
    void unquantize(const BinaryType& word, T& value) const {
      const I16 field =
          static_cast<I16>(static_cast<U32>(static_cast<I32>(word) >> Internal::shiftOf(bitsOffset)) & rangeBits);
      if ((static_cast<U32>(static_cast<I32>(field)) & signBitMask) != 0) {
        value = static_cast<F64>(static_cast<I16>(field | negMask)) * rangeKNegInv;
      } else {
        value = static_cast<F64>(field) * rangeKPosInv;
      }
    }

    VORN_QUANTIZER_RECORD("BinaryQuantizer::Signed::Accurate::Quantizer", VORN_QUANTIZER_FIELD(rangeKPos)
                              VORN_QUANTIZER_FIELD(rangeKPosInv) VORN_QUANTIZER_FIELD(rangeKNeg)
                                  VORN_QUANTIZER_FIELD(rangeKNegInv) VORN_QUANTIZER_FIELD(rangeBits)
                                      VORN_QUANTIZER_FIELD(rangeBitsPos) VORN_QUANTIZER_FIELD(rangeBitsNeg)
                                          VORN_QUANTIZER_FIELD(max) VORN_QUANTIZER_FIELD(min)
                                              VORN_QUANTIZER_FIELD(bitsOffset) VORN_QUANTIZER_FIELD(signBitMask)
                                                  VORN_QUANTIZER_FIELD(negMask))

    F64 rangeKPos = 0;
    F64 rangeKPosInv = 0;
    F64 rangeKNeg = 0;
    F64 rangeKNegInv = 0;
    U32 rangeBits = 0;
    U32 rangeBitsPos = 0;
    U32 rangeBitsNeg = 0;
    F64 max = 0;
    F64 min = 0;
    Natural bitsOffset = 0;
    U32 signBitMask = 0;
    BinaryType negMask = 0;
  };
};

}  // namespace Signed

#undef VORN_QUANTIZER_TAG
#undef VORN_QUANTIZER_RECORD
#undef VORN_QUANTIZER_FIELD

}  // namespace BinaryQuantizer

// Whether a configuration lies within the policy's limits: nbBits 1 to 16, the field inside the
// word for the Accurate policies (nbBits + bitsOffset at most 16), finite ends and range, maximum
// above minimum for the Unsigned policies, minimum below 0 for the Signed ones and, for Signed
// Accurate, maximum above 0. Outside them a record still computes, but not a useful value.
template <class Policy>
bool isValidQuantizerConfiguration(Natural nbBits, F64 maximum, F64 minimum, Natural bitsOffset) {
  return BinaryQuantizer::Internal::isValidConfiguration(Policy::isSigned, Policy::isAccurate, nbBits, maximum, minimum,
                                                        bitsOffset);
}
