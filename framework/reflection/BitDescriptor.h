// Single bits and bit sets as reflected values.
//
// Bitset<N>: N bits in the smallest unsigned integer of 8, 16, 32 or 64 bits that holds them
// (Bitset_size<N>::Type), bit k of weight 2^k. Its descriptor BitsetDescriptor<N>, registered as
// "Bitset<N>", names the type and converts nothing.
//
// A bit has no address of its own: the Instance of a bit is the address of the byte that holds
// it with the descriptor of its position in that byte, "PositionedBit<0>" to "PositionedBit<7>",
// each a PositionedBitDescriptor whose superclass is the bit type's descriptor "Bit". Such a
// descriptor reads the bit into, and writes it from, any native value (through a Boolean).
#pragma once

#include <type_traits>

#include "framework/reflection/Descriptor.h"
#include "framework/reflection/UniqueDescriptor.h"
#include "platform/base/Check.h"

template <unsigned N>
struct Bitset_size {
  static_assert(N >= 1 && N <= 64, "bit sets hold 1 to 64 bits");
  typedef std::conditional_t<(N <= 8), U8, std::conditional_t<(N <= 16), U16, std::conditional_t<(N <= 32), U32, U64>>>
      Type;
};

template <unsigned N>
class Bitset {
 public:
  typedef typename Bitset_size<N>::Type Type;

  Bitset() : field(0) {}

  bool get(unsigned int position) const {
    VORN_ASSERT(position < N, "Common/Framework/Bitset");
    return (field & (Type(1) << position)) != 0;
  }
  void set(unsigned int position, bool value) {
    VORN_ASSERT(position < N, "Common/Framework/Bitset");
    if (value) {
      field = static_cast<Type>(field | (Type(1) << position));
    } else {
      field = static_cast<Type>(field & ~(Type(1) << position));
    }
  }

  Type field;
};

// A reference to one bit of a bit set; implemented by the users of single bits.
class BitrefBase {
 public:
  virtual bool get() const = 0;
  virtual void set(bool value) = 0;
  virtual void flip() = 0;
  virtual bool operator~() const = 0;
  virtual U32 getPosition() const = 0;
  virtual void* getBitsetPtr() const = 0;
  virtual U32 getBitsetSize() const = 0;
  virtual ~BitrefBase() = default;
};

template <unsigned N>
class BitsetDescriptor : public Descriptor {
 public:
  explicit BitsetDescriptor(const String& name) : Descriptor(name) {}
  ~BitsetDescriptor() override = default;
};

namespace BitsInternal {
// "Bitset<N>".
String bitsetName(unsigned n);
}  // namespace BitsInternal

template <unsigned N>
struct DescriptorHelper<Bitset<N>> {
  static constexpr bool hasGetDescriptor = true;
  static const Descriptor* getDescriptor() {
    constinit static DescriptorsInternal::DescriptorSlot slot;
    return DescriptorsInternal::lookUp(slot, &make, nullptr);
  }

 private:
  static const Descriptor* make(const Descriptor*& cache, const void*) {
    cache = getUniqueDescriptor<BitsetDescriptor<N>>(BitsInternal::bitsetName(N));
    return cache;
  }
};

// The descriptor of the bit type, "Bit": a bit without a fixed position.
class BitDescriptor : public Descriptor {
 public:
  explicit BitDescriptor(const String& name) : Descriptor(name) {}
  BitDescriptor(const String& name, const Descriptor* superclass) : Descriptor(name, superclass) {}
  ~BitDescriptor() override = default;

  MemSize getTypeSize() const override { return 1; }
  // The bit's position in its byte; -1 for a bit without one.
  virtual int getPosition() const { return -1; }
};

class PositionedBitDescriptor : public BitDescriptor {
 public:
  // Registered as getName(pos), superclass "Bit"; pos outside 0 to 7 stops the process.
  explicit PositionedBitDescriptor(int pos);
  ~PositionedBitDescriptor() override = default;

  // bit: the byte. get writes the bit into a native destination (through its set from a
  // Boolean; what it answers is not looked at); set writes it from a native source that gives a
  // Boolean, and leaves the byte (answering -1) when the source gives none. A non-native other
  // side: -1, nothing touched.
  Status get(const Instance& bit, const Instance& destination) const override;
  Status set(const Instance& bit, const Instance& source) const override;
  int getPosition() const override { return mPos; }

  // "PositionedBit<position>"; a position outside 0 to 7 stops the process.
  static String getName(int position);
  // The registered descriptor of a position, or null.
  static const Descriptor* getPositionDescriptor(int position);
  // Makes the descriptors of the positions that are not registered yet.
  static void registerAllDescriptor();

  Integer mPos;
};

class Bit {
 public:
  // Bit number position of the bit set whose bytes begin at ptr: its byte with the descriptor
  // of its position there (null when that is not registered). The size is not looked at.
  static Instance getOffsetInstance(unsigned char* ptr, unsigned int bitsetSize, unsigned int position);
  static Instance getInstance(const BitrefBase* bitRef);
  template <unsigned N>
  static Instance getInstance(const Bitset<N>& bitset, unsigned int position) {
    return getOffsetInstance(reinterpret_cast<unsigned char*>(const_cast<typename Bitset<N>::Type*>(&bitset.field)), N,
                             position);
  }
};

void registerAllBitDescriptors();
// The descriptors of Bitset<1> to Bitset<64>, in increasing N.
void registerAllBitsetDescriptors();
