// Placeholder until the bit-array types of the numeric area are built: the part of them that the
// exchange core stands on, under the names those types will have, so that replacing this file
// changes no caller. A bit array is a run of bits inside one unsigned word of 8, 16, 32 or 64
// bits; its data point's descriptor is-a "BitArray" and its extra data tells the run.
//
// Not built here: the reflected tag classes "BitArray::Full" and "BitArray::Partial", the class
// descriptors and the text form of the extra data (its getDescriptor is ExtraData's).
#pragma once

#include "exchange/types/QueryResult.h"
#include "framework/reflection/Descriptor.h"

// The base of every bit-array descriptor, registered as "BitArray".
class BitArrayDescriptor : public Descriptor {
 public:
  explicit BitArrayDescriptor(const String& name) : Descriptor(name) {}
  BitArrayDescriptor(const String& name, const Descriptor* superclass) : Descriptor(name, superclass) {}
  ~BitArrayDescriptor() override = default;
};

class BaseBitArrayExtraData : public Vorn::DataPoint::ExtraData {
 public:
  ~BaseBitArrayExtraData() override = default;
  // The run's first and last bit (inclusive) and the word's width in bits.
  virtual void getRange(int& begin, int& end, int& maxSize) const = 0;
};

class BitArray {
 public:
  // Bits bitsOffset to bitsOffset + nbBits - 1 of value: the full-word type when they are the
  // whole word, else the partial one; the word's address, no group, one element, new extra data.
  // T: unsigned char, unsigned short, unsigned int, unsigned long long.
  template <class T>
  static Vorn::DataPoint::QueryResult getDataPoint(T& value, unsigned nbBits, unsigned bitsOffset);
};

extern template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned char>(unsigned char&, unsigned, unsigned);
extern template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned short>(unsigned short&, unsigned,
                                                                                    unsigned);
extern template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned int>(unsigned int&, unsigned, unsigned);
extern template Vorn::DataPoint::QueryResult BitArray::getDataPoint<unsigned long long>(unsigned long long&, unsigned,
                                                                                        unsigned);
